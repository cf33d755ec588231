// What ARMAX and the GARCH regression share.
#pragma once

#include <optional>
#include <string_view>

#include "criteria/estimation_sample.h"
#include "estimation/results/estimates_table.h"

namespace rorode {

// The keys of the options that both serve.
inline const std::string kSeriesModelKeys =
    "LHS RHS RH1 MOD STA RST CML MAX LMT ALG TLG TLF TLB TLN OUT TES WAL PRI COV VAR TAB EXP MAT "
    "LIS KEE RES CLE IMP";

// A list of whole numbers from 0 to 150, such as "1,0,2". Nothing if it is anything else.
std::optional<std::vector<size_t>> ReadOrders(Engine& engine, std::string_view list);

// The command's sample from its first complete observation to its last. Fails if one between those
// is incomplete; warns if the sample skips rows between them.
EstimationSample GatherTimeSeries(Engine& engine, const ModelOptions& options);

// Parameters named Stem(1), Stem(2), ...
ParameterBlock LagCoefficients(std::string heading, const std::string& stem, size_t lags);

// Serves ;List, ;Keep and ;Res, given a prediction and its standard deviation for each observation.
void ListOneStepPredictions(Engine& engine, const ModelOptions& options,
                            const EstimationSample& sample, VectorView predictions,
                            VectorView deviations);

// The multiple of a standard deviation that makes a 95% forecast interval.
inline constexpr double kForecastMargin = 1.959963984540054;

}  // namespace rorode
