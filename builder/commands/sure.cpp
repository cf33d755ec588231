#include "builder/commands/commands.h"
#include "builder/pages/sure_pages.h"

namespace rorode::builder {
namespace {

class CCommandSURE : public TwoPageCommand<CCB_SURE_Page, CCB_SURE_Options_Page> {
 public:
  CCommandSURE() : TwoPageCommand("SURE", "sure") {
    // Maximum likelihood reads the regressors of the pattern, and no equations.
    main_.equations.EnabledWhen(options_.estimator.Is(CCB_SURE_Options_Page::kGls));
  }

  std::string GetCommandText() const override {
    const auto& o = options_;
    return "SURE;Lhs=" + main_.dependents.Text() + main_.equations.Text() + main_.weight.Text() +
           o.iterations.Text() + o.autocorrelation.Text() + o.WeightingText() +
           o.restrictions.Text() + o.sigma.Text() + o.MaximumLikelihoodText() +
           o.covariance.Text() + o.table.Text() + '$';
  }

  // The Options page, where the estimator is chosen, must be reachable with no equations.
  std::optional<ui::Refusal> CheckAtRun() const override {
    const ListBox& equations = main_.equations.items;
    if (!equations.in_use() || !equations.items().empty()) return std::nullopt;
    return ui::Refusal{"Please specify at least one equation.", &equations};
  }
};

}  // namespace

std::unique_ptr<CCommand> MakeCommandSURE() { return std::make_unique<CCommandSURE>(); }

}  // namespace rorode::builder
