/*
 * Builds a SWITCH command from a main page that writes its own text and an options page whose
 * pieces are joined one by one.
 */
#include "builder/commands/commands.h"
#include "builder/pages/switch_pages.h"

namespace rorode::builder {
namespace {

class CCommandSWITCH : public TwoPageCommand<CCB_SWITCH_Page, CCB_SWITCH_Options_Page> {
 public:
  // This longer name is not the verb, which GetCommandText writes as SWITCH.
  CCommandSWITCH() : TwoPageCommand("SWITCHING REGRESSIONS", "switch") {}

  std::string GetCommandText() const override {
    const auto& o = options_;
    return "SWITCH" + main_.Text() + o.separate.Text() + o.correlated.Text() + o.mechanism.Text() +
           o.output.Text() + o.estimation.Text() + '$';
  }
};

}  // namespace

std::unique_ptr<CCommand> MakeCommandSWITCH() { return std::make_unique<CCommandSWITCH>(); }

}  // namespace rorode::builder
