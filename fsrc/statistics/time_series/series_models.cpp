/*
 * Supports models of a time series before and after the fit: it parses lag orders, gathers an
 * unbroken sample, names the parameters of the lags and lists one-step forecasts with their
 * intervals. Predictions are held by position in the sample, so they are matched back to data rows
 * when they are listed.
 */
#include "statistics/time_series/series_models.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "common/matrix_table.h"
#include "common/model_options.h"
#include "common/scanning.h"
#include "common/text.h"
#include "estimation/gather_sample.h"
#include "estimation/results/predictions.h"
#include "statistics/described_data.h"
#include "statistics/time_series/autocorrelation.h"

namespace rorode {

std::optional<std::vector<size_t>> ReadOrders(Engine& engine, std::string_view list) {
  const std::optional<OptionValues> read = TryReadOptionValue(engine, list);
  if (!read) return std::nullopt;
  std::vector<size_t> orders;
  for (const double value : read->values) {
    // The negated range test also refuses NaN; 1.5 fails the rounding test.
    if (!(value >= 0 && value <= kMaxParameters) || value != std::round(value)) return std::nullopt;
    orders.push_back(static_cast<size_t>(value));
  }
  return orders;
}

EstimationSample GatherTimeSeries(Engine& engine, const ModelOptions& options) {
  const EstimationSample all = GatherDescribed(engine, options);
  if (all.lhs.size() != 1) FailToDescribe(engine, ";Lhs must be one variable.");
  const EstimationSample complete = CompleteDescribed(engine, all);
  // The complete rows must form one run among the rows gathered: of 3, 4, 5 and 6, losing 3 leaves
  // a run, losing 5 does not.
  if (std::ranges::search(all.rows, complete.rows).empty()) {
    FailToDescribe(engine, "There are missing values within the series.");
  }
  WarnOfGapsInSeries(engine, all.y().name(), complete.rows);
  return complete;
}

ParameterBlock LagCoefficients(std::string heading, const std::string& stem, size_t lags) {
  ParameterBlock block{std::move(heading)};
  for (size_t lag = 1; lag <= lags; ++lag) {
    const std::string number = std::to_string(lag);
    const std::string name = stem + '(' + number + ')';
    // For the stem Phi, lag 2 is shown as Phi(2) and lag 12 as Phi12; the second names are PHI2
    // and PHI12.
    block.parameters.push_back({lag < 10 ? name : stem + number, UpperCaseText(stem) + number});
  }
  return block;
}

void ListOneStepPredictions(Engine& engine, const ModelOptions& options,
                            const EstimationSample& sample, VectorView predictions,
                            VectorView deviations) {
  if (!WantsPredictions(engine, options)) return;
  std::unordered_map<size_t, size_t> observation_of_row;
  for (size_t i = 0; i < sample.size(); ++i) observation_of_row[sample.rows[i]] = i;
  const auto predict = [&](const ListedObservation& at) -> Prediction {
    const auto found = observation_of_row.find(at.row);
    // A listed row outside the sample has no prediction to look up.
    if (found == observation_of_row.end()) return {.status = Prediction::Status::Skipped};
    const double predicted = predictions[found->second];
    // A prediction of 10 with a deviation of 2 gives the interval from 6.08 to 13.92.
    const double margin = kForecastMargin * deviations[found->second];
    return {predicted, predicted - margin, predicted + margin};
  };
  ListPredictedValues(engine, options,
                      {.dependent = options.variables.lhs.front(),
                       .predict = predict,
                       .last_headings = "95% Forecast Interval"});
}

}  // namespace rorode
