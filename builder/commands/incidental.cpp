#include "builder/commands/commands.h"
#include "builder/pages/incidental_pages.h"

namespace rorode::builder {
namespace {

class CCommandINCIDENTAL : public CCommand {
 public:
  CCommandINCIDENTAL() : CCommand("INCIDENTAL TRUNCATION", "incidental") {
    SetPages({&main_, &options_});
  }

  std::string GetCommandText() const override {
    const auto& o = options_;
    return "INCIDENTAL" + main_.Text() + o.output.estimates.GetOptionText() +
           o.output.fitted.GetOptionText() + o.estimation.Text() + '$';
  }

 private:
  CCB_INCIDENTAL_Page main_;
  CCB_INCIDENTAL_Options_Page options_;
};

}  // namespace

std::unique_ptr<CCommand> MakeCommandINCIDENTAL() { return std::make_unique<CCommandINCIDENTAL>(); }

}  // namespace rorode::builder
