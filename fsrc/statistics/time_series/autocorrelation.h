// Sample autocovariances and partial autocorrelations.
#pragma once

#include <span>
#include <string_view>

#include "common/data_area.h"
#include "criteria/series.h"

namespace rorode {

// The deviations from the mean, from the first valid value to the last, whose data rows are `rows`.
// Fails if a value between those is missing, or if the series does not vary; warns if the rows
// skip some.
Vector CentredSeries(Engine& engine, const Series& x, std::span<const size_t> rows);

// Warns when the rows of a series skip some, as after REJECT or a SAMPLE of several ranges: its
// lags then join observations that are not neighbours in time.
void WarnOfGapsInSeries(Engine& engine, std::string_view name, std::span<const size_t> rows);

// At lags 0 to `lags`, each with the divisor n.
Vector Autocovariances(Engine& engine, VectorView centred, size_t lags);

// At lags 1, 2, ...; the list ends early at a lag that predicts the series exactly.
Vector DurbinLevinsonPartials(VectorView autocovariances);
Vector BurgPartials(Engine& engine, VectorView centred, size_t lags);

// Over the neighbours of which neither is missing.
double FirstAutocorrelation(const Series& x, MissingValue missing);

}  // namespace rorode
