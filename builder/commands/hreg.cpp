#include "builder/commands/commands.h"
#include "builder/pages/hreg_pages.h"

namespace rorode::builder {
namespace {

class CCommandHREG : public CCommand {
 public:
  CCommandHREG() : CCommand("HREG", "hreg") { SetPages({&main_, &options_}); }

  std::string GetCommandText() const override {
    return "HREG;Lhs=" + main_.dependent.Text() + ";Rhs=" + main_.regressors.Text() +
           ";Rh2=" + main_.variance_variables.Text() + options_.restrictions.Text() +
           options_.iterations.Text() + options_.dialogs.Text() + '$';
  }

 private:
  CCB_HREG_Page main_;
  CCB_HREG_Options_Page options_;
};

}  // namespace

std::unique_ptr<CCommand> MakeCommandHREG() { return std::make_unique<CCommandHREG>(); }

}  // namespace rorode::builder
