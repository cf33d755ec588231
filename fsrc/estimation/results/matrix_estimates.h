// The table of MATRIX;STAT(b,V), for estimates that the user has computed.
#pragma once

#include <string>
#include <vector>

#include "numerics/matrix.h"

namespace rorode {

class Engine;

// Prints it as a model's table is printed, and stores nothing.
void PrintMatrixEstimates(Engine& engine, const std::vector<std::string>& names,
                          VectorView estimates, const SymmetricMatrix& covariance);

}  // namespace rorode
