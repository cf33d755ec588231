#include "builder/commands/commands.h"
#include "builder/pages/boxcox_pages.h"

namespace rorode::builder {
namespace {

class CCommandBOXCOX : public CCommand {
 public:
  CCommandBOXCOX() : CCommand("BOXCOX REGRESSION", "boxcox") {
    SetPages({&main_, &options_});
    // The grid gives the values of lambda.
    main_.lambda.EnabledWhen(!options_.method.Is(CCB_BOXCOX_Options_Page::kGridSearch));
  }

  std::string GetCommandText() const override {
    const auto& o = options_;
    return "BOXCOX;Lhs=" + main_.dependent.Text() + ";Rhs=" + main_.transformed.Text() +
           Keyed(";Lambda=", main_.lambda) + Keyed(";Rh2=", o.untransformed) +
           Keyed(";Theta=", o.theta) + o.transform.Text() + o.grid.Text() + o.method.Text() +
           o.fixed.Text() + o.heteroscedastic.Text() + o.restrictions.Text() + o.effects.Text() +
           o.estimates.GetOptionText() + o.fitted.GetOptionText() + o.optimization.GetOptionText() +
           '$';
  }

 private:
  CCB_BOXCOX_Page main_;
  CCB_BOXCOX_Options_Page options_;
};

}  // namespace

std::unique_ptr<CCommand> MakeCommandBOXCOX() { return std::make_unique<CCommandBOXCOX>(); }

}  // namespace rorode::builder
