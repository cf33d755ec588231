/*
 * Builds an MPROBIT command from the text of the main page as a whole and of the single controls
 * on the options page.
 */
#include "builder/commands/commands.h"
#include "builder/pages/mprobit_pages.h"

namespace rorode::builder {
namespace {

class CCommandMPROBIT : public TwoPageCommand<CCB_MPROBIT_Page, CCB_MPROBIT_Options_Page> {
 public:
  CCommandMPROBIT() : TwoPageCommand("MPROBIT", "mprobit") {}

  std::string GetCommandText() const override {
    const auto& o = options_;
    // The main page joins its own pieces; those of the options page are put in order here.
    return "MPROBIT" + main_.Text() + o.covariance.Text() + o.effects.Text() +
           o.probabilities.Text() + o.utilities.Text() + o.estimation.Text() + '$';
  }
};

}  // namespace

std::unique_ptr<CCommand> MakeCommandMPROBIT() { return std::make_unique<CCommandMPROBIT>(); }

}  // namespace rorode::builder
