// FRONTIER: the stochastic frontier in its forms, and data envelopment analysis.
#pragma once

#include <cstddef>

#include "estimation/fitted_model.h"

namespace rorode {

class Engine;
struct ModelOptions;

void EstimateFrontier(Engine& engine, const ModelOptions& options);

// The recipe of the cross-section frontiers: E[y], x'b - S E[u], from their densities.
Predictions FrontierPredictions(const ModelRecord& record, const SeriesList& inputs);

// The critical values of the mixed chi-squared statistic of the likelihood ratio test that has one
// parameter on the boundary (Kodde and Palm, 1986), at 5% and 1%, for 1 to 40 degrees of freedom.
struct CriticalValues {
  double five_percent = 0;
  double one_percent = 0;
};
CriticalValues KoddePalmCriticalValues(std::size_t degrees_of_freedom);

}  // namespace rorode
