/*
 * Describes series in the time domain, by a correlogram with portmanteau tests, and in the
 * frequency domain, by a smoothed spectral density. Both commands gather a sample and take its
 * variables one at a time: centre, settle the number of lags, compute autocovariances, then print,
 * store and plot. CentredSeries has to succeed before LagCount is called, since a series that
 * varies has at least two observations and so at least one lag. PrintCorrelogram gives other code
 * the printed correlogram without the plot.
 */
#include "statistics/time_series/identify.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/descriptive_options.h"
#include "common/output.h"
#include "common/plot_description.h"
#include "numerics/linear_algebra.h"
#include "numerics/probability/distributions.h"
#include "statistics/described_data.h"
#include "statistics/text_table.h"
#include "statistics/time_series/autocorrelation.h"

namespace rorode {
namespace {

using std::numbers::pi;

// Bounds the work: autocovariances take time in proportion to observations times lags, and the
// Durbin-Levinson recursion to the square of the lags. The message in LagCount spells the number
// out and has to change with it.
constexpr size_t kMostLags = 20'000;

// Those of ;Pds, or else the usual number, as far as the series has them.
size_t LagCount(Engine& engine, const ModelOptions& options, size_t observations, double usual) {
  const size_t asked = options.descriptive->lags.value_or(0);
  // The cap at observations - 1 comes before the limit is tested, so asking for 50000 lags of 100
  // observations gives 99 and no failure. Zero or no ;Pds means the usual number, rounded down.
  const size_t lags = std::min(asked > 0 ? asked : static_cast<size_t>(usual), observations - 1);
  if (lags > kMostLags)
    FailToDescribe(engine, "At most 20000 lags can be used. Give fewer with ;Pds.");
  return lags;
}

// The figures of one series, shared by the table and the plot. Both vectors have one entry per
// lag, with lag k at index k - 1.
struct Correlogram {
  std::string name;
  double observations;
  Vector correlations;  // from lag 1
  Vector partials;

