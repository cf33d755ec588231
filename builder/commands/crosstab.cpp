/*
 * Writes the CROSSTAB command, with the row variable as Lhs and the column variable as Rhs.
 */
#include "builder/commands/commands.h"
#include "builder/pages/crosstab_pages.h"

namespace rorode::builder {
namespace {

class CCommandCROSSTAB : public TwoPageCommand<CCB_CROSSTAB_Page, CCB_CROSSTAB_Options_Page> {
 public:
  CCommandCROSSTAB() : TwoPageCommand("CROSSTAB", "crosstab") {}

  // The displayed and the kept results are given their keys here, which tell the two groups apart
  // in the text.
  std::string GetCommandText() const override {
    return "CROSSTAB;Lhs=" + main_.rows.Text() + ";Rhs=" + main_.columns.Text() +
           options_.LabelsText() + options_.displayed.Text(";Output=") +
           options_.kept.Text(";Store=") + '$';
  }
};

}  // namespace

std::unique_ptr<CCommand> MakeCommandCROSSTAB() { return std::make_unique<CCommandCROSSTAB>(); }

}  // namespace rorode::builder
