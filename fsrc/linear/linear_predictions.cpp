#include "linear/linear_predictions.h"

namespace rorode {

Predictions LinearModelPredictions(const ModelRecord& record, const SeriesList& inputs) {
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

}  // namespace rorode
