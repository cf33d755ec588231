// MATRIX: statements that compute, store, show and export matrices.
#pragma once

#include <string>
#include <vector>

#include "numerics/matrix.h"

namespace rorode {

class Engine;
struct Command;

// Prints the table of estimates for STAT. That table belongs to a room above this one.
using EstimatesPrinter = void (*)(Engine& engine, const std::vector<std::string>& names,
                                  VectorView estimates, const SymmetricMatrix& covariance);

// The first error ends the command; what earlier statements stored is kept. The first element of
// the last result is left in the scalar table's last_result.
void RunMatrixCommand(Engine& engine, const Command& command, EstimatesPrinter print_estimates);

}  // namespace rorode
