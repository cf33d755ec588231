#include "builder/commands/commands.h"
#include "builder/pages/bivariate_probit_pages.h"

namespace rorode::builder {
namespace {

class CCommandBIVARIATEPROBIT
    : public TwoPageCommand<CCB_BIVARIATEPROBIT_Page, CCB_BIVARIATEPROBIT_Options_Page> {
 public:
  CCommandBIVARIATEPROBIT() : TwoPageCommand("BIVARIATE PROBIT", "bivariate") {
    using Options = CCB_BIVARIATEPROBIT_Options_Page;
    // The partial observability model takes no correction for choice based sampling.
    main_.choice_based.EnabledWhen(!options_.model.Is(Options::kPartialObservability));
    // The engine fits the choice based and the held models without the variances' covariates,
    // and without a word. Each page is checked as it is left, so both ask.
    const Rule both = main_.Heteroscedastic() && (main_.choice_based || options_.hold);
    const std::string refusal =
        "The choice based and the held models have no heteroscedasticity: leave out the hetero. "
        "variables.";
    main_.choice_based.Require(!both, refusal);
    options_.hold.Require(!both, refusal);
  }

  // The shared dialogs come in the order of the models of two equations.
  std::string GetCommandText() const override {
    const auto& o = options_;
    return "BIVARIATEPROBIT" + main_.Text() + o.model.Text() + o.effects.Text() + o.list.Text() +
           o.first_fitted.Text() + o.second_fitted.Text() + o.fill.Text() + o.hold.Text() +
           o.estimates.GetOptionText() + o.estimation.Text() + '$';
  }
};

}  // namespace

std::unique_ptr<CCommand> MakeCommandBIVARIATEPROBIT() {
  return std::make_unique<CCommandBIVARIATEPROBIT>();
}

}  // namespace rorode::builder
