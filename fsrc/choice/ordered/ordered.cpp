#include "choice/ordered/ordered.h"

#include "choice/ordered/ordered_forms.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/choice_options.h"
#include "estimation/gather_sample.h"
#include "estimation/optimize.h"

namespace rorode {
namespace {

constexpr int kOptionsConflict = 591;

void CheckThresholdCovariates(Engine& engine, const ModelOptions& options) {
  if (options.choice->threshold_slopes == ThresholdSlopes::None) return;
  if (options.variables.lhs.size() == 2) {
    Fail(engine, kOptionsConflict, "HIOP model does not allow censoring.");
  }
  if (options.panel.periods.given() || options.panel.stratum) {
    Fail(engine, kOptionsConflict, "HIOP model does not allow panel data treatments");
  }
  if (ThresholdCovariates(options).empty()) {
    Fail(engine, kOptionsConflict, "HIOP model requires HI1=list or HI2=list, not incl. ONE");
  }
}

}  // namespace

void EstimateOrderedChoice(Engine& engine, const ModelOptions& options) {
  const ChoiceOptions& choice = *options.choice;
  SetExitCode(engine, ExitStatus::BadStartValues);
  if (choice.random_thresholds || choice.endogenous_regressor || choice.misreporting ||
      choice.zero_inflation || options.selection.requested || !options.variables.rh2.empty() ||
      options.panel.periods.given() || options.heterogeneity.random_parameters ||
      options.panel.true_fixed_effects) {
    FailNotAvailable(engine, "This form of ORDERED");
  }
  CheckThresholdCovariates(engine, options);
  EstimatePooledOrdered(engine, options, GatherSample(engine, options));
}

}  // namespace rorode
