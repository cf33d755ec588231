// Sample autocovariances and partial autocorrelations.
#pragma once

#include "common/data_area.h"
#include "criteria/series.h"

namespace rorode {

// The deviations from the mean, from the first valid value to the last. Fails if a value between
// those is missing, or if the series does not vary.
Vector CentredSeries(Engine& engine, const Series& x);

// At lags 0 to `lags`, each with the divisor n.
Vector Autocovariances(Engine& engine, VectorView centred, size_t lags);

// At lags 1, 2, ...; the list ends early at a lag that predicts the series exactly.
Vector DurbinLevinsonPartials(VectorView autocovariances);
Vector BurgPartials(Engine& engine, VectorView centred, size_t lags);

// Over the neighbours of which neither is missing.
double FirstAutocorrelation(const Series& x, MissingValue missing);

}  // namespace rorode
