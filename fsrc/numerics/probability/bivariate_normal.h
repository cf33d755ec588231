// The standard bivariate normal distribution with correlation r.
#pragma once

#include <optional>

#include "numerics/matrix.h"

namespace rorode {

// P(X > h, Y > k) for |r| <= 1, to about 1e-15. It can be exactly 0 or 1.
double ExactBivariateNormalUpper(double h, double k, double r);

// The same strictly inside (0, 1): a result of 0 becomes 1e-8, and one of 1 becomes 0.999999999.
double BivariateNormalUpperOrthant(double h, double k, double r);

// P(X <= x, Y <= y). A correlation beyond -1 or 1 counts as that limit.
double BivariateNormalCdf(double x, double y, double r);

struct BivariateNormalPoint {
  double cdf;
  double slope_x;
  double slope_y;
  double density;  // also the slope in r
  double cdf_x;    // the margins
  double density_x;
  double cdf_y;
  double density_y;
};
// Needs |r| < 1.
BivariateNormalPoint BivariateNormalCdfAndDerivatives(double x, double y, double r);

// What a likelihood needs: ln P(X <= x, Y <= y) and its slopes, also far into the tails.
struct BivariateNormalLogCdf {
  double log_cdf;
  double slope_x;
  double slope_y;
  double slope_r;
};
// Needs |r| < 1.
BivariateNormalLogCdf LogBivariateNormalCdfAndSlopes(double x, double y, double r);

// A point of a general bivariate normal distribution in standard form.
struct StandardizedPair {
  double x;
  double y;
  double r;
};
// Takes the deviations from the means, and needs positive variances. The covariance matrix is
// positive definite when |r| < 1.
std::optional<StandardizedPair> StandardizePair(double first, double second,
                                                const SymmetricMatrix& covariance);

}  // namespace rorode
