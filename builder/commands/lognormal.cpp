/*
 * Turns the settings of two pages into a LOGNORMAL command and hands the object out behind the
 * CCommand interface.
 */
#include "builder/commands/commands.h"
#include "builder/pages/lognormal_pages.h"

namespace rorode::builder {
namespace {

class CCommandLOGNORMAL : public TwoPageCommand<CCB_LOGNORMAL_Page, CCB_LOGNORMAL_Options_Page> {
 public:
  // The name given to the base is longer than the verb; GetCommandText writes the verb itself.
  CCommandLOGNORMAL() : TwoPageCommand("LOGNORMAL REGRESSION", "lognormal") {}

  std::string GetCommandText() const override {
    const auto& o = options_;
    return "LOGNORMAL" + main_.VariablesText() + main_.weight.Text() + o.upper.Text() +
           o.output.Text() + o.estimation.Text() + '$';
  }
};

}  // namespace

std::unique_ptr<CCommand> MakeCommandLOGNORMAL() { return std::make_unique<CCommandLOGNORMAL>(); }

}  // namespace rorode::builder
