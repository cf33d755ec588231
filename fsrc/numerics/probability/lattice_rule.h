// Integration over the unit cube by randomly shifted Korobov lattices.
#pragma once

#include <functional>

#include "numerics/matrix.h"

namespace rorode {

struct IntegralEstimate {
  double value = 0.0;
  double error = 0.0;    // 3.5 standard errors
  bool accurate = true;  // false if the evaluations ran out first
};

struct LatticeSettings {
  double tolerance = 0.0;
  size_t most_evaluations = 0;
  std::function<void()> between_rules;  // optional; may throw to abandon the work
};

// Takes ever larger lattices until the error is within the tolerance. The integrand is called from
// several threads, and may overwrite its argument. Its first coordinates should matter most. The
// same problem always gives the same result.
IntegralEstimate IntegrateOnLattices(const std::function<double(std::span<double>)>& integrand,
                                     size_t dimensions, const LatticeSettings& settings);

}  // namespace rorode
