// The least squares fit from which a limited dependent variable model starts.
#pragma once

#include <string>
#include <vector>

#include "estimation/least_squares_fit.h"

namespace rorode {

struct ModelOptions;

// Shows its box and, with ;OLS, its table. Leaves EXITCODE at 2 if it fails, and otherwise at 5.
LeastSquaresFit FitStartingRegression(Engine& engine, const ModelOptions& options,
                                      const EstimationSample& sample, std::string title,
                                      std::vector<std::string> notes = {});

}  // namespace rorode
