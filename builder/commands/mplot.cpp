/*
 * Writes an MPLOT command from two matrices and the plot options chosen on a second page.
 */
#include "builder/commands/commands.h"
#include "builder/pages/plot_pages.h"

namespace rorode::builder {
namespace {

class CCommandMPLOT : public TwoPageCommand<CCB_MPLOT_Page, CCB_MPLOT_Options_Page> {
 public:
  CCommandMPLOT() : TwoPageCommand("MPLOT", "plot") {}

  std::string GetCommandText() const override {
    // The two keywords are literals, so they stand whatever the matrix controls write; the options
    // must bring their own keywords.
    return "MPLOT;Lhs=" + main_.x_matrix.Text() + ";Rhs=" + main_.y_matrix.Text() +
           options_.connect.Text() + options_.grid.Text() + options_.x_limits.Text() +
           options_.y_limits.Text() + '$';
  }
};

}  // namespace

std::unique_ptr<CCommand> MakeCommandMPLOT() { return std::make_unique<CCommandMPLOT>(); }

}  // namespace rorode::builder
