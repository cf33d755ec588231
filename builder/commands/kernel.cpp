/*
 * Writes the KERNEL command: the two sides of the regression from the main page, then the options.
 */
#include "builder/commands/commands.h"
#include "builder/pages/kernel_pages.h"

namespace rorode::builder {
namespace {

class CCommandNPREG : public TwoPageCommand<CCB_NPREG_Page, CCB_NPREG_Options_Page> {
 public:
  // The class says NPREG, but the name here must be the catalogue's "KERNEL" for Find to match its
  // row.
  CCommandNPREG() : TwoPageCommand("KERNEL", "kernel") {}

  std::string GetCommandText() const override {
    const auto& o = options_;
    return "KERNEL;Lhs=" + main_.dependent.Text() + ";Rhs=" + main_.independents.Text() +
           o.start.Text() + o.smoothing.Text() + o.range.Text() + o.points.Text() + o.list.Text() +
           o.title.Text() + o.kernel.Text() + '$';
  }
};

}  // namespace

std::unique_ptr<CCommand> MakeCommandNPREG() { return std::make_unique<CCommandNPREG>(); }

}  // namespace rorode::builder
