// BTOBIT and NTOBIT: two tobits with correlated errors.

#include <algorithm>
#include <cmath>

#include "common/messages.h"
#include "common/model_options.h"
#include "count_survival/limited/limited_dependent.h"
#include "criteria/index_likelihood.h"
#include "estimation/bounded_parameters.h"
#include "estimation/gather_sample.h"
#include "estimation/model_setup.h"
#include "estimation/optimize.h"
#include "estimation/results/model_report.h"
#include "estimation/starting_regression.h"
#include "format/fitted_numbers.h"
#include "likelihoods/limited/two_equation_tobits.h"
#include "linear/start_values.h"
#include "numerics/linear_algebra.h"

namespace rorode {
namespace {

using Kind = BivariateTobitDensity::Kind;

// The words in which the two models' output differs; the estimation itself tells them apart by
// Kind.
struct ModelTexts {
  std::string_view title;
  std::string_view equation;
  std::string_view label;
};

constexpr ModelTexts kBivariate{"Bivariate", "equation", "BivTobit"};
constexpr ModelTexts kNested{"Nested", "stage", "NstTobit"};

// The second stage of the nested model need not be recorded where the first is at its limit.
EstimationSample CompleteObservations(Engine& engine, const EstimationSample& sample, Kind kind) {
  if (kind == Kind::Bivariate) return sample;
  const SeriesList first = Joined({sample.y()}, sample.x);
  const SeriesList both = Joined(Joined(first, {sample.lhs[1]}), sample.z);
  // Each row is checked against its own list: with the first variable at the limit only y1 and x
  // must be present, above it y2 and z as well. The return type is spelled out so that the lambda
  // hands back a reference instead of copying a list for each row.
  return WithoutMissingIn(engine, sample, [&](size_t i) -> const SeriesList& {
    return sample.y()[i] > BivariateTobitDensity::kLimit ? both : first;
  });
}

// The two equations' coefficients, the two standard deviations and the correlation.
ParameterLayout LayoutOf(const EstimationSample& sample) {
  const std::string heading = "          Disturbance Variances and Correlation";
  // The order here is the order of the parameter vector. Each disturbance parameter has a block
  // and role of its own so that its position can be looked up; the empty headings leave all three
  // under the first one's heading.
  return {
      Coefficients("Equation (RHS) for " + sample.lhs[0].name(), sample.x, "B1", BlockRole::Index),
      Coefficients("Equation (RHS) for " + sample.lhs[1].name(), sample.z, "B2",
                   BlockRole::SecondIndex),
      {heading, {{"Sigma(1)", "SIGMA1"}}, BlockRole::Scale},
      {"", {{"Sigma(2)", "SIGMA2"}}, BlockRole::SecondScale},
      {"", {{"RHO(1,2)", "R12"}}, BlockRole::Correlation}};
}

RestrictedStart StartValues(Engine& engine, const ModelOptions& options,
                            const EstimationSample& sample, const ModelTexts& texts,
                            const ParameterLayout& layout) {
  const std::string title =
      format::Text("('OLS starting values for ',A10,'Tobit Model')", texts.title);
  const LeastSquaresFit first = FitStartingRegression(engine, options, sample, title);
  // In the nested model the sample may still hold rows where y2 or z is missing, which the
  // likelihood can use but a regression cannot. They are left out for this regression only.
  const LeastSquaresFit second = FitStartingRegression(
      engine, options, WithoutMissing(engine, sample.WithEquation(sample.lhs[1], sample.z)), title);
  const size_t sigma1 = layout.range(BlockRole::Scale).first;
  const size_t sigma2 = layout.range(BlockRole::SecondScale).first;
  const size_t rho = layout.range(BlockRole::Correlation).first;
  Vector values(layout.size());
  std::ranges::copy(first.coefficients, values.begin() + layout.range(BlockRole::Index).first);
  std::ranges::copy(second.coefficients,
                    values.begin() + layout.range(BlockRole::SecondIndex).first);
  values[sigma1] = std::sqrt(first.variance);
  values[sigma2] = std::sqrt(second.variance);
  // A zero correlation starts the search from two unrelated equations, which is what the separate
  // regressions describe.
  values[rho] = 0;
  // The regression values are the defaults from which the user's starts and restrictions are read,
  // so the vector must be complete by now.
  RestrictedStart start = ParseParameterRestrictions(engine, options, values);

  // The standard deviations start from the regressions whatever ;Start says.
  start.values[sigma1] = values[sigma1];
  start.values[sigma2] = values[sigma2];
  // A start at exactly 1 or -1 would make 1 - rho^2 zero, by which a bivariate normal density
  // divides. At 0.9999 it is still about 0.0002.
  start.values[rho] = std::clamp(start.values[rho], -0.9999, 0.9999);
  return start;
}

ModelSummary Summarize(const EstimationSample& sample, const ModelTexts& texts) {
  ModelSummary summary{
      .title = format::Text("('Maximum likelihood ests.: ',A10,'Tobit')", texts.title),
      .sample = SampleSummary::Of(sample)};
  summary.sample.dependent = format::Text("(A3,':',A3)", sample.y().name(), sample.lhs[1].name());
  for (size_t m = 0; m < 2; ++m) {
    summary.notes.push_back(format::Text("(A6,1X,A9,'LHS variable: Y',I1,' = ',A8)",
                                         m == 0 ? "First" : "Second", texts.equation, m + 1,
                                         sample.lhs[m].name()));
  }
  for (const Series& y : sample.lhs) {
    // The indicator is 1 where y is above zero, so its sum counts the nonlimit observations: with
    // unit weights, values 0, 2, 0, 5 give 2.
    summary.notes.push_back(
        format::Text("('Nonlimit observations: ',A8,'--',A8)", y.name(),
                     format::FormatToFit(sample.Sum(IndicatorAbove(y, 0)), 8, 1)));
  }
  return summary;
}

}  // namespace

void EstimateBivariateTobit(Engine& engine, const ModelOptions& options) {
  FailingBeforeResultsWith(engine, ExitStatus::BadStartValues, [&] {
    // This check comes first because everything below reads the second left-hand variable without
    // asking whether it exists.
    if (options.variables.lhs.size() != 2) Fail(engine, Message::NestedTobitNeedsTwoLhs);
    const Kind kind = options.code == ModelCode::NestedTobit ? Kind::Nested : Kind::Bivariate;
    const ModelTexts& texts = kind == Kind::Nested ? kNested : kBivariate;
    // Rows are dropped before anything else is built, so that the layout, starting values,
    // likelihood and report all use the same sample.
    const EstimationSample sample =
        CompleteObservations(engine, GatherSample(engine, options), kind);
    const ParameterLayout layout = LayoutOf(sample);
    const size_t sigma1 = layout.range(BlockRole::Scale).first;
    const size_t sigma2 = layout.range(BlockRole::SecondScale).first;
    const size_t rho = layout.range(BlockRole::Correlation).first;
    CheckModelSize(engine, layout.size());

    const Series& y1 = sample.lhs[0];
    const Series& y2 = sample.lhs[1];
    const IndexLikelihood likelihood(sample,
                                     BivariateTobitDensity(kind, y1, sample.x, y2, sample.z));
    // The search is told which positions are standard deviations and which is a correlation, so
    // that it can keep them in their ranges. The indices must come from the same layout as the
    // starting values.
    const Fit fit = FitWithinBounds(engine, FitRequest::From(options), sample, likelihood,
                                    StartValues(engine, options, sample, texts, layout),
                                    {.scales = {sigma1, sigma2}, .correlations = {rho}});

    ModelReport report = LikelihoodReport(engine, options, sample, fit, Summarize(sample, texts));
    report.short_name = texts.label;
    report.table.layout = layout;
    // Unless all parameters are to be kept, b ends with the second equation's slopes. With 3
    // regressors in x and 2 in z, it holds 5 of the 8 parameters.
    if (!options.parameters.keep_all)
      report.parameters_in_b = layout.range(BlockRole::SecondIndex).end();
    // The disturbance parameters are stored as scalars whether or not b includes them. The two
    // standard deviations use the lmda and theta slots under their own names.
    report.scalars.rho = fit.estimates[rho];
    report.scalars.lmda = {"SIGMA1", fit.estimates[sigma1]};
    report.scalars.theta = {"SIGMA2", fit.estimates[sigma2]};
    ReportAndStore(engine, options, report);
  });
}

}  // namespace rorode
