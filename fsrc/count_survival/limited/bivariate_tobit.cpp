// BTOBIT and NTOBIT: two tobits with correlated errors.

#include <algorithm>
#include <cmath>

#include "common/messages.h"
#include "common/model_options.h"
#include "count_survival/limited/limited_dependent.h"
#include "count_survival/limited/starting_regression.h"
#include "criteria/index_likelihood.h"
#include "estimation/bounded_parameters.h"
#include "estimation/gather_sample.h"
#include "estimation/model_setup.h"
#include "estimation/optimize.h"
#include "estimation/results/model_report.h"
#include "estimation/results/table_numbers.h"
#include "likelihoods/limited/two_equation_tobits.h"
#include "linear/start_values.h"
#include "numerics/linear_algebra.h"

namespace rorode {
namespace {

using Kind = BivariateTobitDensity::Kind;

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
  return WithoutMissingIn(engine, sample, [&](size_t i) -> const SeriesList& {
    return sample.y()[i] > BivariateTobitDensity::kLimit ? both : first;
  });
}

RestrictedStart StartValues(Engine& engine, const ModelOptions& options,
                            const EstimationSample& sample, const ModelTexts& texts) {
  const std::string title =
      format::Text("('OLS starting values for ',A10,'Tobit Model')", texts.title);
  const LeastSquaresFit first = FitStartingRegression(engine, options, sample, title);
  const LeastSquaresFit second = FitStartingRegression(
      engine, options, WithoutMissing(engine, sample.WithEquation(sample.lhs[1], sample.z)), title);
  const Vector last{std::sqrt(first.variance), std::sqrt(second.variance), 0};
  RestrictedStart start = ParseParameterRestrictions(
      engine, options, Concatenate(Concatenate(first.coefficients, second.coefficients), last));

  // The standard deviations start from the regressions whatever ;Start says.
  const std::span<double> given = std::span(start.values).last(3);
  given[0] = last[0];
  given[1] = last[1];
  given[2] = std::clamp(given[2], -0.9999, 0.9999);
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
    summary.notes.push_back(format::Text("('Nonlimit observations: ',A8,'--',A8)", y.name(),
                                         FormatToFit(sample.Sum(IndicatorAbove(y, 0)), 8, 1)));
  }
  return summary;
}

}  // namespace

void EstimateBivariateTobit(Engine& engine, const ModelOptions& options) {
  FailingBeforeResultsWith(engine, ExitStatus::BadStartValues, [&] {
    if (options.variables.lhs.size() != 2) Fail(engine, Message::NestedTobitNeedsTwoLhs);
    const Kind kind = options.code == ModelCode::NestedTobit ? Kind::Nested : Kind::Bivariate;
    const ModelTexts& texts = kind == Kind::Nested ? kNested : kBivariate;
    const EstimationSample sample =
        CompleteObservations(engine, GatherSample(engine, options), kind);
    const size_t k = sample.x.size() + sample.z.size();
    CheckModelSize(engine, k + 3);

    const Series& y1 = sample.lhs[0];
    const Series& y2 = sample.lhs[1];
    const IndexLikelihood likelihood(sample,
                                     BivariateTobitDensity(kind, y1, sample.x, y2, sample.z));
    const Fit fit = FitWithinBounds(engine, FitRequest::From(options), sample, likelihood,
                                    StartValues(engine, options, sample, texts),
                                    {.scales = {k, k + 1}, .correlations = {k + 2}});

    ModelReport report = LikelihoodReport(engine, options, sample, fit, Summarize(sample, texts));
    report.short_name = texts.label;
    report.table.layout.blocks = {
        Coefficients("Equation (RHS) for " + y1.name(), sample.x, "B1"),
        Coefficients("Equation (RHS) for " + y2.name(), sample.z, "B2"),
        {"          Disturbance Variances and Correlation",
         {{"Sigma(1)", "SIGMA1"}, {"Sigma(2)", "SIGMA2"}, {"RHO(1,2)", "R12"}}}};
    if (!options.parameters.keep_all) report.parameters_in_b = k;
    report.scalars.rho = fit.estimates[k + 2];
    report.scalars.lmda = {"SIGMA1", fit.estimates[k]};
    report.scalars.theta = {"SIGMA2", fit.estimates[k + 1]};
    ReportAndStore(engine, options, report);
  });
}

}  // namespace rorode
