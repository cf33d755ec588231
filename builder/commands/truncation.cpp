/*
 * Builds a TRUNCATION command from the variables and weight of one page and the options of
 * another.
 */
#include "builder/commands/commands.h"
#include "builder/pages/truncation_pages.h"

namespace rorode::builder {
namespace {

class CCommandTRUNCATION : public TwoPageCommand<CCB_TRUNCATION_Page, CCB_TRUNCATION_Options_Page> {
 public:
  // Neither the name nor the help topic matches the verb: the help is shared with TOBIT.
  CCommandTRUNCATION() : TwoPageCommand("TRUNCATED REGRESSION", "tobit") {}

  std::string GetCommandText() const override {
    const auto& o = options_;
    return "TRUNCATION" + main_.VariablesText() + main_.weight.Text() + o.truncation.Text() +
           o.effects.Text() + o.output.Text() + o.estimation.Text() + '$';
  }
};

}  // namespace

std::unique_ptr<CCommand> MakeCommandTRUNCATION() { return std::make_unique<CCommandTRUNCATION>(); }

}  // namespace rorode::builder
