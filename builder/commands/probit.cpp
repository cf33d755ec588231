/*
 * Builds a PROBIT command from three pages, with the model settings before the results to keep and
 * show.
 */
#include "builder/commands/commands.h"
#include "builder/pages/probit_pages.h"

namespace rorode::builder {
namespace {

class CCommandPROBIT : public CCommand {
 public:
  CCommandPROBIT() : CCommand("PROBIT", "probit") { SetPages({&main_, &options_, &output_}); }

  std::string GetCommandText() const override {
    // Keyed has no keyword for mills_ratio and adds only the closing ")". If the control writes
    // "M" the result is "M)", and if it writes nothing no stray parenthesis is left. The piece
    // goes straight after hold, so keep the two together.
    return "PROBIT" + main_.Text() + options_.heteroscedastic.Text() +
           options_.variance_variables.Text() + Keyed(";Rh2=", options_.covariates) +
           options_.model.Text() + options_.periods.Text() + options_.fixed_effects.Text() +
           options_.latent_classes.Text() + output_.hold.Text() +
           Keyed("", output_.mills_ratio, ")") + output_.ResultsText() +
           options_.estimation.Text() + output_.estimates.GetOptionText() + '$';
  }

 private:
  CCB_PROBIT_Page main_;
  CCB_PROBIT_Options_Page options_;
  CCB_PROBIT_Output_Page output_;
};

}  // namespace

std::unique_ptr<CCommand> MakeCommandPROBIT() { return std::make_unique<CCommandPROBIT>(); }

}  // namespace rorode::builder
