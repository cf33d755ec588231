/*
 * Builds a TSCS command from the variables and periods on the main page and the error structure
 * and output chosen on the options page.
 */
#include "builder/commands/commands.h"
#include "builder/pages/tscs_pages.h"

namespace rorode::builder {
namespace {

class CCommandTSCS : public TwoPageCommand<CCB_TSCS_Page, CCB_TSCS_Options_Page> {
 public:
  CCommandTSCS() : TwoPageCommand("TSCS", "tscs") {}

  std::string GetCommandText() const override {
    const auto& o = options_;
    // ";Pds=" is a literal, so it is written in any case, unlike a keyword passed through Keyed.
    return "TSCS" + main_.VariablesText() + ";Pds=" + main_.periods.Text() + main_.weight.Text() +
           o.autocorrelation.Text() + o.maximum_likelihood.Text() + o.corrected_errors.Text() +
           o.SpecificModelText() + o.labels.Text() + o.restrictions.Text() + o.matrix.Text() +
           o.fitted.GetOptionText() + '$';
  }
};

}  // namespace

std::unique_ptr<CCommand> MakeCommandTSCS() { return std::make_unique<CCommandTSCS>(); }

}  // namespace rorode::builder
