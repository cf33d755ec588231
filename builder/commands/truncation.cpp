#include "builder/commands/commands.h"
#include "builder/pages/truncation_pages.h"

namespace rorode::builder {
namespace {

class CCommandTRUNCATION : public CCommand {
 public:
  CCommandTRUNCATION() : CCommand("TRUNCATED REGRESSION", "tobit") {
    SetPages({&main_, &options_});
  }

  std::string GetCommandText() const override {
    const auto& o = options_;
    return "TRUNCATION" + main_.VariablesText() + main_.weight.Text() + o.truncation.Text() +
           o.effects.Text() + o.output.Text() + o.estimation.Text() + '$';
  }

 private:
  CCB_TRUNCATION_Page main_;
  CCB_TRUNCATION_Options_Page options_;
};

}  // namespace

std::unique_ptr<CCommand> MakeCommandTRUNCATION() { return std::make_unique<CCommandTRUNCATION>(); }

}  // namespace rorode::builder
