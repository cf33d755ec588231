// A tobit with a continuous endogenous regressor, fitted jointly with that regressor's equation.

#include <algorithm>
#include <cmath>

#include "common/model_options.h"
#include "count_survival/limited/limited_forms.h"
#include "count_survival/limited/limited_model.h"
#include "criteria/delta_method.h"
#include "estimation/bounded_parameters.h"
#include "estimation/model_setup.h"
#include "estimation/results/table_numbers.h"
#include "format/format.h"
#include "likelihoods/limited/two_equation_tobits.h"
#include "numerics/linear_algebra.h"

namespace rorode {
namespace {

void AddVarianceNotes(std::vector<std::string>& notes, const EstimationSample& sample,
                      const Fit& fit, double second_variance) {
  const double theta = fit.estimates[fit.estimates.size() - 2];
  const double omega = fit.estimates.back();
  const double first_variance = omega * omega + theta * theta * second_variance;
  const auto add = [&](std::string_view name, double value) {
    notes.push_back(format::Text("(10X,A18,A12)", name, FormatToFit(value, 12, 4)));
  };
  notes.push_back("Tobit fit jointly with model for " + sample.lhs[1].name());
  notes.push_back("Variance estimates:");
  add("Sigma-squared(1) =", first_variance);
  add("Sigma-squared(2) =", second_variance);
  add("Rho              =", theta * std::sqrt(second_variance / first_variance));
  notes.push_back(format::Text("('First',I3,' estimates are tobit for ',A8)", sample.x.size(),
                               sample.y().name()));
}

}  // namespace

void EstimateJointTobit(Engine& engine, const ModelOptions& given, const EstimationSample& sample) {
  ModelOptions options = given;
  // The model is censored at zero from below; a limit at zero only says so.
  const auto at_zero = [](const Limit& limit) { return !limit.variable && limit.value == 0; };
  if (!std::ranges::all_of(options.limits.values, at_zero)) WarnNotApplied(engine, ";Limits");
  DropOption(engine, options.limits.upper, ";Upper");
  options.limits = {};
  const size_t k = sample.x.size();
  const size_t m = sample.z.size();
  CheckModelSize(engine, k + m + 2);
  const LimitedProblem problem = SetUpLimitedProblem(engine, options, sample);
  const LeastSquaresFit second =
      FitLeastSquares(engine, sample.WithEquation(sample.lhs[1], sample.z));
  const Vector start =
      Concatenate(Concatenate(problem.least_squares.coefficients, second.coefficients),
                  {{0.0, std::sqrt(problem.least_squares.variance)}});
  const Fit fit =
      FitWithinBounds(engine, FitRequest::From(options), sample, JointTobitLikelihood(sample),
                      ParseParameterRestrictions(engine, options, start), {.scales = {k + m + 1}});

  // Predictions and effects are those of the tobit where the second equation's error is zero.
  const LimitedModel model{.limits = problem.limits,
                           .fit = Reparameterized(fit, [&](VectorView all) {
                             return Concatenate(all.first(k), all.last(1));
                           })};
  ModelSummary summary{.notes = DescribeLimits(engine, problem)};
  AddVarianceNotes(summary.notes, sample, fit, second.variance);
  ModelReport report = LimitedReport(engine, options, problem, fit, summary);
  report.scalars.s = fit.estimates.back();
  report.table.layout.blocks.push_back(Coefficients("Regression Equation", sample.z, "P"));
  report.table.layout.blocks.push_back(
      {"Variance parameters", {{"s12/s22", "S12_S22"}, {"s[e1:e2]", "S1_2"}}});
  report.third_matrix = {"PI2", Matrix::Column(VectorView(fit.estimates).subspan(k, m))};
  report.fitted = StoredLimitedModel(options, model);
  ReportAndStore(engine, options, report);
  ReportEffectsAndPredictions(engine, options, sample, model);
}

}  // namespace rorode
