/*
 * Writes a PLOT command from the variables on the main page and the title, lines and limits on the
 * options page.
 */
#include "builder/commands/commands.h"
#include "builder/pages/plot_pages.h"

namespace rorode::builder {
namespace {

class CCommandPLOT : public TwoPageCommand<CCB_PLOT_Page, CCB_PLOT_Options_Page> {
 public:
  CCommandPLOT() : TwoPageCommand("PLOT", "plot") {}

  std::string GetCommandText() const override {
    // The x variable brings its own keyword, if any: when it writes nothing, the command starts
    // with "PLOT;Rhs=".
    return "PLOT" + main_.x_variable.Text() + ";Rhs=" + main_.y_variables.Text() +
           options_.title.Text() + options_.connect.Text() + options_.grid.Text() +
           options_.regression.Text() + options_.x_limits.Text() + options_.y_limits.Text() +
           options_.horizontal.Text() + options_.vertical.Text() + '$';
  }
};

}  // namespace

std::unique_ptr<CCommand> MakeCommandPLOT() { return std::make_unique<CCommandPLOT>(); }

}  // namespace rorode::builder
