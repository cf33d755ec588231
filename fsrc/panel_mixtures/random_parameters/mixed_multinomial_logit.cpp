/*
 * Fits a multinomial logit whose outcome constants are independent normal effects of each group,
 * starting from the matrix B of an earlier fit. The specification is first checked to have random
 * constants and nothing else. Two orders of the parameters are then in play: the density's,
 * outcome by outcome with the spreads last, and the users', with slopes, means and spreads. The
 * pooled fit works in the first, the mixture and its report in the second, and `places` carries
 * values between them.
 */
#include "panel_mixtures/random_parameters/mixed_multinomial_logit.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "choice/logit/logit_forms.h"
#include "common/engine.h"
#include "common/matrix_table.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/output.h"
#include "criteria/index_likelihood.h"
#include "estimation/draw_rules.h"
#include "estimation/estimate_mixture.h"
#include "estimation/model_setup.h"
#include "estimation/optimize.h"
#include "estimation/results/partial_effects.h"
#include "format/format.h"
#include "likelihoods/logit/logit_densities.h"
#include "panel_mixtures/random_parameters/fit_report.h"

namespace rorode {
namespace {

constexpr double kLeastSpread = 0.1;
// Beyond ten outcomes the labels number them with two digits.
constexpr size_t kMostOutcomesOfOneDigit = 10;

// Both forms give eight characters for a name of five. The choice rests on the number of outcomes,
// not on this one, so one table never mixes them: outcome 2 of 4 is alpha(2), and outcome 2 of 12
// is alpha_02.
std::string OutcomeLabel(std::string_view name, size_t outcome, size_t outcomes) {
  return outcomes > kMostOutcomesOfOneDigit ? format::Text("(a5,1h_,i2.2)", name, outcome)
                                            : format::Text("(a5,1h(,i1,1h))", name, outcome);
}

}  // namespace

// `x` is the same for all outcomes, and `outcomes` counts the base outcome 0, whose coefficients
// are fixed at zero. It must be at least 2, or the unsigned `blocks` wraps or is empty.
void EstimateMixedMultinomialLogit(Engine& engine, const ModelOptions& options,
                                   const RandomParameterSpecification& specification,
                                   const EstimationSample& sample, size_t outcomes,
                                   size_t skipped) {
  const SeriesList& x = sample.x;
  const size_t k = x.size();
  const size_t blocks = outcomes - 1;
  const auto one = std::ranges::find(x, std::string("ONE"), &Series::name);
  if (one == x.end()) {
    Fail(engine, Message::MixtureNoEarlierEstimates,
         "LOGIT/RPM must contain ONE on the RHS. This does not.");
  }
  const size_t constant = static_cast<size_t>(one - x.begin());
  // The random parameters are the constants of the outcomes.
  for (const RandomParameter& parameter : specification.random) {
    // A constant with a held mean, or a spread held at zero or tied to the mean, is refused as
    // well, since the layout built below gives each outcome a free mean and a free spread.
    if (parameter.regressor != constant || parameter.distribution != RandomDistribution::Normal ||
        parameter.mean_held || parameter.spread_held_at_zero || parameter.spread_tied_to_mean) {
      FailNotAvailable(engine, "A multinomial LOGIT with random parameters other than ONE(n)",
                       ExitStatus::BadStartValues);
    }
  }
  if (specification.correlated || specification.autocorrelated ||
      !specification.mean_shifters.empty() || !specification.spread_shifters.empty() ||
      !specification.effects.empty()) {
    FailNotAvailable(engine, "A multinomial LOGIT with random parameters in this form",
                     ExitStatus::BadStartValues);
  }
  const Matrix* earlier = engine.matrices().GetNamedMatrix("B");
  // B must have a coefficient of every variable for each outcome but the base: with 4 outcomes and
  // 5 variables, 3 * 5 = 15 elements. A missing matrix is tested first, so the size is never read
  // through a null pointer.
  if (!earlier || earlier->size() != blocks * k) {
    Fail(engine, Message::MixtureNoEarlierEstimates,
         "Expected to find B matrix from previous LOGIT model.");
  }
  // Their predictions are those of PARTIALS and SIMULATE.
  const PredictionOptions& asked = options.predictions;
  // These requests do not stop the command: each gives a warning and the estimation goes on.
  if (asked.fitted) WarnNotApplied(engine, ";Keep");
  if (asked.residuals) WarnNotApplied(engine, ";Res");
  if (asked.probabilities) WarnNotApplied(engine, ";Prob");
  if (asked.list) WarnNotApplied(engine, ";List");
  if (WantsPartialEffects(engine, options)) WarnNotApplied(engine, ";Margin");

  const auto density = std::make_shared<const MultinomialLogitDensity>(
      ObservedOutcomes::Codes(sample.y(), outcomes), x);
  DrawPlan plan = DrawPlanInForce(engine, options);
  plan.draws = std::max<size_t>(plan.draws, 1);
  Mixing mixing;
  // Each outcome's constant has its own dimension of the draws, so the effects are independent
  // across outcomes.
  for (size_t j = 0; j < blocks; ++j) {
    plan.terms.push_back({});
    mixing.coefficients.push_back({.index = j, .regressor = constant, .dimension = j});
  }
  // The users' order: the slopes of each outcome, the means of the constants, their spreads.
  std::vector<size_t> users;
  // users[p] is the density's place of the users' parameter p. With 3 outcomes and 3 variables,
  // ONE last, the density has coefficients 0 to 5 and spreads 6 and 7, and `users` becomes 0, 1,
  // 3, 4, 2, 5, 6, 7.
  for (size_t j = 0; j < blocks; ++j) {
    for (size_t r = 0; r < k; ++r) {
      if (r != constant) users.push_back(j * k + r);
    }
  }
  for (size_t j = 0; j < blocks; ++j) users.push_back(j * k + constant);
  for (size_t j = 0; j < blocks; ++j) users.push_back(blocks * k + j);
  std::vector<size_t> places(users.size());
  // The inverse of `users`, from the density's place to the users'. In that example places[2] = 4:
  // the constant of the first outcome follows the four slopes.
  for (size_t p = 0; p < users.size(); ++p) places[users[p]] = p;
  std::vector<size_t> spreads;
  for (size_t j = 0; j < blocks; ++j) spreads.push_back(places[blocks * k + j]);

  const FitRequest request = FitRequest::From(options);
  EstimateMixture(
      engine, request, sample,
      {.pooled =
           [&] {
             CheckModelSize(engine, users.size());
             // B is taken in the density's order, so it needs no rearranging here.
             Vector start = ToVector(earlier->elements());
             return FitByMaximumLikelihood(engine, request.OnTheWay(), sample,
                                           IndexLikelihood(sample, density), std::move(start));
           },
       .mixture =
           [&](const Fit&) {
             const auto mixed = std::make_shared<const MixedLikelihood>(
                 sample, density, Draws::Make(plan, sample.groups.size()), mixing);
             // The mixed likelihood itself stays in the density's order. The wrapper lets the
             // search, the restrictions and the estimates use the users' order, in which `spreads`
             // is given too.
             return MixedModel{std::make_shared<const ReorderedLikelihood>(mixed, places), spreads};
           },
       .start =
           [&](const Fit& pooled) {
             // The pooled estimates move to the users' order and the spreads, which the pooled
             // model lacks, stay at 0. The restrictions are read after this, so they apply to
             // parameters counted in the users' order.
             Vector start(users.size(), 0.0);
             for (size_t p = 0; p < blocks * k; ++p) start[places[p]] = pooled.estimates[p];
             return ParseParameterRestrictions(engine, options, start);
           },
       .least_spread = kLeastSpread,
       .spreads_have_a_free_sign = false,
       .information = Curvature::Hessian,
       .report =
           [&](const MixtureFit& mixture) {
             Fit fit = mixture.fit;
             for (const size_t spread : spreads) {
               if (fit.estimates[spread] < 0) {
                 fit = Reparameterized(std::move(fit), spread, -fit.estimates[spread], -1);
               }
             }
             const ModelKind kind{.family = Family::Binary,
                                  .name = "MltLogit",
                                  .title = "Multinomial logit with random effects"};
             ModelSummary summary{
                 .title = format::Text("(A20,1X,A8,' Model')", "Random Coefficients", kind.name),
                 .restricted = {{mixture.pooled.log_likelihood, mixture.pooled.free_count}},
                 .notes = HeaderNotes(options, kind, sample, skipped, specification, plan, 0)};
             summary.notes.emplace_back("Beta(0)=(0...,0),alpha(0)=0, sigma(0)=0");
             ModelReport report = LikelihoodReport(engine, options, sample, fit, summary);
             const std::string y(sample.y().name());
             for (size_t j = 0; j < blocks; ++j) {
               ParameterBlock block{
                   .heading = format::Text("('Nonrandom Parameters of Characteristics in Prob[',A8,"
                                           "']=',I2.2)",
                                           y, j + 1)};
               for (size_t r = 0; r < k; ++r) {
                 if (r != constant) block.parameters.push_back({x[r].name()});
               }
               // With ONE as the only variable there are no slopes, and no heading is printed
               // without lines below it.
               if (!block.parameters.empty()) report.table.layout.blocks.push_back(block);
             }
             ParameterBlock means{.heading = "Means of Random Effects"};
             ParameterBlock deviations{.heading = "Standard Deviations of Random Effects"};
             Matrix gamma(blocks, blocks);
             Matrix scales(blocks, 1);
             for (size_t j = 0; j < blocks; ++j) {
               means.parameters.push_back({OutcomeLabel("alpha", j + 1, outcomes)});
               deviations.parameters.push_back({OutcomeLabel("sigma", j + 1, outcomes)});
               // Only the diagonal is filled, because correlated constants have been refused.
               // GAMMARPM is thus a diagonal matrix with the same spreads that SDRPM has as a
               // column.
               gamma(j, j) = scales(j, 0) = fit.estimates[spreads[j]];
             }
             // Means and then deviations must follow the slope blocks, as in `users`, or the table
             // would put names beside the wrong estimates.
             report.table.layout.blocks.push_back(std::move(means));
             report.table.layout.blocks.push_back(std::move(deviations));
             report.short_name = std::string(kind.name);
             report.matrices.push_back({"GAMMARPM", gamma});
             report.matrices.push_back({"SDRPM", scales});
             // The coefficients of the outcomes at the means of their constants.
             std::vector<size_t> kept;
             // Predictions need the density's order again, so the coefficients are gathered
             // through `places`, and the covariance by the same list. The spreads are left out.
             for (size_t p = 0; p < blocks * k; ++p) kept.push_back(places[p]);
             FittedModel fitted{.parameters = Gather(fit.estimates, kept),
                                .covariance = SubMatrix(fit.covariance, kept),
                                .record = {.kind = PredictionKind::MultinomialLogit,
                                           .index = options.variables.rhs,
                                           .outcome = options.variables.lhs.back(),
                                           .highest_outcome = blocks}};
             fitted.predictions = MultinomialLogitPredictions(fitted.record, x);
             report.fitted = std::move(fitted);
             ReportAndStore(engine, options, report);
             engine.out().WriteOutputLine("Use the PARTIALS command to obtain partial effects.");
           }});
}

}  // namespace rorode
