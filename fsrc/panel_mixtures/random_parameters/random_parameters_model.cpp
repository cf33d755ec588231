/*
 * Runs a random-parameters fit from set-up to the stored predictions. Set-up gathers everything
 * into one problem, and EstimateMixture then receives a set of callbacks that fit the pooled
 * model, build the mixed likelihood, give its start, search, and report. The callbacks share three
 * locals by reference: the pooled fit, the count of the density's own parameters and the simulated
 * likelihood. The pooled callback has to run first, since the others read what it fills in.
 */
#include "panel_mixtures/random_parameters/random_parameters_model.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "choice/selected_sample.h"
#include "common/data_area.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/choice_options.h"
#include "common/options/frontier_options.h"
#include "common/options/mixture_options.h"
#include "common/options/partials_options.h"
#include "common/output.h"
#include "count_survival/counts/count_data.h"
#include "count_survival/counts/count_fit.h"
#include "criteria/likelihood_sums.h"
#include "estimation/draw_rules.h"
#include "estimation/estimate_mixture.h"
#include "estimation/gather_sample.h"
#include "estimation/held_equation.h"
#include "estimation/model_setup.h"
#include "estimation/optimize.h"
#include "estimation/results/partial_effects.h"
#include "estimation/two_step.h"
#include "format/format.h"
#include "likelihoods/selection/selection_densities.h"
#include "likelihoods/survival/parametric_survival_density.h"
#include "numerics/probability/normal.h"
#include "panel_mixtures/random_parameters/coefficient_draws.h"
#include "panel_mixtures/random_parameters/fit_report.h"
#include "panel_mixtures/random_parameters/mixed_misreporting.h"
#include "panel_mixtures/random_parameters/mixed_multinomial_logit.h"
#include "panel_mixtures/random_parameters/predictions_at_estimates.h"
#include "panel_mixtures/random_parameters/random_parameters_steps.h"

