/*
 * Writes the HREG command from a main page of variables and a page of options.
 */
#include "builder/commands/commands.h"
#include "builder/pages/hreg_pages.h"

namespace rorode::builder {
namespace {

class CCommandHREG : public TwoPageCommand<CCB_HREG_Page, CCB_HREG_Options_Page> {
 public:
  CCommandHREG() : TwoPageCommand("HREG", "hreg") {}

  // The regressors go under Rhs and the variables of the variance under Rh2; exchanging the keys
  // would exchange the two parts of the model.
  std::string GetCommandText() const override {
    return "HREG;Lhs=" + main_.dependent.Text() + ";Rhs=" + main_.regressors.Text() +
           ";Rh2=" + main_.variance_variables.Text() + options_.restrictions.Text() +
           options_.iterations.Text() + options_.dialogs.Text() + '$';
  }
};

}  // namespace

std::unique_ptr<CCommand> MakeCommandHREG() { return std::make_unique<CCommandHREG>(); }

}  // namespace rorode::builder
