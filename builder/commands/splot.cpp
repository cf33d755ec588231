/*
 * Writes an SPLOT command, which has a list of variables and no options.
 */
#include "builder/commands/commands.h"
#include "builder/pages/plot_pages.h"

namespace rorode::builder {
namespace {

class CCommandSPLOT : public CCommand {
 public:
  // With one page to show, the class derives from CCommand directly and registers the page itself.
  CCommandSPLOT() : CCommand("SPLOT", "plot") { SetPages({&main_}); }

  std::string GetCommandText() const override {
    return "SPLOT;Rhs=" + main_.variables.Text() + '$';
  }

 private:
  CCB_SPLOT_Page main_;
};

}  // namespace

std::unique_ptr<CCommand> MakeCommandSPLOT() { return std::make_unique<CCommandSPLOT>(); }

}  // namespace rorode::builder