namespace rorode {
namespace random_parameters_detail {

// Entry i of the result is the place, among the users' parameters, of parameter i of the mixed
// likelihood. The users' order is coefficients, mixing block, the density's own, extra. With 3
// coefficients in plain order, a specification of 5, one random parameter, own = 1 and extra = 2,
// the result is 0 1 2, 5, 3, 6, 4, 7.
std::vector<size_t> PlacesForMixture(const RandomParameterSpecification& specification,
                                     std::span<const size_t> density_order, size_t own,
                                     size_t extra) {
  const size_t k = specification.coefficients;
  // The mixing block is all that the specification holds beyond its coefficients; its first r
  // entries are the loadings, so r may not exceed it.
  const size_t mixing = specification.size() - k;
  const size_t r = specification.random_count();
  std::vector<size_t> places(density_order.begin(), density_order.end());
  for (size_t j = 0; j < own; ++j) places.push_back(specification.size() + j);
  // The loadings of the random parameters, then that of the closed skew normal's a(i), then the
  // rest; last the coefficients of the variables of its long-run parts.
  for (size_t j = 0; j < r; ++j) places.push_back(k + j);
  if (extra > 0) places.push_back(specification.size() + own);
  for (size_t j = r; j < mixing; ++j) places.push_back(k + j);
  // Starts at 1 because the first extra parameter already has its place above; an extra of 0 or 1
  // adds nothing here.
  for (size_t j = 1; j < extra; ++j) places.push_back(specification.size() + own + j);
  return places;
}

}  // namespace random_parameters_detail

namespace {

using random_parameters_detail::KeepRandomParametersPredictions;
using random_parameters_detail::PlacesForMixture;
using random_parameters_detail::RandomParametersProblem;
using random_parameters_detail::ReportedFit;
using random_parameters_detail::ReportRandomParametersModel;
using random_parameters_detail::SetUpRandomParametersProblem;
using random_parameters_detail::StartOfRandomParameters;

constexpr double kLeastSpread = 0.1;

}  // namespace

// The fit itself: the pooled model, then the mixed one from the start its estimates give.
void EstimateRandomParametersModel(Engine& engine, const ModelOptions& options) {
  FailingBeforeResultsWith(engine, ExitStatus::BadStartValues, [&] {
    const std::optional<RandomParametersProblem> problem =
        SetUpRandomParametersProblem(engine, options);
    // Without a problem nothing is fitted or reported; the return leaves only this lambda.
    if (!problem) return;
    const ModelKind& kind = problem->kind;
    const RandomParameterSpecification& specification = problem->specification;
    const EstimationSample& sample = problem->sample;
    const SeriesList& x = problem->x;
    const std::vector<size_t>& order = problem->order;
    const std::vector<size_t>& density_order = problem->density_order;
    const std::optional<LimitedProblem>& limited = problem->limited;
    const size_t extra = problem->extra;
    FitRequest request = FitRequest::From(options);
    // The curvature of a simulated likelihood need not be definite where the search stops. The
    // pooled fit gets the same request.
    request.covariance.repairs_indefinite = true;
    // These outlive the callbacks that fill them. `simulated` stays null for an autocorrelated
    // model, and the reporting steps choose their path by that.
    std::optional<PooledModel> pooled;
    std::shared_ptr<const MixedLikelihood> simulated;
    size_t own = 0;
    EstimateMixture(
        engine, request, sample,
        {.pooled =
             [&] {
               pooled = FitPooledModel(engine, options, kind, sample, x, order, request,
                                       limited ? &*limited : nullptr);
               // What the pooled fit estimates beyond one coefficient per regressor: 6 estimates
               // with 4 regressors leave own = 2.
               own = pooled->fit.estimates.size() - x.size();
               // The size is known only once `own` is, so the check stands between the pooled fit
               // and the building of the mixed model.
               CheckModelSize(engine, specification.size() + own + extra);
               return pooled->fit;
             },
         .mixture = [&](const Fit&) -> MixedModel {
           // The autocorrelated likelihood takes its parameters in the users' order already, so it
           // needs no reordering.
           if (specification.autocorrelated) {
             return {AutocorrelatedModel(specification, sample, pooled->density, problem->plan,
                                         problem->shifters, problem->mixing.cell_effects,
                                         problem->mixed_index()),
                     problem->spreads};
           }
           const auto mixed = std::make_shared<const MixedLikelihood>(
               sample, pooled->density, Draws::Make(problem->plan, sample.groups.size()),
               problem->mixing);
           // Kept in its own order, without the wrapper below, because the report reads its draws
           // and mixing and evaluates it at estimates gathered into that order.
           simulated = mixed;
           return MixedModel{std::make_shared<const ReorderedLikelihood>(
                                 mixed, PlacesForMixture(specification, density_order, own, extra)),
                             problem->spreads};
         },
         .start =
             [&](const Fit& pooled_fit) {
               return StartOfRandomParameters(engine, options, *problem, *pooled, own, pooled_fit);
             },
         // ;Start gives every parameter, and the search starts there as it stands.
         .least_spread = options.parameters.start ? 0.0 : kLeastSpread,
         .spreads_have_a_free_sign = false,
         // The simulated likelihood's own curvature, as its second derivatives give it.
         .information = Curvature::Hessian,
         .fit =
             [&](const Likelihood& likelihood, const RestrictedStart& start,
                 const FitRequest& fit_request) {
               return FitWithPositiveScales(engine, sample, specification, likelihood, start,
                                            fit_request);
             },
         .report =
             [&](const MixtureFit& mixture) {
               // The report must come first: it turns the search's forms into reported ones, and
               // the predictions read those estimates, the Cholesky factor and the long-run scales
               // from its result.
               const ReportedFit reported = ReportRandomParametersModel(
                   engine, options, *problem, *pooled, simulated.get(), own, mixture);
               KeepRandomParametersPredictions(engine, options, *problem, *pooled, simulated.get(),
                                               own, reported);
             }});
  });
}

}  // namespace rorode
