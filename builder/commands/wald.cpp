/*
 * Puts WALD before the text of its two pages and ends the command with '$'.
 */
#include "builder/commands/commands.h"
#include "builder/pages/wald_pages.h"

namespace rorode::builder {
namespace {

class CCommandWALD : public TwoPageCommand<CCB_WALD_Page, CCB_WALD_Options_Page> {
 public:
  CCommandWALD() : TwoPageCommand("WALD", "wald") {}

  std::string GetCommandText() const override {
    return "WALD" + main_.Text() + options_.Text() + '$';
  }
};

}  // namespace

std::unique_ptr<CCommand> MakeCommandWALD() { return std::make_unique<CCommandWALD>(); }

}  // namespace rorode::builder
