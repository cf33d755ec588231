// The regression y(theta) = x(lambda)'b + z'g + e, where u(p) is the Box-Cox transform of u and e
// is normal with the variance s2, or s2 times (w^2)(lambda).
#pragma once

#include <optional>

#include "criteria/likelihood.h"
#include "criteria/parameter_layout.h"

namespace rorode {

// What is transformed. The numbers are those of ;Model=.
enum class BoxCoxForm { Dependent = 1, Regressors, Both, Separately };

struct BoxCoxPowers {
  double lambda = 1;
  double theta = 1;
};

struct BoxCoxLeastSquares {
  Vector parameters;           // All of them.
  SymmetricMatrix covariance;  // With the powers taken as known.
  double log_likelihood = 0;
};

// The parameters are the coefficients (the index), lambda and theta if it is separate (the
// transformation) and s2 (the scale).
class BoxCoxRegressionLikelihood : public Likelihood {
 public:
  // The first `transformed` regressors of the sample are x. `w` may be empty.
  BoxCoxRegressionLikelihood(const EstimationSample& sample, BoxCoxForm form, size_t transformed,
                             Series w);

  bool has_hessian() const override { return true; }
  TileFunction At(VectorView b) const override;

  const ParameterLayout& layout() const { return layout_; }

  // From lambda and, if it is separate, theta.
  BoxCoxPowers PowersOf(VectorView powers) const;
  size_t power_count() const { return powers_.count; }
  // False if the likelihood cannot compare values of theta, because some y is 0.
  bool identifies_theta() const { return form_ == BoxCoxForm::Regressors || !log_y_.empty(); }
  Vector TransformedDependent(double theta) const;

  // The maximum for given powers. Nothing if the regressors are collinear; throws NotComputable if
  // a variance is not positive.
  std::optional<BoxCoxLeastSquares> LeastSquaresAt(VectorView powers) const;

 private:
  double LogDensity(VectorView b, BoxCoxPowers powers, Unit& unit) const;

  ParameterLayout layout_;
  ParameterRange powers_;    // lambda, then theta if it is separate.
  ParameterRange variance_;  // s2.
  Series y_;
  SeriesList x_;
  Series w_;
  BoxCoxForm form_;
  size_t transformed_;
  Vector log_y_;  // Empty when the likelihood has no Jacobian.
};

}  // namespace rorode
