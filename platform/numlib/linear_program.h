// Linear programming by the simplex method.
#pragma once

#include <span>
#include <vector>

#include "numlib/matrix_view.h"

namespace rorode::numlib {

// Minimise cost'x subject to lower <= x <= upper and row_lower <= Ax <= row_upper. An absent limit
// is infinite, or at least 1e30 in size.
struct LinearProgram {
  std::span<const double> cost;
  std::span<const double> lower;
  std::span<const double> upper;
  MatrixView constraints;
  std::span<const double> row_lower;
  std::span<const double> row_upper;
};

enum class LinearProgramStatus {
  Optimal,
  Unbounded,
  Infeasible,
  InconsistentLimits,  // a lower limit is above its upper limit
  TooManyIterations,
  Unstable,  // also for coefficients too large to work with
};

struct LinearProgramSolution {
  LinearProgramStatus status = LinearProgramStatus::Unstable;
  // The rest is known when the status is Optimal.
  std::vector<double> x;
  double value = 0.0;
  std::vector<double> duals;  // the slope of the value in each row's binding limit
};

// Throws std::runtime_error if the solver's library is not installed.
LinearProgramSolution MinimizeLinearProgram(const LinearProgram& program);

}  // namespace rorode::numlib
