/*
 * Puts the verb NLSQ before the text that two pages write for themselves, and closes the command
 * with '$'.
 */
#include "builder/commands/commands.h"
#include "builder/pages/nlsq_pages.h"

namespace rorode::builder {
namespace {

class CCommandNLSQ : public TwoPageCommand<CCB_NLSQ_Page, CCB_NLSQ_Options_Page> {
 public:
  CCommandNLSQ() : TwoPageCommand("NLSQ", "nlsq") {}

  std::string GetCommandText() const override {
    return "NLSQ" + main_.Text() + options_.Text() + '$';
  }
};

}  // namespace

std::unique_ptr<CCommand> MakeCommandNLSQ() { return std::make_unique<CCommandNLSQ>(); }

}  // namespace rorode::builder
