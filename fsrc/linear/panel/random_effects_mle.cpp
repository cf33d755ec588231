/*
 * Estimates the random-effects regression by maximizing its likelihood, starting from given
 * coefficients and variance components. The sample is first stripped of weights and of
 * observations that lack a heteroscedasticity variable. The search then runs on the precision
 * 1/s2e and the ratio s2u/s2e, and its estimates are turned back into variances for the notes and
 * the stored scalars. A pooled least squares fit of the same observations supplies the restricted
 * log likelihood and the variance of y.
 */
#include "linear/panel/random_effects_mle.h"

#include <algorithm>
#include <cmath>

#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/output.h"
#include "common/scalar_table.h"
#include "estimation/fit_request.h"
#include "estimation/gather_sample.h"
#include "estimation/least_squares_fit.h"
#include "estimation/maximum_likelihood.h"
#include "estimation/model_setup.h"
#include "likelihoods/linear/panel_regression_likelihood.h"
#include "linear/panel/panel_report.h"

namespace rorode {
namespace {

constexpr size_t kMostIterations = 500;
// A start with Var[u] = 0 would put the ratio on the edge of its range, so the search begins at
// 0.01 or above.
constexpr double kLeastStartRatio = 0.01;

Fit Maximize(const PanelTask& task, const EstimationSample& sample, const Likelihood& likelihood,
             Vector start) {
  // Newton's method from the start of the feasible GLS components, at most 500 iterations, and the
  // inverse Hessian for the covariance, whatever the command says of them.
  FitRequest request = FitRequest::From(task.options);
  request.method = SearchMethod::Newton;
  request.settings.maximum_iterations = kMostIterations;
  request.start = {};
  request.covariance = {};
  // The call that abandons an unconverged search stands inside the try, so a CommandError from it
  // gets its message below like one from the search itself.
  try {
    Fit fit = FitByMaximumLikelihood(task.engine, request, sample, likelihood, std::move(start));
    if (fit.exit == ExitStatus::Converged) return fit;
    AbandonCommand(fit.exit);
  } catch (const CommandError& error) {
    // Only a singular covariance has a message of its own; other failures share the second. The
    // error is then rethrown, so the command still ends with its original status.
    const bool singular = error.status() == ExitStatus::SingularCovariance;
    task.engine.out().WriteOutputLine(singular ? "Could not compute VC for RE/MLE"
                                               : "Could not compute RE/MLE - Error in DFP");
    throw;
  }
}

std::vector<std::string> Notes(const HeterogeneityOptions& lists, size_t groups, double e, double u,
                               double total) {
  ReportLines lines;
  lines.AddLine("(A26,F13.6)", "Variance of e(i,t) = s2e =", e);
  lines.AddLine("(A26,F13.6)", "Variance of u(i  ) = s2u =", u);
  lines.AddLine("(A26,F13.6)", "Corr[v(i,t),v(i,s)]= rts =", u / (u + e));
  lines.AddText("Variance Decomposition Using  Estimates");
  lines.AddText("  Total  Regression    e(i,t)      u(i)");
  // The regression gets what the two components leave. A total of 10 with e = 2 and u = 3 prints
  // 0.5, 0.2 and 0.3. The first share turns negative if e + u exceeds the total.
  lines.AddLine("('1.00000',F12.5,2F10.5)", (total - e - u) / total, e / total, u / total);
  lines.AddText("LR test is vs. null of no random effect");
  lines.AddLine("('Panel contained',I8,' nonempty groups')", groups);
  if (!lists.variance.empty()) lines.AddText("Exponential heteroscedasticity model for eit");
  if (!lists.effect_variance.empty()) lines.AddText("Exponential heteroscedasticity model for ui");
  return lines.lines();
}

}  // namespace

void EstimateRandomEffectsByMl(const PanelTask& task, VectorView b,
                               const VarianceComponents& start) {
  Engine& engine = task.engine;
  const HeterogeneityOptions& lists = task.options.heterogeneity;
  EstimationSample sample = task.panel.sample;
  DropWeights(engine, sample);
  // Here the constant is one of the regressors, if b has one, so that the columns match b one for
  // one.
  sample.x = GatherSeries(engine, sample, TermsFor(task, b));
  sample = WithoutMissing(
      engine, sample, GatherSeries(engine, sample, Joined(lists.variance, lists.effect_variance)));
  // Gathered only after the incomplete observations are gone, so that z and h line up with the
  // rows of the sample that the likelihood uses.
  const SeriesList z = GatherSeries(engine, sample, lists.variance);
  const SeriesList h = GatherSeries(engine, sample, lists.effect_variance);
  const PanelRegressionLikelihood likelihood(sample, z, h);
  CheckModelSize(engine, likelihood.parameter_count());

  // The search holds the variance components as 1 / s2e and s2u / s2e, and so does the table.
  const ParameterLayout layout{
      Coefficients("", sample.x, "B", BlockRole::Index),
      {"Reparameterized Variance Components for ML Search",
       {{"1/s2e", "PRECISN"}, {"s2u/s2e", "RATIO"}},
       BlockRole::Scale},
      Coefficients("Heteroscedasticity in unique term e(i,t)", z, "E", BlockRole::Variance),
      Coefficients("Heteroscedasticity in common term u(t)", h, "U", BlockRole::SecondVariance)};
  // Components of e = 4 and u = 2 start as 1/4 = 0.25 and 2/4 = 0.5; with u = 0 the ratio starts
  // at 0.01. Placing values by role keeps them in step with the layout's order.
  const Fit fit = Maximize(
      task, sample, likelihood,
      PlacedByRole(layout, {{BlockRole::Index, b},
                            {BlockRole::Scale,
                             {{1 / start.e, std::max(start.u / start.e, kLeastStartRatio)}}}}));

  const size_t k = b.size();
  const double n = sample.size();
  const VectorView components = layout.range(BlockRole::Scale).of(fit.estimates);
  // The way back from the search's terms: 0.25 and 0.5 give e = 4 and u = 4 * 0.5 = 2. The ratio
  // needs e first.
  const double e = 1 / components[0];
  const double u = e * components[1];
  // Must use the reduced sample, since a likelihood ratio compares fits of the same observations.
  const LeastSquaresFit pooled = FitLeastSquares(engine, sample);
  // Changes the divisor from n - 1 to n, as in a maximum likelihood variance: 5 with n = 10
  // becomes 4.5.
  const double y_variance = std::pow(pooled.y_standard_deviation, 2) * (n - 1) / n;
  // The restricted model has the k coefficients and one variance, hence k + 1 parameters. If b is
  // no longer than the panel's list of regressors, no constant was added to them.
  ModelReport report =
      LikelihoodReport(engine, task.options, sample, fit,
                       {.title = "Random Effects Linear Regression Model",
                        .restricted = {{NormalLogLikelihood(pooled.sum_of_squares, n), k + 1}},
                        .notes = Notes(lists, sample.groups.size(), e, u, y_variance),
                        .lacks_constant = k == task.panel.sample.x.size()});
  report.table.layout = layout;
  report.fitted = FittedModel{
      .record = {.index = TermsFor(task, b), .outcome = task.options.variables.lhs.front()}};
  report.short_name = "RndmFcts";
  report.scalars.ssqrd = e;
  report.scalars.s = std::sqrt(e);
  report.scalars.ybar = pooled.y_mean;
  report.scalars.sy = pooled.y_standard_deviation;
  report.scalars.lmda = {"SSQRDE", e};
  report.scalars.theta = {"SSQRDU", u};
  report.scalars.others = {
      {"S2E", e}, {"S2U", u}, {"NGROUP", static_cast<double>(sample.groups.size())}};
  ConcludeAndPredict(task, std::move(report));
}

}  // namespace rorode
