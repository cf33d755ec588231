/*
 * Writes the GROUPEDDATA command, whose left side draws on both pages.
 */
#include "builder/commands/commands.h"
#include "builder/pages/grouped_data_pages.h"

namespace rorode::builder {
namespace {

class CCommandGROUPEDDATA
    : public TwoPageCommand<CCB_GROUPEDDATA_Page, CCB_GROUPEDDATA_Options_Page> {
 public:
  CCommandGROUPEDDATA() : TwoPageCommand("GROUPED DATA REGRESSION", "grouped") {}

  // The binary variable has to follow the dependent one directly, because its key is a bare comma
  // that goes on with the Lhs list: Y and D make ";Lhs=Y,D". Placed after Rhs it would join the
  // independents.
  std::string GetCommandText() const override {
    const auto& o = options_;
    return "GROUPEDDATA;Lhs=" + main_.dependent.Text() + Keyed(",", o.binary) +
           ";Rhs=" + main_.independents.Text() + ";Limits=" + main_.limits.Text() +
           main_.weight.Text() + Keyed(";Rh2=", o.selection_variables) + o.list.Text() +
           o.predictions.Text() + o.fill.Text() + o.estimates.GetOptionText() +
           o.optimization.GetOptionText() + o.tests.GetOptionText() + '$';
  }
};

}  // namespace

std::unique_ptr<CCommand> MakeCommandGROUPEDDATA() {
  return std::make_unique<CCommandGROUPEDDATA>();
}

}  // namespace rorode::builder
