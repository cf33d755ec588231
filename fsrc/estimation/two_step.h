// The covariance of a model with a regressor that was predicted by the held equation (;2Step=name).
#pragma once

#include <optional>
#include <string>

#include "common/term.h"
#include "criteria/estimation_sample.h"

namespace rorode {

class Engine;

// ;2Step=name: the regressor that the held equation predicted.
struct TwoStepRequest {
  std::string predicted;
  TermList regressors;  // ;Rhs, whose coefficients are the first parameters of the second step
};

// A second step whose first parameters are the coefficients of the command's ;Rhs.
struct SecondStep {
  VectorView estimates;
  const SymmetricMatrix& covariance;
  const SeriesList& scores;  // Unweighted, a series for each parameter.
  VectorView residual;       // d ln L / d x'b: e / s^2 for least squares.
};

// Murphy and Topel (1985): V2 + V2 (C V1 C' - C V1 R' - R V1 C') V2. Nothing, after a message, if
// no suitable equation is held or the name is not that of a regressor.
std::optional<SymmetricMatrix> TwoStepCovariance(Engine& engine, const TwoStepRequest& request,
                                                 const EstimationSample& sample,
                                                 const SecondStep& second);

// The formula itself. C and R have a row for each second-step parameter.
SymmetricMatrix MurphyTopelCovariance(const SymmetricMatrix& v1, const SymmetricMatrix& v2,
                                      const Matrix& c, const Matrix& r);

}  // namespace rorode
