// What the optimizer minimises. It never sees a model, only this interface.
#pragma once

#include <string>

#include "numerics/matrix.h"

namespace rorode {

// Why a criterion has no value at a point. The search reports each with the message that says so.
enum class Obstacle {
  ThresholdsNotOrdered,
  InvalidLimit,
  TooFewObservations,
  Undefined,
  ScaleNotPositive,
  CorrelationOutOfRange,
  ExtremeCount,
  ExtremePanelCount,
  ExtremeConditionalLogit,
  // Moving average terms outside the invertible region. A search that can go no further for them
  // ends with the model's own message.
  MovingAverageExplosive,
  Other,  // The criterion supplies the text.
};

// Thrown by a criterion at such a point. The optimizer answers with a shorter step.
struct NotComputable {
  Obstacle obstacle = Obstacle::Undefined;
  std::string text;
};

inline void RequirePositiveScale(double scale) {
  if (!(scale > 0)) throw NotComputable{Obstacle::ScaleNotPositive};
}

inline void RequireCorrelation(double rho) {
  if (!(rho > -1 && rho < 1)) throw NotComputable{Obstacle::CorrelationOutOfRange};
}

// The second-order matrix wanted from an evaluation. A criterion that has only one gives that one.
enum class Curvature { None, Hessian, OuterProduct };

struct CriterionValue {
  double value = 0;
  Vector gradient;
  SymmetricMatrix curvature;  // Empty when none was wanted, or the criterion has none.
};

class Criterion {
 public:
  virtual ~Criterion() = default;

  // May throw NotComputable. A result that is not finite means the same.
  virtual CriterionValue Evaluate(VectorView parameters, Curvature wanted) const = 0;
  // The same at a point that is likely the estimate, where a criterion may keep what is wanted
  // of the estimate. With the Hessian, the outer product of the scores from the same pass in
  // `outer_product`, where that is given; a criterion that cannot make both at once leaves it
  // empty.
  virtual CriterionValue EvaluateAtLikelyEstimate(VectorView parameters, Curvature wanted,
                                                  SymmetricMatrix* outer_product) const {
    if (outer_product) *outer_product = SymmetricMatrix();
    return Evaluate(parameters, wanted);
  }
};

}  // namespace rorode
