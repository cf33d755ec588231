/*
 * Writes the FRONTIER command; its name in the catalogue is the longer "FRONTIER REGRESSION".
 */
#include "builder/commands/commands.h"
#include "builder/pages/frontier_pages.h"

namespace rorode::builder {
namespace {

class CCommandFRONTIER : public TwoPageCommand<CCB_FRONTIER_Page, CCB_FRONTIER_Options_Page> {
 public:
  CCommandFRONTIER() : TwoPageCommand("FRONTIER REGRESSION", "frontier") {}

  // The variables and the weight come from the main page. All that follows is read from the
  // options page, with the estimates, the optimization and the tests as the last groups.
  std::string GetCommandText() const override {
    const auto& o = options_;
    return "FRONTIER" + main_.VariablesText() + main_.weight.Text() + o.type.Text() +
           o.form.Text() + o.periods.Text() + o.list.Text() + o.bootstraps.Text() +
           o.inefficiency.Text() + o.fill.Text() + o.estimates.GetOptionText() +
           o.optimization.GetOptionText() + o.tests.GetOptionText() + '$';
  }
};

}  // namespace

std::unique_ptr<CCommand> MakeCommandFRONTIER() { return std::make_unique<CCommandFRONTIER>(); }

}  // namespace rorode::builder
