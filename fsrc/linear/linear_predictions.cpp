/*
 * Turns the record of a linear model and a set of input series into predictions of its index, and
 * builds the fitted model that keeps such a record.
 */
#include "linear/linear_predictions.h"

#include "common/model_options.h"
#include "estimation/results/estimates_table.h"

namespace rorode {

Predictions LinearModelPredictions(const ModelRecord& record, const SeriesList& inputs) {
  // Other kinds get an empty set of predictions, not an error.
  if (record.kind != PredictionKind::Linear && record.kind != PredictionKind::FixedEffectsLinear) {
    return {};
  }
  // The fixed effects model keeps the mean of its group effects.
  const double shift =
      record.kind == PredictionKind::FixedEffectsLinear && !record.ancillary.empty()
          ? record.ancillary.front()
          : 0;
  return {{{std::string(kExpectedValue),
            LinearIndexPrediction(SplitInputs(record, inputs).index, shift)}}};
}

FittedModel LinearFittedModel(const ModelOptions& options, const SeriesList& x) {
  // The one record is both stored and used for the predictions, so the two agree. It needs at
  // least one left-hand variable.
  const ModelRecord record{.kind = PredictionKind::Linear,
                           .index = options.variables.rhs,
                           .outcome = options.variables.lhs.front()};
  return {.layout = {{Coefficients("", x, "B", BlockRole::Index)}},
          .record = record,
          .predictions = LinearModelPredictions(record, x)};
}

}  // namespace rorode