  // Two standard errors of either for white noise.
  double band() const { return 2 / std::sqrt(observations); }
};

Correlogram CorrelogramOf(Engine& engine, const ModelOptions& options, const Series& x,
                          std::span<const size_t> rows) {
  const Vector centred = CentredSeries(engine, x, rows);
  const auto n = static_cast<double>(centred.size());
  // The usual number is 20 lags for 100 observations and 30 for 1000.
  const size_t lags = LagCount(engine, options, centred.size(), 10 * std::log10(n));
  const Vector covariances = Autocovariances(engine, centred, lags);
  Vector partials = options.method.algorithm == Algorithm::Burg
                        ? BurgPartials(engine, centred, lags)
                        : DurbinLevinsonPartials(covariances);
  if (partials.size() < lags) ReportWarning(engine, Message::PartialAutocorrelationSingular);
  // Either recursion may stop early. Padding keeps the partials as long as the correlations, since
  // Print indexes both by the same lag.
  partials.resize(lags, kUndefined);
  // Lag 0 serves as the divisor and is left out of the list. It is positive because CentredSeries
  // refuses a constant series.
  return {x.name(), n, VectorView(covariances).subspan(1) / covariances[0], partials};
}

void Print(Engine& engine, const Correlogram& series) {
  const auto starred = [&](double r) {
    return Figure(r, 5) + (std::abs(r) > series.band() ? '*' : ' ');
  };
  TextTable table("Lag", {"Autocorr. ", "Partial ", "Box-Pierce", "Box-Ljung", "P value"});
  Matrix kept(series.correlations.size(), 4);
  const double n = series.observations;
  double pierce = 0;
  double ljung = 0;
  for (size_t k = 0; k < kept.rows(); ++k) {
    const double r = series.correlations[k];
    const double lag = k + 1.0;
    // Both statistics are running sums, so a row tests all lags up to its own, with that many
    // degrees of freedom. With 100 observations and r = 0.2 at lag 1, Box-Pierce is 4 and
    // Box-Ljung 100 * 102 * 0.04 / 99 = 4.12. The divisor n - lag stays at 1 or more thanks to the
    // cap in LagCount.
    pierce += n * r * r;
    ljung += n * (n + 2) * r * r / (n - lag);
    table.AddRow(std::to_string(k + 1),
                 {starred(r), starred(series.partials[k]), Figure(pierce, 4), Figure(ljung, 4),
                  Figure(ChiSquaredPValue(lag, ljung), 4)});
    std::ranges::copy(Vector{r, series.partials[k], pierce, ljung}, kept.row(k).begin());
  }
  table.Print(engine,
              "Autocorrelations of " + series.name + ", " + CountFigure(n) + " observations");
  engine.out().Line("('* => beyond 2/sqrt(N) =',F8.5,'. The P value is for Box-Ljung.')",
                    series.band());
  StoreFigures(engine, "LASTACF", std::move(kept));
}

PlotDescription PlotOf(const Correlogram& series) {
  Vector lags;
  for (size_t k = 1; k <= series.correlations.size(); ++k) lags.push_back(k);
  constexpr size_t kFewLags = 8;
  PlotAxis axis{"Lag"};
  // Up to eight lags get a labelled tick apiece; beyond that no ticks are set here.
  if (lags.size() <= kFewLags) {
    for (const double lag : lags) axis.ticks.push_back({lag, ShortValue(lag)});
  }
  const auto panel = [&](std::string label, const Vector& values) {
    return PlotDescription{
        .x_axis = axis,
        .y_axis = {.label = std::move(label), .marks = {-series.band(), 0, series.band()}},
        .series = {{"", lags, values, SeriesStyle::Bars}}};
  };
  return {.title = "Correlogram for " + series.name,
          .panels = {panel("Autocorrelation", series.correlations),
                     panel("Partial autocorrelation", series.partials)}};
}

// The weight of a lag that is the share u of the window's length.
double LagWeight(SpectralWindow window, double u) {
  // The weights fall from 1 at u = 0 to 0 at u = 1, so the longest lag adds nothing to the
  // spectrum. The two Parzen pieces meet at u = 0.5, where both give 0.25. Any window other than
  // Tukey and Parzen gets the straight line of Bartlett.
  if (window == SpectralWindow::Tukey) return (1 + std::cos(pi * u)) / 2;
  if (window == SpectralWindow::Parzen)
    return u <= 0.5 ? 1 - 6 * u * u * (1 - u) : 2 * std::pow(1 - u, 3);
  return 1 - u;
}

// f(w) = (c0 + 2 sum of weight(k) ck cos kw) / 2 pi, at evenly spaced frequencies from 0 to pi.
Matrix Spectrum(VectorView covariances, SpectralWindow window, size_t intervals) {
  const size_t lags = covariances.size() - 1;
  // One row per frequency, both ends included, hence intervals + 1; the columns are frequency and
  // density. `intervals` must be positive, as it divides. With no correlation at any lag the
  // density is flat at c0 / (2 pi).
  Matrix spectrum(intervals + 1, 2);
  for (size_t j = 0; j <= intervals; ++j) {
    const double frequency = pi * j / intervals;
    double sum = covariances[0];
    for (size_t k = 1; k <= lags; ++k) {
      // The factor 1.0 keeps k / lags from being an integer division, which would make the share 0
      // for all but the last lag.
      sum += 2 * LagWeight(window, 1.0 * k / lags) * covariances[k] * std::cos(k * frequency);
    }
    spectrum(j, 0) = frequency;
    spectrum(j, 1) = sum / (2 * pi);
  }
  return spectrum;
}

void PrintSpectrum(Engine& engine, const Matrix& spectrum, bool whole, const std::string& title) {
  const Vector densities = spectrum.column(1);
  // The first of equal maxima is taken. Without `whole` its row is the whole table; with it, the
  // row shows "Peak" in place of its point number.
  const size_t peak = std::ranges::max_element(densities) - densities.begin();
  TextTable table("Point", {"Frequency", "Period", "Density"});
  for (size_t j = 0; j < spectrum.rows(); ++j) {
    if (!whole && j != peak) continue;
    // The period is in observations per cycle: frequency pi is a cycle of 2, and pi / 6 one of 12.
    table.AddFigures(j == peak ? "Peak" : std::to_string(j + 1),
                     Vector{spectrum(j, 0), 2 * pi / spectrum(j, 0), densities[j]});
  }
  table.Print(engine, title);
}

}  // namespace

void PrintCorrelogram(Engine& engine, const ModelOptions& options, const Series& x,
                      std::span<const size_t> rows) {
  Print(engine, CorrelogramOf(engine, options, x, rows));
}

void RunIdentifyCommand(Engine& engine, const ModelOptions& options) {
  RequireServedOptions(engine, options, "IDENTIFY", "RHS RH1 PDS ALG=B SUB FOO SOU");
  engine.out().WriteResultsPageHeader();
  const EstimationSample sample = GatherDescribed(engine, options);
  for (const Series& x : sample.x) {
    // Computed once for both outputs, so any warning about gaps or partials is given once per
    // variable.
    const Correlogram correlogram = CorrelogramOf(engine, options, x, sample.rows);
    Print(engine, correlogram);
    SendLinePlot(engine, options, PlotOf(correlogram));
  }
}

void RunSpectralCommand(Engine& engine, const ModelOptions& options) {
  constexpr size_t kMostIntervals = 1000;
  // Indexed by the value of the window option. The first two entries share a name, in line with
  // LagWeight, which treats both as Bartlett.
  constexpr std::string_view kWindowNames[] = {"Bartlett", "Bartlett", "Tukey", "Parzen"};
  RequireServedOptions(engine, options, "SPECTRAL",
                       "RHS RH1 PDS TRU LIS WINDOW=B WINDOW=T WINDOW=P SUB FOO SOU VAX YAX");
  const DescriptiveOptions& asked = *options.descriptive;
  engine.out().WriteResultsPageHeader();
  const EstimationSample sample = GatherDescribed(engine, options);
  for (const Series& x : sample.x) {
    const Vector centred = CentredSeries(engine, x, sample.rows);
    const size_t n = centred.size();
    // Truncation shortens the default: for 100 observations it gives 20 lags, against 99 without
    // it. A ;Pds value overrides either.
    const size_t lags = LagCount(engine, options, n, asked.truncated ? 2 * std::sqrt(n) : n);
    // 100 observations give 50 intervals and so 51 points; from 2000 observations on there are
    // 1001. A series that varies has two or more observations, so n / 2 is not 0.
    const Matrix spectrum = Spectrum(Autocovariances(engine, centred, lags), asked.window,
                                     std::min(n / 2, kMostIntervals));
    const std::string title = "Spectral Density of " + x.name();
    const std::string method = std::string(kWindowNames[static_cast<size_t>(asked.window)]) +
                               " window, " + std::to_string(lags) + " lags";
    PrintSpectrum(engine, spectrum, options.predictions.list, title + ": " + method);
    StoreFigures(engine, "SPECTRUM", spectrum);
    SendLinePlot(engine, options,
                 {.title = title,
                  .subtitle = method,
                  .x_axis = {"Frequency (radians)", {{0, pi}}},
                  .y_axis = {"Spectral density"},
                  .series = {{x.name(), spectrum.column(0), spectrum.column(1)}}});
  }
}

}  // namespace rorode
