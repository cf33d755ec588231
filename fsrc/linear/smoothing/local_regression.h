// Cleveland's robust locally weighted regression (JASA 74, 1979).
#pragma once

#include <functional>

#include "criteria/series.h"

namespace rorode {

enum class LocalModel {
  Cubic,   // In one regressor.
  Linear,  // In any number, with Euclidean distances.
};

struct LocalFit {
  Vector fitted;
  double sum_of_squares = 0;
  Matrix coefficients;  // Linear: for each observation, its constant and its slopes.
  // The observations whose neighbours were too few or too alike for all terms of the model.
  size_t reduced_fits = 0;
};

// `x` has no constant. Each fit uses the share `bandwidth` of the observations. `after_fit` is
// called on the caller's thread, once for each observation in each of the passes.
inline constexpr size_t kLocalRegressionPasses = 3;
LocalFit FitLocalRegression(VectorView y, const SeriesList& x, LocalModel model, double bandwidth,
                            const std::function<void()>& after_fit);

}  // namespace rorode
