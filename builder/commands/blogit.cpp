/*
 * Writes the binary logit command from three pages, one more than TwoPageCommand holds, so the
 * class keeps and lists them itself.
 */
#include "builder/commands/commands.h"
#include "builder/pages/blogit_pages.h"

namespace rorode::builder {
namespace {

class CCommandBLOGIT : public CCommand {
 public:
  // The name tells this LOGIT from the multinomial one; CommandObjects keeps one object for a
  // name.
  CCommandBLOGIT() : CCommand("LOGIT (Binomial)", "logit") {
    SetPages({&main_, &options_, &output_});
  }

  std::string GetCommandText() const override {
    return "LOGIT" + main_.Text() + options_.heteroscedastic.Text() + options_.burr.Text() +
           Keyed(";Rh2=", options_.variance_variables) + options_.periods.Text() +
           options_.panel.Text() + Keyed(";Pts=", options_.classes) + output_.hold.Text() +
           output_.ResultsText() + options_.estimation.Text() + output_.estimates.GetOptionText() +
           '$';
  }

 private:
  // SetPages took the addresses of these members, so the object has to stay where it was built.
  CCB_BLOGIT_Page main_;
  CCB_BLOGIT_Options_Page options_;
  CCB_BLOGIT_Output_Page output_;
};

}  // namespace

std::unique_ptr<CCommand> MakeCommandBLOGIT() { return std::make_unique<CCommandBLOGIT>(); }

}  // namespace rorode::builder
