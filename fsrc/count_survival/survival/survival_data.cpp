/*
 * Gathers the durations and the censoring status of a sample and refuses spells that cannot be
 * used, naming the first bad one by its place in the sample, counted from 1. The durations are
 * checked by a call of their own, since the caller decides whether 0 is allowed.
 */
#include "count_survival/survival/survival_data.h"

#include "common/data_area.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/text.h"
#include "estimation/gather_sample.h"
#include "format/format.h"

namespace rorode {

DurationSample GatherDurations(Engine& engine, const ModelOptions& options, bool all_observed) {
  EstimationSample sample = GatherSample(engine, options);
  DurationSample durations{.sample = sample, .durations = sample.y()};
  if (sample.lhs.size() > 1) durations.status = sample.lhs[1];
  const MissingValue missing = engine.data().missing();
  for (size_t i = 0; all_observed && i < durations.status.size(); ++i) {
    if (missing.Matches(durations.status[i])) {
      Fail(engine, Message::SurvivalBadObservation,
           format::Text("('SURV: Obs.',I7,': the censoring status is missing.')", i + 1));
    }
  }
  return durations;
}

void RequireDurations(Engine& engine, const Series& durations, bool positive) {
  const MissingValue missing = engine.data().missing();
  for (size_t i = 0; i < durations.size(); ++i) {
    const double t = durations[i];
    // The test is negated so that a NaN, for which both comparisons are false, is refused as well.
    if (missing.Matches(t) || !(positive ? t > 0 : t >= 0)) {
      Fail(engine, Message::SurvivalBadObservation,
           format::Text(positive ? "('SURV: Obs.',I7,': duration is missing or not positive.')"
                                 : "('SURV: Obs.',I7,': duration is missing or negative.')",
                        i + 1));
    }
  }
}

}  // namespace rorode
