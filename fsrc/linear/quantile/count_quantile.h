// Quantiles of a count, by jittering (Machado and Santos Silva, JASA 100, 2005).
#pragma once

#include "linear/quantile/quantile_fit.h"

namespace rorode {

ModelReport FitCountQuantile(const QuantileTask& task);

// For each regressor, whether it is a 0/1 variable other than the constant.
std::vector<bool> DummyRegressors(const SeriesList& x);

// The effects on t + exp(x'b) at the means, with the dummies at 0.
ReportLines CountQuantileEffects(const QuantileTask& task, VectorView b);

}  // namespace rorode
