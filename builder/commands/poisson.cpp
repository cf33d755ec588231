#include "builder/commands/commands.h"
#include "builder/pages/poisson_pages.h"

namespace rorode::builder {
namespace {

class CCommandPOISSON : public CCommand {
 public:
  CCommandPOISSON() : CCommand("POISSON", "poisson") { SetPages({&main_, &options_, &output_}); }

  std::string GetCommandText() const override {
    return "POISSON" + main_.VariablesText() + main_.weight.Text() + main_.robust.Text() +
           main_.form.Text() + ModelTypeText() + options_.estimation.Text() +
           output_.probabilities.Text() + output_.effects.Text() + output_.dialogs.Text() + '$';
  }

 private:
  using enum CCB_POISSON_Options_Page::Splitting;
  using enum CCB_POISSON_Options_Page::Type;

  std::string ModelTypeText() const {
    const std::string covariates = ";Rh2=" + options_.covariates.Text();
    switch (options_.type.selected()) {
      case kTruncation:
        return ";Limit=" + options_.truncation_limit.Text() + ";Truncation" +
               options_.truncation_side.Text();
      case kCensoring:
        return ";Limit=" + options_.censoring_limit.Text() + options_.censoring_side.Text();
      case kSelection:
        return ";Sel" + options_.selection_mle.Text() +
               When(options_.selection_mle, options_.incidental.Text());
      case kPanel:
        return options_.panel.Text();
      case kZeroInflation:
        return SplittingText() + When(options_.use_covariates, covariates);
      case kUnderreporting:
        return covariates + options_.underreporting_form.Text() +
               options_.underreporting_link.Text();
      default:
        return options_.normal_heterogeneity.Text();
    }
  }

  std::string SplittingText() const {
    if (options_.hurdle.on()) return ";Hurdle" + options_.splitting.Text();
    // With heterogeneity the splitting model is a probit unless the command says otherwise.
    return ";ZIP" + When(options_.splitting.Is(kNormal), "=N") + options_.endogenous.Text() +
           options_.heterogeneity.Text() +
           When(options_.heterogeneity && options_.splitting.Is(kLogistic), ";Logit");
  }

  CCB_POISSON_Page main_;
  CCB_POISSON_Options_Page options_;
  CCB_POISSON_Output_Page output_;
};

}  // namespace

std::unique_ptr<CCommand> MakeCommandPOISSON() { return std::make_unique<CCommandPOISSON>(); }

}  // namespace rorode::builder
