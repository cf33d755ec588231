// The covariance of functions of estimates, and the map from working to reported parameters.
#pragma once

#include <functional>

#include "criteria/fit.h"

namespace rorode {

using VectorFunction = std::function<Vector(VectorView)>;

struct DerivedEstimates {
  Vector values;
  SymmetricMatrix covariance;
};

// J V J', where J has a row for each function and a column for each parameter.
// The step of a central difference in a parameter b whose variance is v: 1e-4 |b|, and at least
// 1e-6, or a hundredth of the standard error where that is smaller, so that a parameter of a tiny
// scale is not moved by many times itself.
double ParameterDifferenceStep(double b, double v);

SymmetricMatrix DeltaCovariance(const Matrix& jacobian, const SymmetricMatrix& covariance);

// f(b) and J V J', with J by central differences whose steps are small beside the standard errors,
// so that the units of the data do not matter. Takes two calls of f for each free parameter.
DerivedEstimates DeltaMethod(const VectorFunction& f, VectorView b, const SymmetricMatrix& v);

// The fit in other parameters, which may be more or fewer: (b/s, 1/s) to (b, s), atanh(r) to r.
Fit Reparameterized(Fit fit, const VectorFunction& reported);

// The same for one parameter, given its reported value and the derivative of that.
Fit Reparameterized(Fit fit, size_t parameter, double value, double derivative);

}  // namespace rorode
