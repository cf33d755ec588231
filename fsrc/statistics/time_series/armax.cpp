/*
 * Fits a regression with autoregressive and moving average terms to a series that may be
 * differenced, and forecasts it. EstimateArmaxModel gathers the levels, turns them into a
 * regression on lags, minimises the criterion, reports, and then works back to levels for
 * predictions and forecasts. The parameter vector keeps one order throughout: regressors, then the
 * p autoregressive terms, then the q moving average terms. Several functions pick out their part
 * by counting from its end.
 */
#include "statistics/time_series/armax.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "common/calendar.h"
#include "common/engine.h"
#include "common/matrix_table.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/names.h"
#include "common/options/descriptive_options.h"
#include "common/run_control.h"
#include "estimation/gather_sample.h"
#include "estimation/least_squares_fit.h"
#include "estimation/optimize.h"
#include "estimation/restricted_start.h"
#include "estimation/results/model_report.h"
#include "estimation/results/predictions.h"
#include "expressions/sample_summary.h"
#include "likelihoods/time_series/moving_average_criterion.h"
#include "numerics/factorization.h"
#include "statistics/described_data.h"
#include "statistics/plots/scatter_plots.h"
#include "statistics/text_table.h"
#include "statistics/time_series/series_models.h"

namespace rorode {
namespace {

struct ArimaOrders {
  size_t p;
  size_t d;
  size_t q;
};

struct Forecasts {
  RowList rows;
  Vector values;
  Vector deviations;
};

ArimaOrders ReadArimaOrders(Engine& engine, const ModelOptions& options) {
  const auto orders = ReadOrders(engine, options.model.name);
  if (!orders || orders->size() != 3)
    FailToDescribe(engine, "ARMAX needs ;Model=p,d,q, three whole numbers.");
  return {(*orders)[0], (*orders)[1], (*orders)[2]};
}

// The regression of the differences on x and on their own lags, over the observations that have
// those.
EstimationSample Autoregression(const EstimationSample& levels, const ArimaOrders& orders) {
  Vector differences = levels.y().ToVector();
  for (size_t pass = 0; pass < orders.d; ++pass) {
    // The first element passes through unchanged, so after d passes the first d entries are not
    // true differences. Levels 10, 12, 15 become 10, 2, 3 after one pass. The rows dropped below
    // include them.
    std::adjacent_difference(differences.begin(), differences.end(), differences.begin());
  }
  // With d = 1 and p = 2 the first three rows go: one has no difference, and the next two lack one
  // of their lagged differences.
  const size_t lost = orders.d + orders.p;
  EstimationSample sample = levels.Select(levels.Where([&](size_t t) { return t >= lost; }));
  const auto lagged = [&](size_t lag) {
    // Element i is the difference at row lost + i - lag. Since lag is at most p, the start is not
    // negative and no lag reaches into the first d entries.
    return ToVector(VectorView(differences).subspan(lost - lag, sample.size()));
  };
  sample.lhs = {Series(levels.y().name(), lagged(0))};
  for (size_t lag = 1; lag <= orders.p; ++lag) {
    // The lags follow the regressors in x, which puts their coefficients between those of the
    // regressors and the moving average terms.
    sample.x.emplace_back("Phi" + std::to_string(lag), lagged(lag));
  }
  return sample;
}

Fit FitArmax(Engine& engine, const ModelOptions& options, const EstimationSample& sample,
             const MovingAverageCriterion& criterion, size_t q) {
  // Least squares gives starting values for everything but the moving average terms, which start
  // at 0. A pure moving average model has no regressors to fit.
  const Vector slopes = sample.x.empty() ? Vector() : FitLeastSquares(engine, sample).coefficients;
  const RestrictedStart start =
      ParseParameterRestrictions(engine, options, Concatenate(slopes, Vector(q)));
  const ParameterMap map = start.Map();
  // The search runs over the free parameters only; the map restores the full vector and covariance
  // afterwards.
  const RestrictedCriterion restricted(criterion, map);
  const Minimum minimum =
      OptimizeModelFunction(engine, restricted, map.ReduceToFreeParameters(start.values),
                            ChosenMethod(options, SearchMethod::Newton), options.settings);
  const Vector b = map.ExpandFreeParameters(minimum.parameters);
  // A search that stalls here has run into the boundary, beyond which the criterion falls further.
  constexpr double kNearlyOne = 0.999;
  // A limit of 0 iterations asks for no search, so failing to converge then says nothing about the
  // boundary.
  if (minimum.ending != SearchEnding::Converged && options.settings.maximum_iterations > 0 &&
      !IsInvertible(VectorView(b).last(q), kNearlyOne)) {
    Fail(engine, Message::ArmaxExplosive);
  }
  // The criterion is the negative of the log likelihood, so its Hessian at the minimum is inverted
  // without a change of sign to estimate the covariance.
  const auto covariance = InvertSymmetricMatrix(
      restricted.Evaluate(minimum.parameters, Curvature::Hessian).curvature, kSingularTolerance);
  if (!covariance) Fail(engine, Message::ArmaxSingular);
  return {.estimates = b,
          .covariance = map.ExpandCovariance(*covariance),
          .free_count = map.free_count(),
          .log_likelihood = -minimum.criterion.value,
          .exit = minimum.exit_status()};
}

// The coefficients of the lagged levels: 1 - sum a(j) L^j = (1 - sum phi(j) L^j)(1 - L)^d.
Vector LevelCoefficients(VectorView phi, size_t d) {
  // With phi = 0.5 and d = 1 the polynomial 1, -0.5 becomes 1, -1.5, 0.5, and the result is 1.5,
  // -0.5: the level depends on 1.5 times the last level less half the one before.
  Vector polynomial = Concatenate({{1.0}}, -phi);
  for (size_t pass = 0; pass < d; ++pass) {
    // Multiplying by (1 - L) raises the degree by one, and the added zero makes room for the new
    // coefficient.
    polynomial.push_back(0);
    std::adjacent_difference(polynomial.begin(), polynomial.end(), polynomial.begin());
  }
  return -VectorView(polynomial).subspan(1);
}

// The sum of coefficient j times the value j places from the end.
double DistributedLag(VectorView coefficients, VectorView history) {
  // Values before the start of the history count as 0. Coefficients 0.5 and 0.2 on a history of 3,
  // 4 give 0.5 * 4 + 0.2 * 3 = 2.6.
  const size_t count = std::min(coefficients.size(), history.size());
  return std::inner_product(coefficients.begin(), coefficients.begin() + count, history.rbegin(),
                            0.0);
}

// The rows that follow the sample, with their regressors.
EstimationSample GatherFuture(Engine& engine, const ModelOptions& options, size_t last_row) {
  const size_t periods = options.descriptive->lags.value_or(0);
  // Rows are numbered from 0, so the last row needed, last_row + periods, must be less than the
  // number of rows.
  if (last_row + periods >= engine.data().rows()) Fail(engine, Message::ArmaxForecastBeyondRows);
  EstimationSample future{.rows = RowList(periods)};
  if (periods == 0) return future;
  std::iota(future.rows.begin(), future.rows.end(), last_row + 1);
  future.x = GatherSeries(engine, future, options.variables.rhs);
  for (const Series& x : future.x) {
    if (HasMissing(x, engine.data().missing())) Fail(engine, Message::ForecastWithMissingData);
  }
  return future;
}

// The deviations take the parameters as known. They come from the responses to one disturbance.
Forecasts Forecast(const EstimationSample& future, const ArimaOrders& orders, VectorView b,
                   Vector levels, Vector disturbances, double s) {
  const VectorView theta = b.last(orders.q);
  const Vector a = LevelCoefficients(b.last(orders.p + orders.q).first(orders.p), orders.d);
  Forecasts forecasts{future.rows};
  Vector responses;
  double squares = 0;
  for (size_t h = 0; h < future.size(); ++h) {
    levels.push_back(IndexOf(future.x, b, h) + DistributedLag(a, levels) +
                     DistributedLag(theta, disturbances));
    // A future disturbance is replaced by its expectation, 0. It is appended after the level is
    // computed, so that the first theta meets the latest known disturbance.
    disturbances.push_back(0);
    const double impulse = h == 0 ? 1 : h <= theta.size() ? theta[h - 1] : 0;
    // The same recursion as for the levels, started by a single disturbance of 1. With one phi of
    // 0.5 and neither differences nor theta, the responses are 1, 0.5, 0.25, and the deviations
    // are s times 1, 1.118 and 1.146.
    responses.push_back(impulse + DistributedLag(a, responses));
    squares += responses.back() * responses.back();
    forecasts.values.push_back(levels.back());
    forecasts.deviations.push_back(s * std::sqrt(squares));
  }
  return forecasts;
}

void PrintForecasts(Engine& engine, const Forecasts& forecasts) {
  TextTable table("Period", {"Forecast", "Std.Error", "Lower 95%", "Upper 95%"});
  for (size_t h = 0; h < forecasts.rows.size(); ++h) {
    const double value = forecasts.values[h];
    const double margin = kForecastMargin * forecasts.deviations[h];
    table.AddFigures(FormatObservationLabel(engine.table<Calendar>(), forecasts.rows[h]),
                     Vector{value, forecasts.deviations[h], value - margin, value + margin});
  }
  table.Print(engine, "Forecasts");
}

PlotDescription PredictionPlot(Engine& engine, const EstimationSample& sample,
                               const Vector& observed, const Vector& predicted,
                               const Forecasts& forecasts) {
  const TimeLine past(engine, sample.rows);
  PlotDescription plot{
      .title = "ARMAX Predictions of " + sample.y().name(),
      .x_axis = past.axis,
      .y_axis = {sample.y().name()},
      .series = {{"Observed", past.times, observed}, {"Predicted", past.times, predicted}}};
  // Without forecasts the plot shows only the observed and predicted series, and no time line is
  // built from an empty list of rows.
  if (forecasts.rows.empty()) return plot;
  const Vector times = TimeLine(engine, forecasts.rows).times;
  const Vector margins = kForecastMargin * forecasts.deviations;
  const PlotPen bound{PlotColour::Green, 1, PenPattern::Dash};
  plot.series.push_back({.name = "Forecast",
                         .x = times,
                         .y = forecasts.values,
                         .pen = {.pattern = PenPattern::Solid}});
  plot.series.push_back(
      {.name = "95% interval", .x = times, .y = forecasts.values - margins, .pen = bound});
  plot.series.push_back({.x = times, .y = forecasts.values + margins, .pen = bound});
  return plot;
}

void Report(Engine& engine, const ModelOptions& options, const EstimationSample& sample,
            const SeriesList& regressors, const ArimaOrders& orders, const Fit& fit,
            double sum_of_squares) {
  // Divides by the number of observations used, without allowing for the parameters; the degrees
  // of freedom below do subtract the free ones.
  const double variance = sum_of_squares / static_cast<double>(sample.size());
  ModelReport report = LikelihoodReport(
      engine, options, sample, fit,
      {.title = "ARMAX Model, Conditional Least Squares",
       .notes = {
           format::Text("('Orders p =',I3,', d =',I3,', q =',I3)", orders.p, orders.d, orders.q),
           "Sum of squared residuals = " + Figure(sum_of_squares),
           "Standard deviation of e  = " + Figure(std::sqrt(variance))}});
  report.short_name = "ARMAX";
  // The blocks must follow the order of the parameter vector. Those without parameters are removed
  // afterwards, so no heading stands over an empty block.
  report.table.layout.blocks = {Coefficients("Regression parameters", regressors),
                                LagCoefficients("Autoregressive terms", "Phi", orders.p),
                                LagCoefficients("Moving average terms", "Theta", orders.q)};
  std::erase_if(report.table.layout.blocks,
                [](const ParameterBlock& block) { return block.parameters.empty(); });
  report.scalars.sumsqdev = sum_of_squares;
  report.scalars.ssqrd = variance;
  report.scalars.s = std::sqrt(variance);
  report.scalars.degfrdm = static_cast<double>(sample.size() - fit.free_count);
  ReportAndStore(engine, options, report);
}

void CheckSize(Engine& engine, const EstimationSample& levels, const ArimaOrders& orders) {
  constexpr size_t kFewestSpare = 11;
  const size_t parameters = levels.x.size() + orders.p + orders.q;
  if (parameters == 0) FailToDescribe(engine, "The ARMAX model has no parameters.");
  if (parameters > kMaxParameters) Fail(engine, Message::ArmaxTooManyParameters);
  // The first condition leaves more usable rows than parameters after the lost ones; the second
  // asks for eleven to spare beyond d and the parameters. With two regressors and p = d = q = 1
  // they require 7 and 16 rows. The first is the stricter once p exceeds 10.
  if (levels.size() < orders.d + orders.p + parameters + 1 ||
      levels.size() < orders.d + parameters + kFewestSpare) {
    Fail(engine, Message::ArmaxTooFewObservations);
  }
}

}  // namespace

void EstimateArmaxModel(Engine& engine, const ModelOptions& options) {
  RequireServedOptions(engine, options, "ARMAX", kSeriesModelKeys + " PDS PLO" + kPlotKeys);
  const ArimaOrders orders = ReadArimaOrders(engine, options);
  const EstimationSample levels = GatherTimeSeries(engine, options);
  // Must precede Autoregression, which assumes more rows than the differences and lags use up.
  CheckSize(engine, levels, orders);
  // Gathered before the fit, so missing regressors or too few rows for the forecasts stop the
  // command before the search starts.
  const EstimationSample future = GatherFuture(engine, options, levels.rows.back());
  const EstimationSample sample = Autoregression(levels, orders);
  const MovingAverageCriterion criterion(sample.y(), sample.x);
  const Fit fit = FitArmax(engine, options, sample, criterion, orders.q);
  const Vector disturbances = criterion.Disturbances(fit.estimates);
  Report(engine, options, sample, levels.x, orders, fit, SumOfSquares(disturbances));
  // A replicate pass needs the estimates but none of the predictions, forecasts or plots that
  // follow.
  if (engine.run().IsReplicatePass()) return;

  const double s = std::sqrt(SumOfSquares(disturbances) / static_cast<double>(sample.size()));
  const Vector observed = ToVector(levels.y().values().last(sample.size()));
  // Differencing subtracts only past levels, which are known one step ahead, so the error in the
  // level equals the error in the difference.
  const Vector predicted = observed - disturbances;
  ListOneStepPredictions(engine, options, sample, predicted, Vector(sample.size(), s));
  // Passes the whole series of levels, including the rows lost to estimation, since the recursion
  // needs levels further back.
  const Forecasts forecasts =
      Forecast(future, orders, fit.estimates, levels.y().ToVector(), disturbances, s);
  if (future.size() > 0) {
    PrintForecasts(engine, forecasts);
    // The forecasts go only into the rows after the sample, and are not stored if no variable is
    // found or the name is that of One.
    if (const auto kept = LookupVariable(engine, options.predictions.fitted.value_or(""));
        kept && *kept != VariableId::One) {
      StoreSeries(engine, future, *kept, forecasts.values);
    }
  }
  if (options.descriptive->plot) {
    SendLinePlot(engine, options, PredictionPlot(engine, sample, observed, predicted, forecasts));
  }
}

}  // namespace rorode
