// The binary panel model with a normal individual effect, by the quadrature of Butler and Moffitt
// (1982). The search is over theta = sqrt(2) sigma; users see rho = sigma^2 / (1 + sigma^2).

#include <cmath>
#include <memory>
#include <numbers>
#include <optional>

#include "choice/binary/probit_forms.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/choice_options.h"
#include "criteria/mixed_likelihood.h"
#include "estimation/estimate_mixture.h"
#include "estimation/gather_sample.h"
#include "estimation/maximum_likelihood.h"
#include "estimation/model_setup.h"
#include "estimation/optimize.h"
#include "estimation/results/partial_effects.h"
#include "format/format.h"
#include "likelihoods/binary/binary_densities.h"
#include "numerics/linear_algebra.h"

namespace rorode {
namespace {

// The likelihood is the same at theta and -theta, so its slope at 0 is zero and a search begun
// there would not move. The start is therefore small but not 0.
constexpr double kStartTheta = 0.01;
// Below this theta, where rho is under .0000005, the report takes the effect to be absent.
constexpr double kNegligibleTheta = 0.001;

// The inverse of InTermsOfRho: a rho of .5 means sigma^2 = 1 and theta = sqrt(2), about 1.414. At
// 1 the division would be by zero, and a negative rho has no real theta.
double ThetaOfRho(Engine& engine, double rho) {
  if (rho < 0 || rho >= 1) Fail(engine, Message::CorrelationOutOfRange);
  return std::sqrt(2 * rho / (1 - rho));
}

// The coefficients of the probit, and after them the spread of the effect, which users see as rho.
ParameterLayout LayoutOf(const EstimationSample& sample) {
  // The coefficients come first and the spread last; Report relies on this when it writes the
  // pooled covariance from position 0.
  return {Coefficients("", sample.x, "B", BlockRole::Index),
          {"", {{"Rho"}}, BlockRole::Heterogeneity}};
}

// The pooled probit's coefficients and a small spread. The value of ;Start and of ;Rst for the
// spread is rho.
RestrictedStart WorkingStart(Engine& engine, const ModelOptions& options,
                             const ParameterLayout& layout, const Fit& pooled) {
  const size_t spread = layout.range(BlockRole::Heterogeneity).first;
  RestrictedStart start = ParseParameterRestrictions(
      engine, options,
      PlacedByRole(layout, {{BlockRole::Index, pooled.estimates},
                            {BlockRole::Heterogeneity, {{kStartTheta}}}}));
  // A given start holds rho in this place while the search needs theta. The default is already a
  // theta and must not be converted.
  if (start.given) start.values[spread] = ThetaOfRho(engine, start.values[spread]);
  // A restriction that fixes the spread is also stated in rho. It is converted from the rule
  // itself, not from the start above, so neither value is converted twice.
  if (start.is_fixed(spread)) {
    start.Fix(spread, ThetaOfRho(engine, start.rules[spread].fixed_value));
  }
  return start;
}

// Since theta^2 = 2 sigma^2, rho is theta^2 / (theta^2 + 2), and the last argument is its
// derivative, by which the covariance is carried over. At theta = 1.414 rho is .5 and the
// derivative 5.657 / 16, about .354.
Fit InTermsOfRho(const Fit& fit, size_t spread) {
  const double theta = fit.estimates[spread];
  const double scale = theta * theta + 2;
  return Reparameterized(fit, spread, theta * theta / scale, 4 * theta / (scale * scale));
}

void AddTestNotes(std::vector<std::string>& notes, const PooledProbit& pooled, const Fit& fit,
                  size_t spread) {
  // Without the pooled fit's test none of the three is shown.
  if (!pooled.random_effects_test) return;
  const auto add = [&](std::string_view name, double statistic) {
    notes.push_back(format::Text("(A4,' ChiSqd',F9.3,'   P value',F9.5)", name, statistic,
                                 ChiSquaredTest{statistic, 1}.p_value()));
  };
  const double rho = fit.estimates[spread];
  const double variance = fit.covariance(spread, spread);
  notes.push_back("- ChiSqd[1] tests for random effects  -");
  add("LM", pooled.random_effects_test->statistic);
  // Twice the gain in log likelihood over the pooled model, which lacks only the spread.
  add("LR", 2 * (fit.log_likelihood - pooled.fit.log_likelihood));
  // The square of rho over its variance, so `fit` must already be in terms of rho. A variance of
  // 0, as for a rho that is held fixed, gives 0 and no division by zero.
  add("Wald", variance > 0 ? rho * rho / variance : 0);
}

// The fit in terms of rho, with its notes, tests, effects and predictions.
void Report(Engine& engine, const ModelOptions& options, const EstimationSample& panel,
            const EstimationSample& sample, const PooledProbit& pooled, const MixtureFit& mixture) {
  const ProbitLink& link = LinkOf(options);
  const RestrictedStart& start = mixture.start;
  const ParameterLayout layout = LayoutOf(sample);
  const size_t spread = layout.range(BlockRole::Heterogeneity).first;
  Fit fit = mixture.fit;
  ModelSummary summary{.title = std::string(link.random_effects_title),
                       .restricted = {{pooled.fit.log_likelihood, fit.free_count - 1}}};
  // `panel` still has the groups that were dropped for missing data, so the difference in group
  // counts is the number skipped.
  AddPanelNotes(summary.notes, options.panel.periods, sample.groups.size(),
                panel.groups.size() - sample.groups.size());
  // The test is on theta and has to come before the change to rho. A spread that the user fixed is
  // left as it is, however small.
  if (std::abs(fit.estimates[spread]) < kNegligibleTheta && !start.is_fixed(spread)) {
    fit.estimates[spread] = 0;
    // With no effect the coefficients have the covariance of the pooled probit. Under restrictions
    // the covariance of the mixture stays.
    if (!start.is_restricted()) SetBlock(fit.covariance, 0, pooled.fit.covariance);
    summary.notes.push_back("NOTE:Estimate of RHO is < .001.Set to 0");
    summary.notes.push_back("Results unchanged from PROBIT estimates.");
  }
  // From here on the place of the spread holds rho. Had theta been set to 0 above, rho and the
  // derivative would be 0 too.
  fit = InTermsOfRho(fit, spread);
  AddSandwichNotes(summary.notes, options, fit);
  AddTestNotes(summary.notes, pooled, fit, spread);

  const double rho = fit.estimates[spread];
  ModelReport report = LikelihoodReport(engine, options, sample, fit, summary);
  report.short_name = "ProbtREM";
  report.table.layout = layout;
  report.scalars.rho = rho;
  report.scalars.theta = {"VARRHO", fit.covariance(spread, spread)};
  report.statistics = {
      {"Log-L", fit.log_likelihood}, {"LogLNoRE", pooled.fit.log_likelihood}, {"Rho(u,e)", rho}};
  const ModelRecord record{.kind = link.random_effects_kind,
                           .index = options.variables.rhs,
                           .outcome = options.variables.lhs.front()};
  Predictions predictions = BinaryChoicePredictions(record, sample.x);
  // Taken before the predictions are moved into the report on the next line.
  IndexPrediction probability = predictions.mean();
  report.fitted = FittedModel{.record = record, .predictions = std::move(predictions)};
  ReportAndStore(engine, options, report);

  const BinaryModel model{std::string(link.name), std::string(link.plot_name),
                          options.variables.rhs, std::move(probability), fit};
  ReportPartialEffects(engine, options, sample, model.probability, fit, {.model_name = "Probit"});
  // Only the summary looks for proportions.
  ReportBinaryPredictions(engine, options, sample, model,
                          options.output.summary && HasProportions(sample.y()));
}

}  // namespace

void EstimateRandomEffectsProbit(Engine& engine, const ModelOptions& options,
                                 const EstimationSample& panel) {
  const ProbitLink& link = LinkOf(options);
  // Estimation uses the reduced sample, and `panel` is kept only to count the groups left out.
  const EstimationSample sample = WithoutMissing(engine, panel);
  // Given starting values with ;Maxit=0 ask for the panel model at those values, so they do not
  // lead to the tests alone.
  const bool only_tests = options.settings.maximum_iterations == 0 && !options.parameters.start;
  if (!options.heterogeneity.variance.empty()) {
    FailNotAvailable(engine, "A panel PROBIT with ;Hfn");
  }
  const ParameterLayout layout = LayoutOf(sample);
  CheckModelSize(engine, layout.size());
  const FitRequest request = FitRequest::From(options);
  // With ;Maxit=0 the pooled model is the one asked for, with its tests for random effects.
  if (only_tests) {
    // The user's limit of 0 would stop the pooled fit as well, so this copy gets a limit of its
    // own.
    FitRequest pooled = request;
    pooled.settings.maximum_iterations = kStepIterations;
    EstimateSingleIndexProbit(engine, options, pooled, sample);
    return;
  }
  // Set by the pooled step and read by the report step, so the first has to run before the second.
  std::optional<PooledProbit> pooled;
  EstimateMixture(
      engine, request, sample,
      {.pooled =
           [&] {
             // Run as a step, the pooled probit shows its results without being the final model.
             // Its fit supplies the starting values, and its log likelihood and test serve the
             // report.
             pooled = EstimateSingleIndexProbit(engine, options, request.OnTheWay(), sample, true);
             return pooled->fit;
           },
       .mixture =
           [&](const Fit&) {
             // The density below takes one outcome and one set of regressors, so a second equation
             // has no place in it. Proportions are refused as well.
             if (!sample.z.empty() || HasProportions(sample.y())) {
               Fail(engine, Message::PanelProbitOptionNotAllowed);
             }
             // The effect is theta / sqrt(2) = sigma times a standard normal node, which is why
             // the search runs over theta. At theta = 1.414 a node of 2 shifts the index by 2.
             return MixedModel::Of(std::make_shared<MixedLikelihood>(
                 sample, BinaryDensity(sample.y(), sample.x, link.cdf),
                 Draws::Quadrature(NormalRule(options)),
                 Mixing::Effect(1 / std::numbers::sqrt2, GroupWeight::LastRow)));
           },
       .start = [&](const Fit& fit) { return WorkingStart(engine, options, layout, fit); },
       .least_spread = kStartTheta,
       .report =
           [&](const MixtureFit& mixture) {
             Report(engine, options, panel, sample, *pooled, mixture);
           }});
}

}  // namespace rorode
