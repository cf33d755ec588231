/*
 * Joins the text of the controls on a main and an options page into one LOGIT command, which
 * callers get as a plain CCommand from the factory.
 */
#include "builder/commands/commands.h"
#include "builder/pages/logit_pages.h"

namespace rorode::builder {
namespace {

class CCommandLOGIT : public TwoPageCommand<CCB_LOGIT_Page, CCB_LOGIT_Options_Page> {
 public:
  CCommandLOGIT()
      : TwoPageCommand("LOGIT (Multinomial and Generalized Maximum Entropy)", "logit") {}

  std::string GetCommandText() const override {
    const auto& o = options_;
    // The entropy piece comes from the main page but goes last, just before the '$' that ends the
    // command.
    return "LOGIT" + main_.VariablesText() + main_.weight.Text() + o.choice_based.Text() +
           o.burr.Text() + o.effects.Text() + o.covariance.Text() + o.table.Text() +
           o.estimation.Text() + main_.EntropyText() + '$';
  }
};

}  // namespace

std::unique_ptr<CCommand> MakeCommandLOGIT() { return std::make_unique<CCommandLOGIT>(); }

}  // namespace rorode::builder
