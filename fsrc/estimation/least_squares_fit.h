// Least squares on an estimation sample, with the messages for data that do not allow it.
#pragma once

#include "criteria/estimation_sample.h"
#include "numerics/regression/least_squares.h"

namespace rorode {

class Engine;

enum class OnPerfectFit { Fail, Warn, Accept };

// The weighted regression of the sample's y on its x. Fails with the reason if there is none.
LeastSquaresFit FitLeastSquares(Engine& engine, const EstimationSample& sample,
                                OnPerfectFit on_perfect_fit = OnPerfectFit::Fail);

// Its two halves, for a caller that has a use for some of the failures.
LeastSquaresFit TryLeastSquares(const EstimationSample& sample);
// The same, from the moments of the sample's columns that were formed before the fit
// (`PreparedMoments`), where there are any; the fit then has the sum of y too.
LeastSquaresFit TryLeastSquares(Engine& engine, const EstimationSample& sample);
void RequireLeastSquares(Engine& engine, const EstimationSample& sample, const LeastSquaresFit& fit,
                         OnPerfectFit on_perfect_fit);

}  // namespace rorode
