// SWITCH: y is the minimum or the maximum of two regressions, as in a market out of equilibrium.

#include <cmath>
#include <memory>
#include <optional>

#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/limited_options.h"
#include "count_survival/selection/select.h"
#include "count_survival/selection/selection_forms.h"
#include "criteria/index_likelihood.h"
#include "estimation/bounded_parameters.h"
#include "estimation/gather_sample.h"
#include "estimation/model_setup.h"
#include "estimation/optimize.h"
#include "estimation/results/model_report.h"
#include "estimation/results/predictions.h"
#include "estimation/starting_regression.h"
#include "likelihoods/selection/switching_density.h"
#include "numerics/linear_algebra.h"
#include "numerics/probability/normal.h"

namespace rorode {
namespace {

// b1, b0, rho if the errors are correlated, and the two standard deviations.
ParameterLayout LayoutOf(const EstimationSample& sample, const SwitchingRule& rule) {
  // The two lists of coefficients must come first, because DescribeSwitching keeps the leading
  // parameters, up to the end of the second list, as B. With 3 and 2 regressors and correlated
  // errors, b1 is at 0 to 2, b0 at 3 and 4, rho at 5 and the deviations at 6 and 7.
  ParameterLayout layout{Coefficients("RHS for Regime 1", sample.x, "B1", BlockRole::Index),
                         Coefficients("RHS for Regime 2", sample.z, "B0", BlockRole::SecondIndex)};
  if (rule.correlated) layout.blocks.push_back({"", {{"Rho", "R10"}}, BlockRole::Correlation});
  layout.blocks.push_back({"", {{"Sigma(1)", "SIGMA1"}, {"Sigma(0)", "SIGMA0"}}, BlockRole::Scale});
  return layout;
}

struct SwitchingEstimates {
  VectorView b1;
  VectorView b0;
  double rho = 0;  // if the errors are not correlated
  double sigma1 = 0;
  double sigma0 = 0;
};

// Finds each part by its role, so that callers need not know whether rho is among the parameters.
// The views of b1 and b0 look into the estimates, which must outlive the result.
SwitchingEstimates EstimatesOf(const ParameterLayout& layout, VectorView estimates) {
  const VectorView sigmas = layout.range(BlockRole::Scale).of(estimates);
  const std::optional<ParameterRange> rho = layout.find(BlockRole::Correlation);
  return {.b1 = layout.range(BlockRole::Index).of(estimates),
          .b0 = layout.range(BlockRole::SecondIndex).of(estimates),
          .rho = rho ? estimates[rho->first] : 0,
          .sigma1 = sigmas[0],
          .sigma0 = sigmas[1]};
}

// Lists for each observation the two regressions weighted by the chance of regime 1, with each
// regression beside it.
void ListSwitchingPredictions(Engine& engine, const ModelOptions& options,
                              const SwitchingEstimates& fitted) {
  const VariableOptions& variables = options.variables;
  const LimitedOptions& limited = *options.limited;
  // The inputs are the regressors of regime 1, those of regime 0, and the separation.
  const size_t k1 = fitted.b1.size();
  const size_t k0 = fitted.b0.size();
  // An observed separation serves as the weight itself, so that a value of 1 gives regime 1 alone
  // and 0 gives regime 0 alone. Otherwise the weight is the fitted probability: with a share of
  // 0.25 and regressions of 4 and 8, the prediction is 0.25 * 4 + 0.75 * 8 = 7.
  const auto predict = [&](const ListedObservation& observation) {
    const double one = Dot(fitted.b1, observation.x.first(k1));
    const double zero = Dot(fitted.b0, observation.x.subspan(k1, k0));
    const double share = limited.separation
                             ? observation.x.back()
                             : RegimeOneProbability(one, zero, fitted.rho, fitted.sigma1,
                                                    fitted.sigma0, limited.maximum);
    return Prediction{share * one + (1 - share) * zero, one, zero};
  };
  // The lambda cuts its inputs by position, k1 and then k0 and then the last, so the order joined
  // here must stay the same. Without a separation variable the constant One fills the last place
  // and is not read.
  ListPredictedValues(engine, options,
                      {.dependent = variables.lhs.front(),
                       .inputs = Joined(Joined(variables.rhs, variables.rh2),
                                        {limited.separation.value_or(VariableId::One)}),
                       .predict = predict,
                       .last_headings = "  x(1)b(1)   x(2)b(2)"});
}

ModelSummary Summarize(const Series& y, const SwitchingRule& rule) {
  ModelSummary summary{.title = "Switching Regressions"};
  // An empty series is how the rule says that the regime is not observed.
  if (!rule.separation.empty()) {
    summary.notes.push_back("Sample separation variable is " + rule.separation.name());
  }
  summary.notes.push_back(format::Text("(A8,' = the ',A7,' of y*_1 and y*_0')", y.name(),
                                       rule.maximum ? "maximum" : "minimum"));
  return summary;
}

struct SwitchingStart {
  Vector start;
  LeastSquaresFit zero;  // whose moments of y the model keeps
};

// Each regime's least squares, and their standard errors as the deviations.
SwitchingStart StartFromRegressions(Engine& engine, const ModelOptions& options,
                                    const EstimationSample& sample, const ParameterLayout& layout) {
  // Both regressions use every observation of the sample, even where a separation variable tells
  // the regimes apart. They differ only in their regressors.
  const auto regress = [&](const SeriesList& x, const std::string& regime) {
    return FitStartingRegression(engine, options, sample.WithEquation(sample.y(), x),
                                 "Switching Regressions",
                                 {"Ordinary Least Squares Estimates of Equation " + regime});
  };
  const LeastSquaresFit one = regress(sample.x, "1");
  LeastSquaresFit zero = regress(sample.z, "0");
  // Rho starts at 0.
  Vector start = PlacedByRole(
      layout, {{BlockRole::Index, one.coefficients},
               {BlockRole::SecondIndex, zero.coefficients},
               {BlockRole::Scale, {{std::sqrt(one.variance), std::sqrt(zero.variance)}}}});
  // Only the second regression is kept whole, since DescribeSwitching reads the mean and the
  // standard deviation of y from it. Both regressions have the same y and the same observations,
  // so either would give these.
  return {std::move(start), std::move(zero)};
}

ModelReport DescribeSwitching(Engine& engine, const ModelOptions& options,
                              const EstimationSample& sample, const SwitchingRule& rule,
                              const Fit& fit, const ParameterLayout& layout,
                              const LeastSquaresFit& zero) {
  // B holds the two regressions.
  const size_t k = layout.range(BlockRole::SecondIndex).end();
  const SwitchingEstimates estimates = EstimatesOf(layout, fit.estimates);
  ModelReport report = LikelihoodReport(engine, options, sample, fit, Summarize(sample.y(), rule));
  report.short_name = "Switchng";
  report.table.layout = layout;
  if (!options.parameters.keep_all) report.parameters_in_b = k;
  report.scalars.rho = estimates.rho;
  report.scalars.sy = zero.y_standard_deviation;
  report.scalars.ybar = zero.y_mean;
  report.scalars.lmda = {"SIGMA1", estimates.sigma1};
  report.scalars.theta = {"SIGMA0", estimates.sigma0};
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

// Rebuilds the density from what DescribeSwitching stored, so the order of the two ancillary
// values must agree in both places. A record of another kind, or inputs without the outcomes that
// the record expects, give no predictions.
Predictions SwitchingPredictions(const ModelRecord& record, const SeriesList& inputs) {
  const Vector& kept = record.ancillary;
  if (record.kind != PredictionKind::SwitchingRegression || kept.size() != 2) return {};
  RecordSeries series = SplitInputs(record, inputs);
  if (series.outcomes.size() != record.observed_outcomes().size()) return {};
  SwitchingRule rule{.maximum = kept[0] == 1, .correlated = kept[1] == 1};
  if (!series.outcomes.empty()) rule.separation = std::move(series.outcomes.front());
  // Neither prediction needs y, so the density gets an empty series for it. The density is shared
  // because both predictions go on using it after this function has returned.
  const auto density = std::make_shared<SwitchingDensity>(Series(), std::move(series.index),
                                                          std::move(series.second_index), rule);
  IndexPrediction weighted{density->indexes(),
                           [density](DensityPoint& at) { return density->WeightedRegimes(at); }};
  return {{{"E[y]", MeanOf(density)}, {"Predicted Y", std::move(weighted)}}};
}

// Works on its own copy of the options, because those that do not apply are removed before the
// sample is gathered. The starting regressions, the likelihood and the report all follow the one
// layout made here, so it has to exist before them.
void EstimateSwitchingRegression(Engine& engine, const ModelOptions& given) {
  FailingBeforeResultsWith(engine, ExitStatus::BadStartValues, [&] {
    // Both regressions are of a cross section with constant variances; PARTIALS gives the partial
    // effects of the model.
    ModelOptions options = given;
    DropOption(engine, options.heterogeneity.requested, ";Het");
    DropOption(engine, options.output.partial_effects, ";Margin");
    if (options.Find("PDS")) WarnNotApplied(engine, ";Pds");
    options.panel.periods = {};
    const EstimationSample sample = GatherSample(engine, options);
    const std::optional<VariableId> separation = options.limited->separation;
    // The rule carries the separation as data, gathered for the same observations as the sample,
    // or as an empty series when none was named.
    const SwitchingRule rule{
        options.limited->maximum, options.heterogeneity.correlated,
        separation ? GatherSeries(engine, sample, Term(*separation)) : Series()};
    const ParameterLayout layout = LayoutOf(sample, rule);
    CheckModelSize(engine, layout.size());

    const SwitchingStart start = StartFromRegressions(engine, options, sample, layout);
    // The positions come from the layout because rho, when present, moves the deviations along by
    // one. With 3 and 2 regressors they are at 5 and 6 without rho, and at 6 and 7 with it.
    const ParameterRange scales = layout.range(BlockRole::Scale);
    BoundedParameters bounded;
    for (size_t j = scales.first; j < scales.end(); ++j) bounded.scales.push_back(j);
    if (const auto rho = layout.find(BlockRole::Correlation)) bounded.correlations = {rho->first};
    const IndexLikelihood likelihood(sample,
                                     SwitchingDensity(sample.y(), sample.x, sample.z, rule));
    const FitRequest request = FitRequest::From(options);
    // The least squares values go in along with the request's own starting values and
    // restrictions, and the search then keeps to the bounds marked above.
    const Fit fit =
        FitWithinBounds(engine, request, sample, likelihood,
                        ParseParameterRestrictions(engine, request.start, start.start), bounded);

    ReportAndStore(engine, options,
                   DescribeSwitching(engine, options, sample, rule, fit, layout, start.zero));
    // Uses the same options and estimates as the report, and runs only after the results have been
    // stored.
    ListSwitchingPredictions(engine, options, EstimatesOf(layout, fit.estimates));
  });
}

}  // namespace rorode
