/*
 * Writes the INCIDENTAL command from a main page and an options page.
 */
#include "builder/commands/commands.h"
#include "builder/pages/incidental_pages.h"

namespace rorode::builder {
namespace {

class CCommandINCIDENTAL : public TwoPageCommand<CCB_INCIDENTAL_Page, CCB_INCIDENTAL_Options_Page> {
 public:
  CCommandINCIDENTAL() : TwoPageCommand("INCIDENTAL TRUNCATION", "incidental") {}

  // The estimates and the fitted values sit in a group `output` within the options page, and are
  // written before the estimation settings.
  std::string GetCommandText() const override {
    const auto& o = options_;
    return "INCIDENTAL" + main_.Text() + o.output.estimates.GetOptionText() +
           o.output.fitted.GetOptionText() + o.estimation.Text() + '$';
  }
};

}  // namespace

std::unique_ptr<CCommand> MakeCommandINCIDENTAL() { return std::make_unique<CCommandINCIDENTAL>(); }

}  // namespace rorode::builder
