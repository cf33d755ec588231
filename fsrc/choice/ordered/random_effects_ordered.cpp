// The ordered panel model with a normal individual effect, by Gauss-Hermite quadrature.

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

#include "choice/binary/probit_forms.h"
#include "choice/ordered/marginal_effects.h"
#include "choice/ordered/ordered_forms.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "criteria/mixed_likelihood.h"
#include "estimation/estimate_mixture.h"
#include "estimation/gather_sample.h"
#include "estimation/maximum_likelihood.h"
#include "estimation/model_setup.h"
#include "estimation/optimize.h"
#include "estimation/results/partial_effects.h"
#include "numerics/linear_algebra.h"

namespace rorode {
namespace {

// Used both as the starting deviation of the effect and in the scale of the pooled estimates, so
// that the two starting values agree.
constexpr double kStartSigma = 0.5;

// The coefficients and thresholds of the pooled model, and the spread of the effect after them.
ParameterLayout LayoutOf(const EstimationSample& sample, const Thresholds& thresholds) {
  // The spread must stay the last block: PopulationAveraged takes what precedes it as the
  // coefficients and thresholds, and Report uses the same ranges after the spread has been
  // dropped.
  return {Coefficients(kIndexHeading, sample.x, "B", BlockRole::Index),
          ThresholdBlock("Threshold parameters for index model", thresholds),
          {"Std. Deviation of random effect", {{"Sigma"}}, BlockRole::Heterogeneity}};
}

// The pooled model estimates the coefficients and thresholds divided by the deviation of the whole
// disturbance. The value of ;Start for the spread is the variance of the effect.
RestrictedStart WorkingStart(Engine& engine, const ModelOptions& options,
                             const ParameterLayout& layout, const ParameterLayout& pooled_layout,
                             const Fit& pooled) {
  // The disturbance has variance 1 and the effect 0.25, so the scale is the root of 1.25, about
  // 1.118. A pooled coefficient of 0.8 then starts at about 0.894.
  const double scale = std::hypot(1, kStartSigma);
  const size_t spread = layout.range(BlockRole::Heterogeneity).first;
  Vector start_values = PlacedByRole(layout, pooled_layout, scale * pooled.estimates);
  start_values[spread] = kStartSigma;
  RestrictedStart start = ParseParameterRestrictions(engine, options, std::move(start_values));
  double& sigma = start.values[spread];
  // Values that the user gave hold a variance, while the search works on the deviation: 0.25
  // becomes 0.5. The absolute value keeps a negative entry from giving NaN. Without given values,
  // kStartSigma is already a deviation and stays.
  if (start.given) sigma = std::sqrt(std::abs(sigma));
  return start;
}

// The coefficients and thresholds of the probabilities when the effect is not known.
Vector PopulationAveraged(const ParameterLayout& layout, VectorView b) {
  const size_t spread = layout.range(BlockRole::Heterogeneity).first;
  // Undoes the scaling of WorkingStart with the estimated spread and drops the spread itself. With
  // sigma = 0.75 the divisor is 1.25, so a coefficient of 1 becomes 0.8.
  return b.first(spread) / std::hypot(1, b[spread]);
}

// The fit, rho, the thresholds, and the effects and predictions, which are those of the
// probabilities when the effect is not known.
void Report(Engine& engine, const ModelOptions& options, const EstimationSample& panel,
            const EstimationSample& sample, const PooledOrdered& pooled, const Fit& fit,
            bool spread_at_zero) {
  const OrderedLink& link = OrderedLinkOf(options);
  const ParameterLayout layout = LayoutOf(sample, pooled.thresholds);
  const size_t last = layout.range(BlockRole::Heterogeneity).first;
  const double sigma = fit.estimates[last];
  const double total_variance = 1 + sigma * sigma;
  // The share of the effect in the whole variance, which is also the correlation of two periods of
  // one individual: sigma = 0.75 gives 0.5625 / 1.5625 = 0.36.
  const double rho = sigma * sigma / total_variance;

  ModelSummary summary{.title = "Random Effects Ordered Probability Model",
                       .restricted = {{pooled.fit.log_likelihood, fit.free_count - 1}},
                       .notes = {link.Note()}};
  // The last argument is the number of individuals lost altogether to missing data, which is why
  // the panel from before the deletion is passed along with the sample.
  AddPanelNotes(summary.notes, options.panel.periods, sample.groups.size(),
                panel.groups.size() - sample.groups.size());
  if (spread_at_zero) {
    summary.notes.insert(summary.notes.end(), {"NOTE:Estimate of Sigma < .001.Set to 0",
                                               "Covariance is that of the model without it."});
  }
  AddRobustNote(summary.notes, fit);
  ModelReport report = LikelihoodReport(engine, options, sample, fit, summary);
  report.short_name = "OrdPrREM";
  report.table.layout = layout;
  report.third_matrix =
      ThresholdMatrix("MU", layout.range(BlockRole::Thresholds).of(fit.estimates));
  report.scalars.rho = rho;
  // The delta method: the derivative of rho by sigma is 2 sigma / (1 + sigma^2)^2, and its square
  // times the variance of sigma gives a variance, not a standard error. At sigma = 0 it is 0.
  report.scalars.theta = {"VARRHO", std::pow(2 * sigma / (total_variance * total_variance), 2) *
                                        fit.covariance(last, last)};
  report.statistics = {{"Log-L", fit.log_likelihood},
                       {"LogLNoRE", pooled.fit.log_likelihood},
                       {"Sigma(u)", sigma},
                       {"Rho(u,e)", rho}};
  OrderedModel model = pooled.model;
  // A model with strata is not stored. The storing comes before the coefficients of `model` are
  // replaced by the averaged ones below, so it pairs the fit as estimated with the pooled model's
  // description.
  if (!model.stratum) {
    report.fitted = StoredOrderedModel(link.stored_kind, model, fit);
    report.fitted->record.ancillary = {static_cast<double>(NormalRule(options).size())};
  }
  ReportAndStore(engine, options, report);

  const Fit averaged =
      Reparameterized(fit, [&](VectorView b) { return PopulationAveraged(layout, b); });
  const ParameterRange index = layout.range(BlockRole::Index);
  const ParameterRange thresholds = layout.range(BlockRole::Thresholds);
  if (WantsPartialEffects(engine, options)) {
    // Keeps the coefficients and the thresholds of the first stratum only. With 4 coefficients and
    // 5 outcomes that is 4 + 3 = 7 parameters, even when more strata follow.
    ReportOrderedMarginalEffects(engine, options, sample, link.cdf,
                                 Leading(averaged, thresholds.first + model.outcomes - 2));
  }
  // The ranges come from the layout that still includes the spread. They fit the shorter vector
  // because nothing before the spread has moved.
  model.index.coefficients = ToVector(index.of(averaged.estimates));
  model.levels = ToVector(thresholds.of(averaged.estimates));
  ListOrderedPredictions(engine, options, model);
  ReportOrderedPredictions(engine, options, sample, model);
}

}  // namespace

void EstimateRandomEffectsOrdered(Engine& engine, const ModelOptions& options,
                                  const EstimationSample& panel) {
  if (panel.lhs.size() > 2) Fail(engine, Message::ProbitSeveralLhs);
  // A second dependent variable would mark censored observations, which this model does not take.
  // More than two were refused above with a message of their own.
  if (panel.lhs.size() == 2)
    Fail(engine, Message::SetupConflict, "Cannot censor data with R.E. Model.");
  if (!options.heterogeneity.variance.empty())
    FailNotAvailable(engine, "A panel ORDERED with ;Hfn");
  const OrderedLink& link = OrderedLinkOf(options);
  // The original panel is kept beside the reduced sample, since Report compares their numbers of
  // groups.
  const EstimationSample sample = WithoutMissing(engine, panel);
  // Filled by the first callback and dereferenced by the later ones, so the pooled fit has to run
  // before them. It is declared out here to outlive all the callbacks.
  std::optional<PooledOrdered> pooled;
  EstimateMixture(
      engine, FitRequest::From(options), sample,
      {.pooled =
           [&] {
             pooled = FitPooledOrdered(engine, options, OrderedForm::StepOf(options), sample);
             return pooled->fit;
           },
       .mixture =
           [&](const Fit&) {
             // Regressors in z have no place in this likelihood. The test is part of building the
             // mixture, so it comes after the pooled fit, not before it.
             if (!sample.z.empty()) Fail(engine, Message::PanelProbitOptionNotAllowed);
             const ParameterLayout layout = LayoutOf(sample, pooled->thresholds);
             CheckModelSize(engine, layout.size());
             return MixedModel::Of(std::make_shared<MixedLikelihood>(
                 sample,
                 OrderedDensity(pooled->data.outcome, sample.x, pooled->thresholds, link.cdf),
                 Draws::Quadrature(NormalRule(options)), Mixing::Effect(1, GroupWeight::LastRow)));
           },
       .start =
           [&](const Fit& fit) {
             // The pooled layout is passed too, since the pooled estimates lie in its order and
             // are carried over to the new layout by role.
             return WorkingStart(engine, options, LayoutOf(sample, pooled->thresholds),
                                 pooled->layout, fit);
           },
       .search = std::nullopt,
       .report =
           [&](const MixtureFit& mixture) {
             // With ;Maxit=0 the start is what was asked for.
             MixtureFit at_bound = mixture;
             const size_t spread =
                 LayoutOf(sample, pooled->thresholds).range(BlockRole::Heterogeneity).first;
             // With no iterations the && stops before TakeNegligibleSpreadAtZero, so at_bound
             // stays as it was. Otherwise that call may alter at_bound, which is why it is a copy
             // of the result.
             const bool spread_at_zero = options.settings.maximum_iterations > 0 &&
                                         TakeNegligibleSpreadAtZero(at_bound, spread);
             Report(engine, options, panel, sample, *pooled, at_bound.fit, spread_at_zero);
           }});
}

}  // namespace rorode
