// SWITCH: y is the minimum or the maximum of two regressions, as in a market out of equilibrium.

#include <cmath>
#include <memory>

#include "common/model_options.h"
#include "common/options/limited_options.h"
#include "count_survival/limited/starting_regression.h"
#include "count_survival/selection/select.h"
#include "count_survival/selection/selection_forms.h"
#include "criteria/index_likelihood.h"
#include "estimation/bounded_parameters.h"
#include "estimation/gather_sample.h"
#include "estimation/model_setup.h"
#include "estimation/optimize.h"
#include "estimation/results/model_report.h"
#include "estimation/results/predictions.h"
#include "likelihoods/selection/switching_density.h"
#include "numerics/linear_algebra.h"
#include "numerics/probability/normal.h"

namespace rorode {
namespace {

// Of b1, b0, rho (0 if the errors are not correlated), sigma1 and sigma0.
void ListSwitchingPredictions(Engine& engine, const ModelOptions& options, VectorView b, double rho,
                              double s1, double s0) {
  const VariableOptions& variables = options.variables;
  const LimitedOptions& limited = *options.limited;
  const size_t k1 = variables.rhs.size();
  const size_t k0 = variables.rh2.size();
  const auto predict = [&](const ListedObservation& observation) {
    const double one = Dot(b.first(k1), observation.x.first(k1));
    const double zero = Dot(b.subspan(k1, k0), observation.x.subspan(k1, k0));
    const double share = limited.separation
                             ? observation.x.back()
                             : RegimeOneProbability(one, zero, rho, s1, s0, limited.maximum);
    return Prediction{share * one + (1 - share) * zero, one, zero};
  };
  ListPredictedValues(engine, options,
                      {.dependent = variables.lhs.front(),
                       .inputs = Joined(Joined(variables.rhs, variables.rh2),
                                        {limited.separation.value_or(VariableId::One)}),
                       .predict = predict,
                       .last_headings = "  x(1)b(1)   x(2)b(2)"});
}

ModelSummary Summarize(const Series& y, const SwitchingRule& rule) {
  ModelSummary summary{.title = "Switching Regressions"};
  if (!rule.separation.empty()) {
    summary.notes.push_back("Sample separation variable is " + rule.separation.name());
  }
  summary.notes.push_back(format::Text("(A8,' = the ',A7,' of y*_1 and y*_0')", y.name(),
                                       rule.maximum ? "maximum" : "minimum"));
  return summary;
}

// Where the parameters stand: b1, b0, perhaps rho, then the two standard deviations.
struct SwitchingLayout {
  size_t k = 0;       // b1 and b0
  size_t sigma1 = 0;  // after rho, if there is one
};

struct SwitchingStart {
  Vector start;
  LeastSquaresFit zero;  // whose moments of y the model keeps
};

// Each regime's least squares, and their standard errors as the deviations.
SwitchingStart StartFromRegressions(Engine& engine, const ModelOptions& options,
                                    const EstimationSample& sample, SwitchingLayout layout) {
  const auto regress = [&](const SeriesList& x, const std::string& regime) {
    return FitStartingRegression(engine, options, sample.WithEquation(sample.y(), x),
                                 "Switching Regressions",
                                 {"Ordinary Least Squares Estimates of Equation " + regime});
  };
  const LeastSquaresFit one = regress(sample.x, "1");
  LeastSquaresFit zero = regress(sample.z, "0");
  Vector start = Concatenate(one.coefficients, zero.coefficients);
  start.resize(layout.sigma1);
  start.insert(start.end(), {std::sqrt(one.variance), std::sqrt(zero.variance)});
  return {std::move(start), std::move(zero)};
}

ModelReport DescribeSwitching(Engine& engine, const ModelOptions& options,
                              const EstimationSample& sample, const SwitchingRule& rule,
                              const Fit& fit, SwitchingLayout layout, const LeastSquaresFit& zero) {
  const size_t k = layout.k;
  ModelReport report = LikelihoodReport(engine, options, sample, fit, Summarize(sample.y(), rule));
  report.short_name = "Switchng";
  report.table.layout.blocks = {Coefficients("RHS for Regime 1", sample.x, "B1"),
                                Coefficients("RHS for Regime 2", sample.z, "B0")};
  if (rule.correlated) report.table.layout.blocks.push_back({"", {{"Rho", "R10"}}});
  report.table.layout.blocks.push_back({"", {{"Sigma(1)", "SIGMA1"}, {"Sigma(0)", "SIGMA0"}}});
  if (!options.parameters.keep_all) report.parameters_in_b = k;
  report.scalars.rho = rule.correlated ? fit.estimates[k] : 0;
  report.scalars.sy = zero.y_standard_deviation;
  report.scalars.ybar = zero.y_mean;
  report.scalars.kreg = k;
  report.scalars.lmda = {"SIGMA1", fit.estimates[layout.sigma1]};
  report.scalars.theta = {"SIGMA0", fit.estimates[layout.sigma1 + 1]};
  // The ancillary values say whether y is the larger and whether the errors are correlated.
  report.fitted = FittedModel{
      .record = {.kind = PredictionKind::SwitchingRegression,
                 .index = options.variables.rhs,
                 .second_index = options.variables.rh2,
                 .outcome = options.variables.lhs.front(),
                 .second_outcome = options.limited->separation.value_or(VariableId::One),
                 .ancillary = {rule.maximum ? 1.0 : 0.0, rule.correlated ? 1.0 : 0.0}}};
  return report;
}

}  // namespace

Predictions SwitchingPredictions(const ModelRecord& record, const SeriesList& inputs) {
  const Vector& kept = record.ancillary;
  if (record.kind != PredictionKind::SwitchingRegression || kept.size() != 2) return {};
  RecordSeries series = SplitInputs(record, inputs);
  if (series.outcomes.size() != record.observed_outcomes().size()) return {};
  SwitchingRule rule{.maximum = kept[0] == 1, .correlated = kept[1] == 1};
  if (!series.outcomes.empty()) rule.separation = std::move(series.outcomes.front());
  const auto density = std::make_shared<SwitchingDensity>(Series(), std::move(series.index),
                                                          std::move(series.second_index), rule);
  IndexPrediction weighted{density->indexes(),
                           [density](DensityPoint& at) { return density->WeightedRegimes(at); }};
  return {{{"E[y]", MeanOf(density)}, {"Predicted Y", std::move(weighted)}}};
}

void EstimateSwitchingRegression(Engine& engine, const ModelOptions& options) {
  FailingBeforeResultsWith(engine, ExitStatus::BadStartValues, [&] {
    const EstimationSample sample = GatherSample(engine, options);
    const std::optional<VariableId> separation = options.limited->separation;
    const SwitchingRule rule{
        options.limited->maximum, options.heterogeneity.correlated,
        separation ? GatherSeries(engine, sample, Term(*separation)) : Series()};
    const size_t k = sample.x.size() + sample.z.size();
    const SwitchingLayout layout{k, rule.correlated ? k + 1 : k};
    CheckModelSize(engine, layout.sigma1 + 2);

    const SwitchingStart start = StartFromRegressions(engine, options, sample, layout);
    BoundedParameters bounded{.scales = {layout.sigma1, layout.sigma1 + 1}};
    if (rule.correlated) bounded.correlations = {k};
    const IndexLikelihood likelihood(sample,
                                     SwitchingDensity(sample.y(), sample.x, sample.z, rule));
    const Fit fit =
        FitWithinBounds(engine, FitRequest::From(options), sample, likelihood,
                        ParseParameterRestrictions(engine, options, start.start), bounded);

    ReportAndStore(engine, options,
                   DescribeSwitching(engine, options, sample, rule, fit, layout, start.zero));
    ListSwitchingPredictions(engine, options, fit.estimates, rule.correlated ? fit.estimates[k] : 0,
                             fit.estimates[layout.sigma1], fit.estimates[layout.sigma1 + 1]);
  });
}

}  // namespace rorode
