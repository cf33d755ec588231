// A session with 60 observations that R reproduces from the same formulas, so that tests can hold
// R's figures without a data file. X2 is endogenous, with the instruments Z1 and Z2; the
// disturbance of Y is heteroscedastic, and has effects for each 3 and each 12 observations. W is a
// random walk.
#pragma once

#include <gmock/gmock.h>

#include "support/session.h"

namespace rorode {

class RegressionSession : public Session {
 public:
  RegressionSession();
};

inline auto Near(Vector expected, double tolerance = 1e-8) {
  return testing::Pointwise(testing::DoubleNear(tolerance), std::move(expected));
}

}  // namespace rorode
