#include "builder/commands/commands.h"
#include "builder/pages/lognormal_pages.h"

namespace rorode::builder {
namespace {

class CCommandLOGNORMAL : public CCommand {
 public:
  CCommandLOGNORMAL() : CCommand("LOGNORMAL REGRESSION", "lognormal") {
    SetPages({&main_, &options_});
  }

  std::string GetCommandText() const override {
    const auto& o = options_;
    return "LOGNORMAL" + main_.VariablesText() + main_.weight.Text() + o.upper.Text() +
           o.output.Text() + o.estimation.Text() + '$';
  }

 private:
  CCB_LOGNORMAL_Page main_;
  CCB_LOGNORMAL_Options_Page options_;
};

}  // namespace

std::unique_ptr<CCommand> MakeCommandLOGNORMAL() { return std::make_unique<CCommandLOGNORMAL>(); }

}  // namespace rorode::builder
