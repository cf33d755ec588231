// Strictly convex quadratic programming: least squares under equalities and inequalities.
#pragma once

#include <vector>

#include "numerics/matrix.h"

namespace rorode {

// Minimise x'Hx / 2 + g'x subject to Ax = b in the first `equalities` rows and Ax >= b in the rest.
struct QuadraticProgram {
  SymmetricMatrix hessian;
  Vector gradient;
  Matrix constraints;
  Vector limits;
  size_t equalities = 0;
};

enum class QuadraticProgramStatus {
  Optimal,
  Inconsistent,  // no point meets the constraints
  Stalled,       // H is not positive definite, or rounding prevents progress
};

struct QuadraticProgramSolution {
  QuadraticProgramStatus status = QuadraticProgramStatus::Stalled;
  // The rest is known when the status is Optimal.
  Vector x;
  std::vector<size_t> active;  // independent rows that bind, ascending; equalities among them
  Vector multipliers;          // one for each row
};

QuadraticProgramSolution MinimizeQuadraticProgram(const QuadraticProgram& program);

}  // namespace rorode
