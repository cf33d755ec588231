#include "builder/commands/commands.h"
#include "builder/pages/bivariate_probit_pages.h"

namespace rorode::builder {
namespace {

class CCommandBIVARIATEPROBIT
    : public TwoPageCommand<CCB_BIVARIATEPROBIT_Page, CCB_BIVARIATEPROBIT_Options_Page> {
 public:
  CCommandBIVARIATEPROBIT() : TwoPageCommand("BIVARIATE PROBIT", "bivariate") {}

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
