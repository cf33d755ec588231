// Nelder and Mead's search for a minimum, which needs no derivatives.
#pragma once

#include <functional>
#include <vector>

#include "numerics/matrix.h"

namespace rorode {

struct SimplexMinimum {
  Vector point;  // the best vertex, also when the search did not converge
  double value = 0.0;
  size_t evaluations = 0;
  bool converged = false;
};

// Starts from one vertex more than there are coordinates. Ends when the values at the vertices
// agree within the relative tolerance, or after 5,000 evaluations.
SimplexMinimum SimplexMinimize(const std::function<double(VectorView)>& function,
                               const std::vector<Vector>& vertices, double tolerance);

}  // namespace rorode
