/*
 * Trims and centres a series, then turns it into autocovariances or partial autocorrelations.
 * CentredSeries comes first: by refusing interior missing values and constant series it gives the
 * later steps a positive variance to divide by. DurbinLevinsonPartials works from the
 * autocovariances and BurgPartials from the centred values themselves; both may return fewer
 * partials than there are lags. FirstAutocorrelation stands apart, centring for itself and passing
 * over missing values.
 */
#include "statistics/time_series/autocorrelation.h"

#include <algorithm>

#include "common/calendar.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/output.h"
#include "common/run_control.h"
#include "expressions/sample_summary.h"
#include "numerics/cross_products.h"
#include "statistics/descriptive/summaries.h"

namespace rorode {
namespace {

// Of the variance: a prediction error below this is rounding.
constexpr double kNegligibleShare = 1e-13;

}  // namespace

Vector CentredSeries(Engine& engine, const Series& x, std::span<const size_t> rows) {
  RequireValidObservations(engine, x);
  const MissingValue missing = engine.data().missing();
  VectorView run = x;
  while (!run.empty() && missing.Matches(run.front())) run = run.subspan(1);
  while (!run.empty() && missing.Matches(run.back())) run = run.first(run.size() - 1);
  if (HasMissing(run, missing))
    FailToDescribe(engine, x.name() + " has missing values within the series.");
  if (rows.size() == x.size()) {
    // `run` is a view into x, so the pointer difference is the number of leading values trimmed:
    // after two missing ones, the rows passed on start at the third.
    WarnOfGapsInSeries(
        engine, x.name(),
        rows.subspan(static_cast<size_t>(run.data() - x.values().data()), run.size()));
  }
  const Moments moments = MomentsOf({x, {}, missing});
  if (!(moments.standard_deviation > 0)) FailToDescribe(engine, x.name() + " does not vary.");
  return run - Vector(run.size(), moments.mean);
}

void WarnOfGapsInSeries(Engine& engine, std::string_view name, std::span<const size_t> rows) {
  if (engine.run().IsReplicatePass()) return;
  size_t gaps = 0;
  size_t first = 0;
  // Any step other than +1 is a gap, a repeated row included. Rows 4, 5, 8, 9, 12 have two gaps,
  // and `first` = 2 names rows 5 and 8.
  for (size_t i = 1; i < rows.size(); ++i) {
    if (rows[i] == rows[i - 1] + 1) continue;
    if (gaps++ == 0) first = i;
  }
  if (gaps == 0) return;
  const Calendar& calendar = engine.table<Calendar>();
  const std::string where = FormatObservationLabel(calendar, rows[first - 1]) + " and " +
                            FormatObservationLabel(calendar, rows[first]);
  ReportWarning(engine, Message::SeriesSampleHasGaps,
                "The sample of " + std::string(name) + " has " + std::to_string(gaps) +
                    (gaps == 1 ? " gap, between " : " gaps, the first between ") + where + ".");
  engine.out().WriteOutputLine(std::string("Its lags run across ") + (gaps == 1 ? "it" : "them") +
                               ", as if the rows on either side were neighbours.");
}

Vector Autocovariances(Engine& engine, VectorView centred, size_t lags) {
  const size_t n = centred.size();
  Vector covariances;
  for (size_t k = 0; k <= lags; ++k) {
    engine.run().ThrowIfStopped();
    // Needs lags <= n, as n - k is unsigned. Deviations -1, 0, 1 give 2/3, 0, -1/3.
    covariances.push_back(LongDot(centred.first(n - k), centred.subspan(k)) / n);
  }
  return covariances;
}

Vector DurbinLevinsonPartials(VectorView c) {
  Vector partials;
  Vector phi;
  double error = c[0];
  for (size_t k = 1; k < c.size() && error > kNegligibleShare * c[0]; ++k) {
    // A copy, since the update reads the old coefficients in reverse while it changes them. The
    // new partial is appended after that, when both lists still have k - 1 entries.
    // Autocovariances 1, 0.5, 0.25 give partials 0.5 and (0.25 - 0.5 * 0.5) / 0.75 = 0.
    const Vector reversed(phi.rbegin(), phi.rend());
    const double partial = (c[k] - Dot(reversed, c.subspan(1, k - 1))) / error;
    AddScaled(phi, -partial, reversed);
    phi.push_back(partial);
    partials.push_back(partial);
    error *= 1 - partial * partial;
  }
  return partials;
}

// Each partial minimises the sum of the squared forward and backward errors of prediction.
Vector BurgPartials(Engine& engine, VectorView centred, size_t lags) {
  Vector partials;
  Vector forward = ToVector(centred);
  Vector backward = forward;
  const double negligible = kNegligibleShare * SumOfSquares(centred);
  while (partials.size() < lags) {
    engine.run().ThrowIfStopped();
    // Dropping one value from opposite ends lines up errors one lag further apart: first x[1] with
    // x[0]. Deviations 1, -1, 1, -1 give 2 * -3 / 6 = -1, which leaves no error, so the next lag
    // stops the loop.
    forward.erase(forward.begin());
    backward.pop_back();
    const double squares = SumOfSquares(forward) + SumOfSquares(backward);
    if (!(squares > negligible)) break;
    partials.push_back(2 * LongDot(forward, backward) / squares);
    // The backward errors must be updated from the forward errors as they were before this lag.
    const Vector before = forward;
    AddScaled(forward, -partials.back(), backward);
    AddScaled(backward, -partials.back(), before);
  }
  return partials;
}

double FirstAutocorrelation(const Series& x, MissingValue missing) {
  const double mean = MomentsOf({x, {}, missing}).mean;
  double products = 0;
  double squares = 0;
  double previous = 0;
  for (const double value : x) {
    // A zero deviation drops both products that touch a missing value, so its neighbours are not
    // joined. For 1, 1, missing, 4, 4 the result is 4.5 / 9 = 0.5.
    const double deviation = missing.Matches(value) ? 0 : value - mean;
    products += deviation * previous;
    squares += deviation * deviation;
    previous = deviation;
  }
  return squares > 0 ? products / squares : kUndefined;
}

}  // namespace rorode
