/*
 * Wraps the text of a main and an options page into an NLSURE command, leaving the order within
 * each page to that page.
 */
#include "builder/commands/commands.h"
#include "builder/pages/nlsure_pages.h"

namespace rorode::builder {
namespace {

class CCommandNLSURE : public TwoPageCommand<CCB_NLSURE_Page, CCB_NLSURE_Options_Page> {
 public:
  CCommandNLSURE() : TwoPageCommand("NLSURE", "nlsure") {}

  std::string GetCommandText() const override {
    return "NLSURE" + main_.Text() + options_.Text() + '$';
  }
};

}  // namespace

std::unique_ptr<CCommand> MakeCommandNLSURE() { return std::make_unique<CCommandNLSURE>(); }

}  // namespace rorode::builder
