// Gaussian quadrature rules. Making one takes up to a millisecond, so make it outside the loop.
#pragma once

#include "numerics/matrix.h"

namespace rorode {

// The integral of f times the rule's weight function is about the sum of weights[i] f(nodes[i]).
struct QuadratureRule {
  Vector nodes;  // all of them, ascending
  Vector weights;

  size_t size() const { return nodes.size(); }
};

inline constexpr size_t kMostQuadraturePoints = 128;

QuadratureRule GaussHermite(size_t points);   // exp(-x²) on the whole line
QuadratureRule GaussLaguerre(size_t points);  // exp(-x) on x > 0
QuadratureRule GaussLegendre(size_t points);  // 1 on [-1, 1]

// Gauss-Hermite rescaled to give E[f(Z)] for a standard normal Z: its weights add to 1.
QuadratureRule NormalExpectationRule(size_t points);

// The sizes of the rules that serve a user's request for so many points (;Hpt, ;Lpt).
size_t HermiteRuleSize(size_t requested);
size_t LaguerreRuleSize(size_t requested);

}  // namespace rorode
