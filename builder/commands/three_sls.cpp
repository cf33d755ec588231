/*
 * Builds a 3SLS command from the dependent variables, equations and instruments of the main page,
 * followed by the options page's own text.
 */
#include "builder/commands/commands.h"
#include "builder/pages/three_sls_pages.h"

namespace rorode::builder {
namespace {

class CCommand3SLS : public TwoPageCommand<CCB_3SLS_Page, CCB_3SLS_Options_Page> {
 public:
  // The help topic is that of SURE.
  CCommand3SLS() : TwoPageCommand("3SLS", "sure") {}

  std::string GetCommandText() const override {
    return "3SLS;Lhs=" + main_.dependents.Text() + main_.equations.Text() +
           ";Inst=" + main_.instruments.Text() + main_.weight.Text() + options_.Text() + '$';
  }
};

}  // namespace

std::unique_ptr<CCommand> MakeCommand3SLS() { return std::make_unique<CCommand3SLS>(); }

}  // namespace rorode::builder
