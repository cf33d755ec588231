// Feasible GLS for disturbances e(t) = rho e(t-1) + u(t), by least squares on quasi-differences.
#pragma once

#include "linear/regression/regression.h"

namespace rorode {

struct Ar1Regression {
  // Its moments and its variance are those of the quasi-differences; its residuals are the e(t).
  Regression regression;
  ModelReport report;
};

// Starts from the residuals of `first`, and prints the box of the iterations.
Ar1Regression FitAr1(const RegressionTask& task, const Regression& first);

}  // namespace rorode
