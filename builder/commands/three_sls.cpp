#include "builder/commands/commands.h"
#include "builder/pages/three_sls_pages.h"

namespace rorode::builder {
namespace {

class CCommand3SLS : public CCommand {
 public:
  CCommand3SLS() : CCommand("3SLS", "sure") { SetPages({&main_, &options_}); }

  std::string GetCommandText() const override {
    return "3SLS;Lhs=" + main_.dependents.Text() + main_.equations.Text() +
           ";Inst=" + main_.instruments.Text() + main_.weight.Text() + options_.Text() + '$';
  }

 private:
  CCB_3SLS_Page main_;
  CCB_3SLS_Options_Page options_;
};

}  // namespace

std::unique_ptr<CCommand> MakeCommand3SLS() { return std::make_unique<CCommand3SLS>(); }

}  // namespace rorode::builder
