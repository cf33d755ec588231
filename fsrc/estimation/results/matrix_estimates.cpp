/*
 * Prints estimates supplied by a user by wrapping them in a block of coefficients without a
 * heading and handing that to PrintEstimatesTable.
 */
#include "estimation/results/matrix_estimates.h"

#include "common/engine.h"
#include "common/model_options.h"
#include "estimation/results/estimates_table.h"
#include "numerics/linear_algebra.h"

namespace rorode {

void PrintMatrixEstimates(Engine& engine, const std::vector<std::string>& names,
                          VectorView estimates, const SymmetricMatrix& covariance) {
  ModelOptions options;
  // No model command gives options here, so the default settings apply.
  options.settings = engine.table<DefaultSettings>().values;
  PrintEstimatesTable(engine, options,
                      {.dependent = "  Matrix",
                       .layout = {Coefficients("", names)},
                       .estimates = ToVector(estimates),
                       .covariance = covariance});
}

}  // namespace rorode
