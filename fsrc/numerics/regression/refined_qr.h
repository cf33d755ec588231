// The careful solver behind ComputeLeastSquares.
#pragma once

#include <optional>
#include <vector>

#include "numerics/regression/least_squares.h"

namespace rorode {

// A fit to columns from which origins have been subtracted.
struct ShiftedSolution {
  std::vector<long double> coefficients;
  SymmetricMatrix inverse_moments;
  double sum_of_squares = 0.0;
};

// Householder QR, then iterative refinement with residuals in extended precision. `origins` has an
// element for each regressor and a last one for y. Fails if the part of a regressor that is
// independent of the others is below 1e-11 of its scale.
std::optional<ShiftedSolution> SolveByRefinedQr(const LeastSquaresProblem& problem,
                                                VectorView origins, VectorView scales);

}  // namespace rorode
