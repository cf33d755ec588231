// Least squares and two-stage least squares as the linear, panel and system estimators use them:
// on any columns, with residuals and robust covariances, and without a word to the user.
#pragma once

#include <optional>

#include "criteria/estimation_sample.h"

namespace rorode {

struct LinearFit {
  Vector coefficients;
  // The columns that the residuals are orthogonal to: X, or its first-stage fitted values.
  SeriesList score_regressors;
  SymmetricMatrix inverse_moments;  // (X'WX)^-1 of those columns.
  UnsetVector residuals;            // y - Xb with the observed X, not weighted.
  double sum_of_squares = 0;        // e'We
};

// Here and below, empty weights are all 1, and collinear columns give nothing.
std::optional<LinearFit> SolveLeastSquares(VectorView y, const SeriesList& x,
                                           VectorView weights = {});

// Z(Z'WZ)^-1 Z'WX. A column of x that is also one of z is its own fitted value.
std::optional<SeriesList> FirstStageFittedValues(const SeriesList& x, const SeriesList& z,
                                                 VectorView weights = {});

std::optional<LinearFit> SolveTwoStage(VectorView y, const SeriesList& x, const SeriesList& z,
                                       VectorView weights = {});

// The second stage alone, for a caller that has the fitted values.
std::optional<LinearFit> SolveSecondStage(VectorView y, const SeriesList& x, SeriesList fitted,
                                          VectorView weights = {});

// Sets the residuals and their sum of squares to those of the fit's coefficients.
void ComputeResiduals(LinearFit& fit, VectorView y, const SeriesList& x, VectorView weights = {});

// Whether a column of the list has the same values.
bool IsAmong(const Series& column, const SeriesList& list);

// w_i x_i'(X'WX)^-1 x_i for each observation.
Vector Leverages(const SeriesList& x, const SymmetricMatrix& inverse_moments, VectorView weights);

// Which sandwich to take. Clusters come before lags, and lags before White's alone.
struct RobustChoice {
  const ClusterLayout* clusters = nullptr;
  size_t newey_west_lags = 0;
  int hc_variant = 0;  // 1: times n/(n - K). 2 and 3: each square over (1 - leverage)^(1 or 2).
};

// The variance of the sum of the scores w_i e_i x_i, and the sandwich round it.
SymmetricMatrix RobustMeat(const LinearFit& fit, VectorView weights, const RobustChoice& choice);
SymmetricMatrix RobustCovariance(const LinearFit& fit, VectorView weights,
                                 const RobustChoice& choice);

// Of the residuals times the square roots of their weights; 2 if they are all zero.
double DurbinWatson(VectorView residuals, VectorView weights = {});

}  // namespace rorode
