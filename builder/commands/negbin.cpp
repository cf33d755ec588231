/*
 * Builds a NEGBIN command from three pages. The form on the main page limits which alternative
 * forms the options page offers, and the type chosen there decides which settings reach the text.
 */
#include "builder/commands/commands.h"
#include "builder/pages/negbin_pages.h"

namespace rorode::builder {
namespace {

class CCommandNEGBIN : public CCommand {
 public:
  CCommandNEGBIN() : CCommand("NEGBIN", "poisson") {
    SetPages({&main_, &options_, &output_});
    // An alternative form is another than that of the Main page.
    using Page = CCB_NEGBIN_Page;
    // With kNB1 on the main page negbin_1 is disabled and writes nothing, while the other two
    // alternatives stay available.
    options_.negbin_1.EnabledWhen(!main_.form.Is(Page::kNB1));
    options_.negbin_p.EnabledWhen(!main_.form.Is(Page::kNBP));
    options_.negbin_x.EnabledWhen(!main_.form.Is(Page::kNBX));
  }

  std::string GetCommandText() const override {
    return "NEGBIN" + main_.VariablesText() + main_.weight.Text() + main_.form.Text() +
           ModelTypeText() + options_.estimation.Text() + output_.probabilities.Text() +
           output_.effects.Text() + output_.dialogs.Text() + '$';
  }

 private:
  // Only the settings of the chosen type are enabled.
  std::string ModelTypeText() const {
    using Page = CCB_NEGBIN_Options_Page;
    const auto& o = options_;
    // Both limits use the same keyword, so at most one of them may be enabled. The covariates are
    // one control with two uses: if it writes "X1,X2", the dispersion type gives ";Hfn=X1,X2", and
    // zero inflation gives ";Rh2=X1,X2" at the end.
    return o.normal_heterogeneity.Text() + o.negbin_1.Text() + o.negbin_p.Text() +
           o.negbin_x.Text() + Keyed(";Limit=", o.truncation_limit) +
           Keyed(";Limit=", o.censoring_limit) + o.type.Text() + o.truncation_side.Text() +
           o.censoring_side.Text() +
           When(o.type.Is(Page::kDispersion), Keyed(";Hfn=", o.covariates)) +
           o.panel.button.Text() + o.splitting.Text() +
           When(o.type.Is(Page::kZeroInflation), Keyed(";Rh2=", o.covariates));
  }

  CCB_NEGBIN_Page main_;
  CCB_NEGBIN_Options_Page options_;
  CCB_NEGBIN_Output_Page output_;
};

}  // namespace

std::unique_ptr<CCommand> MakeCommandNEGBIN() { return std::make_unique<CCommandNEGBIN>(); }

}  // namespace rorode::builder
