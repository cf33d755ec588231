// The functions of the multivariate normal distribution: draws, probabilities and densities.
#pragma once

#include "matrix/language/context.h"

namespace rorode::matrix {

FunctionTable SimulationFunctions();

}  // namespace rorode::matrix
