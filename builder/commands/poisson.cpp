/*
 * Builds a POISSON command from three pages. The general settings come first, then the pieces of
 * the chosen model type, then estimation and output.
 */
#include "builder/commands/commands.h"
#include "builder/pages/poisson_pages.h"

namespace rorode::builder {
namespace {

class CCommandPOISSON : public CCommand {
 public:
  // The help topic is shared with NEGBIN.
  CCommandPOISSON() : CCommand("POISSON", "poisson") { SetPages({&main_, &options_, &output_}); }

  std::string GetCommandText() const override {
    return "POISSON" + main_.VariablesText() + main_.weight.Text() + main_.robust.Text() +
           main_.form.Text() + ModelTypeText() + options_.estimation.Text() +
           output_.probabilities.Text() + output_.effects.Text() + output_.dialogs.Text() + '$';
  }

 private:
  // Only the settings of the chosen type are enabled.
  std::string ModelTypeText() const {
    const auto& o = options_;
    // All types are joined in one fixed order, which works because a disabled control writes
    // nothing. Truncation and censoring share ";Limit=", so they must not be enabled together: a
    // truncation limit of 0 gives a single ";Limit=0".
    return Keyed(";Limit=", o.truncation_limit) + Keyed(";Limit=", o.censoring_limit) +
           o.type.Text() + o.truncation_side.Text() + o.censoring_side.Text() +
           o.selection_mle.Text() + o.incidental.Text() + o.normal_heterogeneity.Text() +
           o.panel.button.Text() + o.hurdle.Text() + o.zip_splitting.Text() +
           o.hurdle_splitting.Text() + o.endogenous.Text() + o.heterogeneity.Text() +
           Keyed(";Rh2=", o.covariates) + o.underreporting_form.Text() +
           o.underreporting_link.Text();
  }

  CCB_POISSON_Page main_;
  CCB_POISSON_Options_Page options_;
  CCB_POISSON_Output_Page output_;
};

}  // namespace

std::unique_ptr<CCommand> MakeCommandPOISSON() { return std::make_unique<CCommandPOISSON>(); }

}  // namespace rorode::builder
