// What a fitted model predicts (a probability, a mean) as a function of its indexes, and the
// partial effects that follow from that, with exact delta-method covariances.
#pragma once

#include <functional>
#include <memory>
#include <span>

#include "criteria/delta_method.h"
#include "criteria/density.h"

namespace rorode {

struct IndexPrediction {
  // They take the parameters in order, as those of a Density do.
  std::vector<LinearIndex> indexes;
  // Returns the prediction and fills its first and second derivatives, most easily by
  // Differentiate. It should read only the indexes, since points need not be observations.
  std::function<double(DensityPoint&)> formula;
  // Of a prediction of a row from the other rows of its group too, whose indexes are all scalars
  // (the parameters themselves) and whose formula reads the data of the point's observation: how
  // many rows it predicts. It has no variables, and so no effects.
  size_t rows = 0;

  // The regressors of all the indexes, in order. A point has a value for each, and each has an
  // effect.
  SeriesList variables() const;

  Vector ForEachObservation(VectorView b) const;
  // The same for the observations of a block, one value for each in `values`.
  void ForObservations(VectorView b, Block rows, std::span<double> values) const;
  double AtPoint(VectorView b, VectorView point) const;
};

// AtPoint at one point after another without taking memory for each: one for each thread. The
// prediction must outlive it.
class PointPrediction {
 public:
  explicit PointPrediction(const IndexPrediction& prediction);
  // At the point, with the data of the observation that the prediction reads beside its indexes.
  double At(VectorView b, VectorView point, size_t observation = 0);

 private:
  const IndexPrediction& prediction_;
  FreePoint point_;
};

// x'b + shift: the mean of a linear model, whose fit need not be by a density.
IndexPrediction LinearIndexPrediction(SeriesList x, double shift = 0);

// The mean of a density, over the regressors of its indexes.
IndexPrediction MeanOf(std::shared_ptr<const Density> density);

// The same prediction for a sample of one observation.
IndexPrediction ForOnePoint(IndexPrediction prediction, VectorView point);

// Which variables take the values 0 and 1 and no others. A constant is not a dummy.
std::vector<bool> MarkDummyVariables(const SeriesList& variables);

// The effect of a dummy is the prediction at 1 less that at 0; of any other variable, the
// derivative. Empty weights are all 1.
DerivedEstimates AverageEffects(const IndexPrediction& prediction, VectorView b,
                                const SymmetricMatrix& covariance, const std::vector<bool>& dummies,
                                VectorView weights = {});
DerivedEstimates EffectsAtPoint(const IndexPrediction& prediction, VectorView b,
                                const SymmetricMatrix& covariance, const std::vector<bool>& dummies,
                                VectorView point);

}  // namespace rorode
