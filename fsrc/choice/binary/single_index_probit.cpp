// P(y = 1) = F(x'b), for a binary outcome or a proportion.

#include "choice/binary/probit_forms.h"
#include "choice/binary/specification_tests.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/choice_options.h"
#include "criteria/index_likelihood.h"
#include "criteria/likelihood_sums.h"
#include "estimation/gather_sample.h"
#include "estimation/maximum_likelihood.h"
#include "estimation/results/partial_effects.h"
#include "format/format.h"
#include "likelihoods/binary/binary_densities.h"

namespace rorode {
namespace {

void AddRandomEffectsNotes(std::vector<std::string>& notes, const ChiSquaredTest& test) {
  notes.push_back("------ LM test for Random Effects -----");
  notes.push_back(
      format::Text("('ChiSqd.[1]',F9.3,'    P value',F9.5)", test.statistic, test.p_value()));
}

}  // namespace

// The link is fixed to the normal for the Mills ratio, so callers must first make sure that the
// fit is a probit of a binary outcome, as EstimateSingleIndexProbit does with holds.
void HoldProbitEquation(Engine& engine, const ModelOptions& options, const EstimationSample& sample,
                        const Fit& fit) {
  HoldEquation(engine, {.dependent = options.variables.lhs.front(),
                        .regressors = options.variables.rhs,
                        .coefficients = fit.estimates,
                        .covariance = fit.covariance,
                        .regressor_means = sample.Means(sample.x),
                        .rows = sample.rows});
  if (const std::optional<VariableId> mills = options.selection.mills_ratio) {
    // For a probit the generalized residual is the inverse Mills ratio: phi/Phi where y is 1 and
    // -phi/(1 - Phi) where y is 0. At an index of zero these are 0.798 and -0.798.
    const IndexLikelihood probit(sample, BinaryDensity(sample.y(), sample.x, LinkCdf::Normal));
    StoreSeries(engine, sample, *mills, GeneralizedResidualsAt(probit, fit.estimates));
  }
}

// Checks the outcome, fits by maximum likelihood, and gathers notes, tests and predictions into
// one report. A step of a larger estimation shows and keeps that report and returns early, without
// partial effects or the table of predictions. Both ways return the fit with the LM test, which is
// empty when it was not run or its matrix was singular.
PooledProbit EstimateSingleIndexProbit(Engine& engine, const ModelOptions& options,
                                       FitRequest request, const EstimationSample& sample,
                                       bool is_step) {
  const ProbitLink& link = LinkOf(options);
  const TermList& rhs = options.variables.rhs;
  const BinaryOutcome outcome = CheckBinaryOutcome(engine, sample);
  // Needs the check above, since the start values depend on whether the outcome has proportions.
  const Vector start = BinaryStartValues(engine, options, sample, outcome.has_proportions);
  WarnOfSeparation(engine, sample, outcome.exactly_binary);

  const IndexLikelihood likelihood(sample, BinaryDensity(sample.y(), sample.x, link.cdf));
  // The request is taken by value, so this setting does not reach the caller's copy.
  request.covariance.tolerates_singular = true;
  const Fit fit = FitByMaximumLikelihood(engine, request, sample, likelihood, start);
  RequireOverlap(engine, fit);
  const ModelRecord record{
      .kind = link.stored_kind, .index = rhs, .outcome = options.variables.lhs.front()};
  const Predictions predictions = BinaryChoicePredictions(record, sample.x);
  const BinaryModel model{std::string(link.name), std::string(link.plot_name), rhs,
                          predictions.mean(), fit};

  const bool fractional = outcome.has_proportions;
  const bool is_binary_probit = link.is_normal() && !fractional;
  // Holding needs a normal link and an outcome without proportions. Otherwise the request draws a
  // warning and estimation goes on.
  const bool holds = options.selection.hold && is_binary_probit;
  if (options.selection.hold && !holds) WarnNotApplied(engine, ";Hold");
  ModelSummary summary{.title = link.is_normal() && fractional ? "Probit Model for Fractional Data"
                                                               : std::string(link.title),
                       .restricted = outcome.constant_only,
                       .lacks_constant = !HasConstant(rhs),
                       .is_preliminary = is_step};
  if (holds) summary.notes.push_back("Results retained for SELECTION model.");
  AddSandwichNotes(summary.notes, options, fit);
  if (options.choice->hosmer_lemeshow && link.is_normal()) {
    AddHosmerLemeshowNotes(summary.notes, sample.y(), model.Probabilities());
  }
  std::optional<ChiSquaredTest> lm_test;
  // With one row in each group, a random effect could not be told apart from the row's own error.
  if (is_binary_probit && sample.groups.largest_size() > 1) {
    lm_test = RandomEffectsLmTest(sample, link.cdf, fit.estimates);
  }
  if (lm_test) AddRandomEffectsNotes(summary.notes, *lm_test);

  ModelReport report = LikelihoodReport(engine, options, sample, fit, summary);
  report.short_name = link.name;
  report.table.layout = {Coefficients(kIndexHeading, sample.x, "B", BlockRole::Index)};
  report.fitted = FittedModel{.record = record, .predictions = predictions};
  // Left out, rather than stored as zero, when there is no test.
  if (lm_test) report.scalars.others.push_back({"LMSTAT", lm_test->statistic});
  if (is_step) {
    ShowAndKeepStep(engine, options, report);
    // A step returns before the code below, so it has to hold its equation here.
    if (holds) HoldProbitEquation(engine, options, sample, fit);
    return {fit, lm_test};
  }
  ReportAndStore(engine, options, report);

  if (holds) HoldProbitEquation(engine, options, sample, fit);
  ReportPartialEffects(engine, options, sample, model.probability, fit,
                       {.model_name = "Probit", .averages = link.is_normal()});
  ReportBinaryPredictions(engine, options, sample, model, fractional);
  return {fit, lm_test};
}

}  // namespace rorode
