#include "builder/commands/commands.h"
#include "builder/pages/switch_pages.h"

namespace rorode::builder {
namespace {

class CCommandSWITCH : public CCommand {
 public:
  CCommandSWITCH() : CCommand("SWITCHING REGRESSIONS", "switch") { SetPages({&main_, &options_}); }

  std::string GetCommandText() const override {
    const auto& o = options_;
    return "SWITCH" + main_.Text() + o.separate.Text() + o.correlated.Text() + o.mechanism.Text() +
           o.output.Text() + o.estimation.Text() + '$';
  }

 private:
  CCB_SWITCH_Page main_;
  CCB_SWITCH_Options_Page options_;
};

}  // namespace

std::unique_ptr<CCommand> MakeCommandSWITCH() { return std::make_unique<CCommandSWITCH>(); }

}  // namespace rorode::builder
