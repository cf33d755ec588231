// Least squares under the linear equalities of ;CLS:.
#pragma once

#include "estimation/linear_restrictions.h"
#include "linear/regression/regression.h"

namespace rorode {

struct RestrictedRegression {
  Regression regression;
  Vector multipliers;
};

RestrictedRegression Restrict(const RegressionTask& task, const Regression& unrestricted,
                              const LinearRestrictions& restrictions);

// For collinear regressors whose coefficients the restrictions identify.
RestrictedRegression FitIdentifiedByRestrictions(const RegressionTask& task,
                                                 const LinearRestrictions& restrictions);

}  // namespace rorode
