// The receiver operating characteristic of a binary choice model (;ROC).
#pragma once

#include <string_view>

#include "numerics/matrix.h"

namespace rorode {

class Engine;

// Plots the curve, and the shares of ones and of zeros predicted correctly at each cut-off. Keeps
// the cut-offs, sensitivities and specificities as the matrix OPERCHAR.
void PlotRocCurve(Engine& engine, std::string_view model_name, VectorView outcome,
                  VectorView probability);

}  // namespace rorode
