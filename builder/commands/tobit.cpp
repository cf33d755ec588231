#include "builder/commands/commands.h"
#include "builder/pages/tobit_pages.h"

namespace rorode::builder {
namespace {

class CCommandTOBIT : public TwoPageCommand<CCB_TOBIT_Page, CCB_TOBIT_Options_Page> {
 public:
  CCommandTOBIT() : TwoPageCommand("TOBIT", "tobit") {
    // The panel model would be fitted without the heteroscedasticity, and without a word. Each
    // page is checked as it is left, so both ask.
    const Rule both = main_.panel && options_.heteroscedastic;
    const std::string refusal = "The panel data model has no heteroscedasticity form.";
    main_.panel.Require(!both, refusal);
    options_.heteroscedastic.Require(!both, refusal);
  }

  std::string GetCommandText() const override {
    return "TOBIT;Lhs=" + main_.dependent.Text() + Keyed(",", options_.second_dependent) +
           ";Rhs=" + main_.independents.Text() + main_.weight.Text() + main_.periods.Text() +
           main_.fixed_effects.Text() + options_.heteroscedastic.Text() +
           Keyed(";Rh2=", options_.second_variables) + options_.censoring.Text() +
           options_.effects.Text() + options_.output.Text() + options_.estimation.Text() + '$';
  }
};

}  // namespace

std::unique_ptr<CCommand> MakeCommandTOBIT() { return std::make_unique<CCommandTOBIT>(); }

}  // namespace rorode::builder
