// The censored, truncated or grouped regression with a normal effect for each group of a panel.

#include <cmath>
#include <cstddef>
#include <memory>

#include "common/messages.h"
#include "common/model_options.h"
#include "count_survival/limited/limited_forms.h"
#include "count_survival/limited/limited_model.h"
#include "criteria/delta_method.h"
#include "criteria/mixed_likelihood.h"
#include "estimation/bounded_parameters.h"
#include "estimation/estimate_mixture.h"
#include "estimation/gather_sample.h"
#include "estimation/model_setup.h"
#include "estimation/results/estimates_table.h"
#include "estimation/results/model_report.h"
#include "format/fitted_numbers.h"
#include "format/format.h"
#include "likelihoods/limited/limited_densities.h"
#include "numerics/linear_algebra.h"

namespace rorode {
namespace {

// Ten points serve unless the command names HPT or the setting differs from its default. The
// likelihood and the stored record both ask this function, so that later predictions use as many
// points as the fit did.
QuadratureRule EffectRule(const ModelOptions& options) {
  constexpr size_t kUsualPoints = 10;
  const bool chosen =
      options.Find("HPT") || options.settings.hermite_points != EstimationSettings().hermite_points;
  return chosen ? NormalRule(options) : NormalExpectationRule(kUsualPoints);
}

// The longer a group, the narrower the integrand that a few nodes must find.
void WarnOfLongGroups(Engine& engine, const GroupLayout& groups) {
  // Groups of 76 or more periods bring the warning; a largest group of 75 does not. It is only a
  // warning, and the estimation goes on.
  constexpr size_t kLongGroup = 76;
  if (groups.largest_size() < kLongGroup) return;
  ReportWarning(
      engine, Message::LongRandomEffectsGroups,
      format::Text("('Warning, NPRD=',I4,'; P(i) may be inaccurate.')", groups.largest_size()));
}

std::string Title(LimitForm form) {
  const std::string name = form == LimitForm::Censored    ? "Tobit"
                           : form == LimitForm::Truncated ? "Truncated"
                                                          : "Grouped";
  return "Reestimated RANDOM EFFECTS " + name + " Model";
}

// The number skipped counts whole groups that lost all their rows to missing values, not single
// observations.
std::vector<std::string> PanelNotes(const Grouping& periods, size_t groups, size_t skipped) {
  std::vector<std::string> notes{
      periods.variable ? format::Text("('Unbalanced panel contains',I8,' inds.')", groups)
                       : format::Text("('Sample is',I3,' pds and',A,' individuals.')", periods.size,
                                      format::FormatSpacedCount(groups, 8))};
  if (skipped > 0) {
    notes.push_back(format::Text("('Missing Data: Skipped',I8,' individuals.')", skipped));
  }
  return notes;
}

// After the index of the pooled model, the deviation of the disturbance and that of the effect.
ParameterLayout LayoutOf(ParameterBlock index) {
  // Used for the search and again for the printed table, so that positions and names agree. The
  // effect's deviation comes last, and the report relies on that when it cuts it off.
  return {WithRole(BlockRole::Index, std::move(index)),
          {"Disturbance standard deviation", {{"Sigma(v)", "SIGMAV"}}, BlockRole::Scale},
          {"", {{"Sigma(u)", "SIGMAU"}}, BlockRole::Heterogeneity}};
}

}  // namespace

// Hands EstimateMixture a set of callbacks: a pooled fit without the effect, the likelihood
// integrated over the effect by quadrature, a start made from the pooled fit, the bounded search,
// and the report. They capture this function's variables by reference, so they must not be kept
// beyond this call.
void EstimateRandomEffectsTobit(Engine& engine, const ModelOptions& options,
                                const EstimationSample& panel) {
  const ParameterLayout layout = LayoutOf(Coefficients("", panel.x));
  const size_t scale = layout.range(BlockRole::Scale).first;
  const size_t spread = layout.range(BlockRole::Heterogeneity).first;
  CheckModelSize(engine, layout.size());
  // Rows that lack a variable limit have to go before the problem is set up, since the check of
  // the limits would end the command on them. The difference in groups between the panel and this
  // sample is reported later.
  const EstimationSample complete = WithoutMissing(
      engine, panel, GatherSeries(engine, panel, LimitVariables(options.limits.values)));
  const LimitedProblem problem = SetUpLimitedProblem(engine, options, complete);
  const EstimationSample& sample = problem.sample;
  EstimateMixture(
      engine, FitRequest::From(options), sample,
      {.pooled = [&] { return FitPooledLimitedRegression(engine, options, problem); },
       .mixture =
           [&](const Fit&) {
             WarnOfLongGroups(engine, sample.groups);
             return MixedModel::Of(std::make_shared<MixedLikelihood>(
                 sample, LimitedDensity(problem.outcome, sample.x),
                 Draws::Quadrature(EffectRule(options))));
           },
       .start =
           [&](const Fit& pooled) {
             // The pooled tobit's, and an effect with a tenth of its sigma.
             Vector start =
                 PlacedByRole(layout, LimitedRegressionLayout(sample, {}), pooled.estimates);
             // Comes after the pooled estimates are in place, because it reads the pooled sigma: 2
             // there gives 0.2 here. User restrictions and starting values are parsed afterwards
             // and so have the last word.
             start[spread] = 0.1 * start[scale];
             return ParseParameterRestrictions(engine, options, std::move(start));
           },
       .fit =
           [&](const Likelihood& likelihood, const RestrictedStart& start,
               const FitRequest& request) {
             // Only the disturbance's deviation is named as a scale to be bounded. An effect whose
             // deviation comes out negligible is dealt with in the report instead.
             return FitWithinBounds(engine, request, sample, likelihood, start,
                                    {.scales = {scale}});
           },
       .report =
           [&](const MixtureFit& mixture) {
             // With ;Maxit=0 the start is what was asked for.
             MixtureFit at_bound = mixture;
             const bool searched = options.settings.maximum_iterations > 0;
             // The call may alter its argument, which is why it works on a copy. Without a search
             // it is not made at all, and the copy stays equal to the mixture.
             const bool spread_at_zero = searched && TakeNegligibleSpreadAtZero(at_bound, spread);
             // Everything below reads the fit from the copy, so that a deviation set to zero
             // appears as such in the table, the scalars and the stored model.
             const Fit& fit = at_bound.fit;
             const Fit& pooled = mixture.pooled;
             std::vector<std::string> notes =
                 PanelNotes(options.panel.periods, complete.groups.size(),
                            panel.groups.size() - complete.groups.size());
             if (spread_at_zero) {
               notes.push_back("NOTE:Estimate of Sigma(u) < .001.Set to 0");
               notes.push_back("Covariance is that of the model without it.");
             }
             AddRobustNote(notes, fit);
             // An ordinary limited regression made of b and Sigma(v), the leading parameters. With
             // three regressors Sigma(v) stands at 3 and Sigma(u) at 4, so first(4) keeps 0 to 3.
             // The partial effects and listed values taken from it are those at an effect of zero.
             const LimitedModel model{
                 .form = problem.outcome.form,
                 .limits = problem.limits,
                 .fit = Reparameterized(
                     fit, [&](VectorView all) { return ToVector(all.first(spread)); }),
                 .layout = LimitedRegressionLayout(sample, {})};
             // The pooled model is the one without the effect, so its log likelihood and number of
             // free parameters go in as the restricted model to compare with.
             ModelReport report =
                 LimitedReport(engine, options, problem, fit,
                               {.title = Title(model.form),
                                .restricted = {{pooled.log_likelihood, pooled.free_count}},
                                .notes = std::move(notes)});
             if (model.form == LimitForm::Censored) report.short_name = "TobitREM";
             report.statistics = {{"Log-L", fit.log_likelihood},
                                  {"LogLNoRE", pooled.log_likelihood}};
             // The index block is kept from the report, and the two deviations are put after it,
             // since the fit has one parameter more than the pooled layout names.
             report.table.layout = LayoutOf(report.table.layout.blocks.front());
             report.scalars.s = fit.estimates[scale];
             report.scalars.lmda = {"SIGMAU", fit.estimates[spread]};
             // What it predicts is averaged over the effect, whose loading follows sigma; grouped
             // data predict x'b of the coefficients that come first, whose effect has mean 0.
             report.fitted = StoredLimitedModel(options, model);
             if (report.fitted) {
               const bool grouped = model.form == LimitForm::Grouped;
               // With three regressors, grouped data keep 3 parameters and the other forms all 5.
               // The model stored just above lacks Sigma(u), so its parameters and covariance are
               // both replaced, cut to the same length.
               const size_t kept =
                   grouped ? report.fitted->parameters.size() : fit.estimates.size();
               report.fitted->parameters.assign(
                   fit.estimates.begin(),
                   fit.estimates.begin() + static_cast<std::ptrdiff_t>(kept));
               report.fitted->covariance = SubMatrix(fit.covariance, 0, kept);
               if (!grouped) {
                 // Exactly one value must stand here: LimitedModelPredictions takes its presence
                 // as the sign to average over the effect, and its value as the number of points.
                 report.fitted->record.ancillary = {
                     static_cast<double>(EffectRule(options).size())};
               }
             }
             ReportAndStore(engine, options, report);
             ReportEffectsAndPredictions(engine, options, sample, model);
           }});
}

}  // namespace rorode
