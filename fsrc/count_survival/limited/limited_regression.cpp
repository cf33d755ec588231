// The censored (Tobin, 1958), truncated and grouped regression, with or without a variance
// function.

#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/output.h"
#include "common/run_control.h"
#include "count_survival/limited/limited_forms.h"
#include "count_survival/limited/limited_model.h"
#include "count_survival/limited/tobit_diagnostics.h"
#include "criteria/delta_method.h"
#include "criteria/index_likelihood.h"
#include "estimation/bounded_parameters.h"
#include "estimation/gather_sample.h"
#include "estimation/model_setup.h"
#include "likelihoods/limited/limited_densities.h"
#include "numerics/linear_algebra.h"

namespace rorode {
namespace {

// From (b, sigma) to (b / sigma, 1 / sigma), and back, where sigma stands at `scale`.
Vector OlsenTransform(VectorView parameters, size_t scale) {
  // Its own inverse, so one function serves both directions: b = 2 and sigma = 4 become 0.5 and
  // 0.25, and these turn back into 0.5 / 0.25 = 2 and 1 / 0.25 = 4. The division leaves 1 in the
  // place of sigma, which the next line replaces by the reciprocal.
  Vector other = parameters / parameters[scale];
  other[scale] = 1 / parameters[scale];
  return other;
}

Fit FitLimitedRegression(Engine& engine, const FitRequest& request, const LimitedProblem& problem,
                         const SeriesList& z, const ParameterLayout& layout) {
  const EstimationSample& sample = problem.sample;
  // Restrictions are read against b and sigma as the user knows them, so this has to happen before
  // any change of parameters.
  RestrictedStart start =
      ParseParameterRestrictions(engine, request.start, StartFromLeastSquares(problem, layout));
  const IndexLikelihood natural(sample, LimitedDensity(problem.outcome, sample.x, z));
  const size_t scale = layout.range(BlockRole::Scale).first;
  // A variance function rules out the transformation, which expects a single sigma, so the search
  // runs in the natural parameters with sigma kept within its bounds.
  if (!z.empty())
    return FitWithinBounds(engine, request, sample, natural, start, {.scales = {scale}});
  // Restrictions are linear in b and sigma, but not in Olsen's parameters.
  if (start.is_restricted()) return FitByMaximumLikelihood(engine, request, sample, natural, start);
  // The start can come from the command, and the transformation divides by sigma. The negated test
  // also stops a NaN.
  if (!(start.values[scale] > 0)) Fail(engine, Message::SigmaNonpositive);
  const auto olsen = [scale](VectorView parameters) { return OlsenTransform(parameters, scale); };
  start.values = olsen(start.values);
  const IndexLikelihood concave(sample, OlsenDensity(problem.outcome, sample.x));
  // The search ends in Olsen's parameters. Applying the same transformation to the fit brings the
  // estimates back to b and sigma, with the covariance following by the delta method.
  return Reparameterized(FitByMaximumLikelihood(engine, request, sample, concave, start), olsen);
}

// The model asked for, with the variance function `variance`; or, as a step, a fit that starts
// another and only shows its results.
Fit EstimateLimited(Engine& engine, const ModelOptions& options, const FitRequest& request,
                    const LimitedProblem& problem, const TermList& variance, bool is_step) {
  const EstimationSample& sample = problem.sample;
  const SeriesList z = GatherSeries(engine, sample, variance);
  const ParameterLayout layout = LimitedRegressionLayout(sample, z);
  // Checked before the model is built, since the fit runs inside the initializer that follows.
  CheckModelSize(engine, layout.size());
  const LimitedModel model{problem.outcome.form, problem.limits, variance,
                           FitLimitedRegression(engine, request, problem, z, layout), layout};

  ModelSummary summary{.notes = DescribeLimits(engine, problem), .is_preliminary = is_step};
  // The tests and measures are extra work that only fills the notes, so they are left out when
  // nobody will see them.
  const bool is_shown = !engine.out().is_off() && !engine.run().IsReplicatePass();
  if (model.form == LimitForm::Censored && is_shown) {
    if (z.empty()) AddTobitTests(summary.notes, problem, layout, model.fit.estimates);
    AddTobitFitMeasures(summary.notes, problem, z, layout, model.fit.estimates);
  }
  AddRobustNote(summary.notes, model.fit);
  ModelReport report = LimitedReport(engine, options, problem, model.fit, summary, layout);
  // Must be set before either way of reporting below, as both take the finished report.
  report.fitted = StoredLimitedModel(options, model);
  // A step shows and keeps its results but lists no predictions or partial effects; those belong
  // to the model that was asked for.
  if (is_step) {
    ShowAndKeepStep(engine, options, report);
    return model.fit;
  }
  ReportAndStore(engine, options, report);
  ReportEffectsAndPredictions(engine, options, sample, model);
  return model.fit;
}

}  // namespace

Fit EstimateLimitedRegression(Engine& engine, const ModelOptions& options,
                              const LimitedProblem& problem) {
  return EstimateLimited(engine, options, FitRequest::From(options), problem,
                         VarianceVariables(options), false);
}

// Supplies the starting values of the random effects model. The variance function is left empty,
// so the estimates are b followed by sigma.
Fit FitPooledLimitedRegression(Engine& engine, const ModelOptions& options,
                               const LimitedProblem& problem) {
  return EstimateLimited(engine, options, FitRequest::From(options).OnTheWay(), problem, {}, true);
}

}  // namespace rorode
