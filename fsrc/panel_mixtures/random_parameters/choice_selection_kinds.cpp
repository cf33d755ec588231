// The binary, ordered, two-equation and selection kinds with random parameters, and the fits
// without random parameters of those of two equations.
#include <cmath>
#include <utility>

#include "choice/binary/probit_forms.h"
#include "choice/ordered/ordered_forms.h"
#include "common/engine.h"
#include "common/matrix_table.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/choice_options.h"
#include "common/options/limited_options.h"
#include "criteria/index_likelihood.h"
#include "estimation/gather_sample.h"
#include "estimation/held_equation.h"
#include "estimation/least_squares_fit.h"
#include "estimation/maximum_likelihood.h"
#include "estimation/model_setup.h"
#include "estimation/restricted_start.h"
#include "estimation/starting_regression.h"
#include "format/format.h"
#include "likelihoods/binary/binary_densities.h"
#include "likelihoods/bivariate/bivariate_densities.h"
#include "likelihoods/selection/selection_densities.h"
#include "panel_mixtures/random_parameters/model_kind_steps.h"
#include "panel_mixtures/random_parameters/predictions_at_estimates.h"

namespace rorode::detail {
namespace {

// The outcomes of the two probits are 0 or 1; of the first, where the second selects it.
void CheckProbitOutcomes(Engine& engine, const ModelKind& kind, const EstimationSample& sample) {
  for (size_t i = 0; i < sample.size(); ++i) {
    const bool selected = kind.pair != ProbitPair::Selection || sample.lhs[1][i] > 0.5;
    for (size_t m = selected ? 0 : 1; m < sample.lhs.size(); ++m) {
      const double y = sample.lhs[m][i];
      if (y == 0 || y == 1) continue;
      ReportNumberedMessage(engine, Message::BadDependentValue);
      Fail(engine, Message::BivariateBadOutcome,
           format::Text("(A8,': Obs. in sample=',I6,G14.5)", sample.lhs[m].name(), i + 1, y));
    }
  }
}

// The model of two equations without random parameters, from `start` in the density's order,
// which `density_order` gives in places of x: the search says nothing unless it fails. In the
// order of x, the model's `own` parameters last.
Fit FitInOrderOfX(Engine& engine, const EstimationSample& sample,
                  const std::shared_ptr<const Density>& density, RestrictedStart start,
                  std::span<const size_t> density_order, size_t own, const FitRequest& request) {
  const IndexLikelihood likelihood(sample, density);
  std::optional<Fit> quiet = FitQuietly(engine, likelihood, start, request.OnTheWay());
  Fit fit = quiet ? *std::move(quiet)
                  : FitByMaximumLikelihood(engine, request.OnTheWay(), sample, likelihood,
                                           std::move(start));
  const size_t k = density_order.size();
  std::vector<size_t> from(k + own);
  for (size_t j = 0; j < k; ++j) from[density_order[j]] = j;
  for (size_t j = 0; j < own; ++j) from[k + j] = k + j;
  fit.estimates = Gather(fit.estimates, from);
  fit.covariance = SubMatrix(fit.covariance, from);
  return fit;
}

// The least squares start of the regression of two parts, shown, over rows that leave it at least
// 25 degrees of freedom; a fit that cannot start the model ends the command.
LeastSquaresFit TwoPartsRegression(Engine& engine, const ModelOptions& options,
                                   const EstimationSample& outcome) {
  constexpr size_t kLeastDegreesOfFreedom = 25;
  using enum LeastSquaresStatus;
  const LeastSquaresStatus status = TryLeastSquares(outcome).status;
  const char* const refusal =
      outcome.size() < outcome.x.size() + kLeastDegreesOfFreedom
          ? "Too few valid observations to fit model."
      : status == NoVariationInY ? "No variation in LHS variable for regression!"
      : status == SeveralConstantRegressors || status == Collinear
          ? "Moment matrix for regression is singular."
      : status == PerfectFit ? "A perfect fit is obtained for the regression part!"
                             : nullptr;
  if (refusal) Fail(engine, Message::PanelStartFailed, refusal);
  return FitStartingRegression(engine, options, outcome,
                               "OLS Starting values for random parameters two part model");
}

}  // namespace

ModelKind ProbitKindOf(Engine& engine, const ModelOptions& options) {
  const ProbitLink& link = LinkOf(options);
  // Two outcomes are the probit with an endogenous regressor, which has no such form.
  if (options.variables.lhs.size() > 1) {
    FailMixtureNotAvailable(engine, "PROBIT with two dependent variables", options);
  }
  if (!options.variables.rh2.empty()) {
    if (!link.is_normal()) FailMixtureNotAvailable(engine, "PROBIT with ;Rh2", options);
    // The errors of the two equations are independent with ;Selection.
    return {.family = Family::Bivariate,
            .name = "PrshlObs",
            .title = "Partial observability probit model",
            .pair = ProbitPair::Product,
            .independent_errors = options.selection.requested};
  }
  switch (link.cdf) {
    case LinkCdf::ComplementaryLogLog:
      return {Family::Binary, "CmpLogLg", "Complementary log log probability ", link.cdf};
    case LinkCdf::Gompertz:
      return {Family::Binary, "Gompertz", "Loglog (Gompertz) probability model", link.cdf};
    default:
      return {Family::Binary, "Probit  ", "PROBIT (normal)  probability model", link.cdf};
  }
}

// Of the command as the bivariate probit hands it over: a treatment, if any, is the second outcome
// and the last regressor of the first equation.
ModelKind BivariateProbitKindOf(Engine& engine, const ModelOptions& options) {
  // The variance functions have no such form.
  if (!options.heterogeneity.variance.empty() || !options.heterogeneity.second_variance.empty()) {
    FailMixtureNotAvailable(engine, "BIVARIATE with ;Hf1 or ;Hf2", options);
  }
  if (options.variables.lhs.size() != 2 || options.variables.rh2.empty()) {
    Fail(engine, Message::MixtureModelIncomplete,
         "BivPrb/2Part needs y1,y2, RH1 and RH2. Mdl is incomplete.");
  }
  // y2 is seen only where y1 is 1: the selection of the first equation by the second, the
  // other way round.
  if (options.choice->partial_observability) {
    return {.family = Family::Bivariate,
            .name = "PrshlObs",
            .title = "Partial observability probit model",
            .pair = ProbitPair::Partial};
  }
  if (options.selection.requested) {
    return {.family = Family::Bivariate,
            .name = "BivPrbSl",
            .title = "Biv.Probit Sample selection model",
            .pair = ProbitPair::Selection};
  }
  return {.family = Family::Bivariate,
          .name = "BivProbt",
          .title = "Bivariate Probit model",
          .treatment = options.selection.treatment_variable.has_value()};
}

ModelKind SelectionKindOf(Engine& engine, const ModelOptions& options) {
  // y on ;Rh1 where d = 1, the participation d on ;Rh2: two parts, whose link is that of the
  // held model, and whose errors ;Rho correlates.
  if (options.variables.lhs.size() == 2 && !options.variables.rh2.empty()) {
    const HeldSelectionEquation* const held = FindHeldEquation(engine);
    using Held = HeldSelectionEquation::Kind;
    if (!held || (held->kind != Held::Probit && held->kind != Held::Logit)) {
      Fail(engine, Message::MixtureModelIncomplete,
           "Run PROBIT or LOGIT with ;HOLD before this model.");
    }
    const bool correlated = options.limited->rho.has_value();
    if (correlated && held->kind != Held::Probit) {
      Fail(engine, Message::MixtureModelIncomplete,
           "Correlation of (e,u) can only be done with probit.");
    }
    return {.family = Family::TwoPart,
            .name = correlated ? "2PartCor" : "Two Part",
            .title = correlated ? "Two part model - correlated (e,u)[i,t]"
                                : "Two part model - uncorrelated (e,u)[i,t]",
            .link = held->kind == Held::Probit ? LinkCdf::Normal : LinkCdf::Logistic,
            .correlated_parts = correlated};
  }
  return {.family = Family::Selection,
          .name = "Selectn ",
          .title = "Random parameters sample selection model",
          .observed = options.selection.all_observations    ? ObservedWhen::Always
                      : options.limited->observed_when_zero ? ObservedWhen::Zero
                                                            : ObservedWhen::One,
          .censoring = options.limited->censored ? Censoring::AtZero : Censoring::None};
}

PooledModel FitPooledOrderedProbabilities(Engine& engine, const ModelOptions& options,
                                          const ModelKind& kind, const EstimationSample& sample,
                                          const SeriesList& x, std::span<const size_t> order) {
  const PooledOrdered pooled =
      FitPooledOrdered(engine, options, OrderedForm::StepOf(options), sample);
  const auto density =
      std::make_shared<const OrderedDensity>(pooled.data.outcome, x, pooled.thresholds, kind.link);
  PooledModel model{.density = density,
                    .fit = pooled.fit,
                    .own_heading = "Threshold parameters for probabilities",
                    .ordered = density};
  Vector estimates = pooled.fit.estimates;
  for (size_t j = 0; j < order.size(); ++j) estimates[j] = pooled.fit.estimates[order[j]];
  model.fit.estimates = std::move(estimates);
  for (size_t j = x.size(); j < pooled.fit.estimates.size(); ++j) {
    model.own.push_back({format::Text("('Mu(',I2.2,')  ')", j - x.size() + 1)});
  }
  return model;
}

// The model without random parameters, refitted on this sample from the B of the earlier one: both
// equations in the order of their lists, then rho. The correlation is estimated as
// t = 2 atanh(rho).
PooledModel FitPooledProbits(Engine& engine, const ModelOptions& options, const ModelKind& kind,
                             const EstimationSample& sample, const SeriesList& x,
                             std::span<const size_t> order, const FitRequest& request) {
  CheckProbitOutcomes(engine, kind, sample);
  // Errors apart hold rho at 0, which the earlier model may leave out.
  const bool held = kind.independent_errors;
  const Matrix* earlier = engine.matrices().GetNamedMatrix("B");
  if (!earlier || (earlier->size() != x.size() + 1 && !(held && earlier->size() == x.size()))) {
    Fail(engine, Message::MixtureNoEarlierEstimates,
         "Did not find appropriate B from previous model.");
  }
  const VectorView given = earlier->elements();
  const double rho = held ? 0 : given.back();
  if (!(std::abs(rho) < 1)) {
    Fail(engine, Message::MixtureCorrelationStart, "Starting value for RHO must be in (-1,1).");
  }
  PooledModel model{.own = {{"Rho(1,2)", "RHO"}},
                    .own_heading = "Unconditional cross equation correlation"};
  const std::vector<IndexPlace> places = IndexPlaces(options, kind, order);
  SeriesList equations[2];
  for (size_t j = 0; j < x.size(); ++j) equations[places[j].index].push_back(x[j]);
  const std::vector<size_t> density_order = DensityOrder(places);
  if (kind.pair == ProbitPair::Product) {
    model.density = std::make_shared<const PartialObservabilityDensity>(
        BothOutcomes(sample), equations[0], equations[1],
        PartialObservabilityDensity::Errors::CorrelatedUnbounded,
        PartialObservabilityDensity::Probabilities::Bounded);
  } else {
    const BivariateObservation observation =
        kind.pair == ProbitPair::Selection ? BivariateObservation::FirstIfSecond
        : kind.pair == ProbitPair::Partial ? BivariateObservation::SecondIfFirst
                                           : BivariateObservation::Both;
    model.density = std::make_shared<const BivariateProbitDensity>(
        sample.lhs, observation, ProbitIndex{equations[0]}, ProbitIndex{equations[1]},
        CorrelationScale::Unbounded);
  }
  // The treatment form's B has d's equation first, then y's, with d last.
  const size_t first = options.variables.rhs.size();
  const auto earlier_place = [&](size_t at) {
    if (!kind.treatment) return at;
    return at < first ? x.size() - first + at : at - first;
  };
  Vector start;
  for (const size_t j : density_order) start.push_back(given[earlier_place(order[j])]);
  start.push_back(2 * std::atanh(rho));
  RestrictedStart restricted(std::move(start));
  if (held) restricted.Fix(x.size(), 0);
  model.fit = FitInOrderOfX(engine, sample, model.density, std::move(restricted), density_order, 1,
                            request);
  return model;
}

// Least squares of each part over its rows, with rho as ;Rho gives it; the fit quietly from there.
PooledModel FitPooledTwoParts(Engine& engine, const ModelOptions& options, const ModelKind& kind,
                              const EstimationSample& sample, const SeriesList& x,
                              std::span<const size_t> order, const FitRequest& request) {
  const std::vector<IndexPlace> places = IndexPlaces(options, kind, order);
  SeriesList equations[2];
  for (size_t j = 0; j < x.size(); ++j) equations[places[j].index].push_back(x[j]);
  const std::vector<size_t> density_order = DensityOrder(places);
  const Series& d = sample.lhs[1];
  const std::vector<size_t> participants = sample.Where([&](size_t i) { return d[i] >= 0.5; });
  EstimationSample outcome = sample.WithEquation(sample.y(), equations[1]).Select(participants);
  const LeastSquaresFit regression = TwoPartsRegression(engine, options, outcome);
  const LeastSquaresFit participation =
      FitLeastSquares(engine, sample.WithEquation(d, equations[0]));
  PooledModel model{
      .density = std::make_shared<const TwoPartDensity>(d, equations[0], sample.y(), equations[1],
                                                        kind.link, kind.correlated_parts),
      .own_blocks = {
          {"Standard deviation of regression disturbance", {{"Sigma"}}, BlockRole::Scale}}};
  Vector start = Concatenate(participation.coefficients, regression.coefficients);
  start.push_back(std::max(std::sqrt(regression.variance), 1e-4));
  if (kind.correlated_parts) {
    const double rho = *options.limited->rho;
    if (!(std::abs(rho) < 1)) {
      Fail(engine, Message::MixtureCorrelationStart, "Starting value for RHO must be in (-1,1).");
    }
    start.push_back(2 * std::atanh(rho));
    model.own_blocks.push_back({"Unconditional cross equation correlation",
                                {{"Rho(1,2)", "RHO"}},
                                BlockRole::Correlation});
  }
  for (const ParameterBlock& block : model.own_blocks) {
    model.own.insert(model.own.end(), block.parameters.begin(), block.parameters.end());
  }
  model.fit = FitInOrderOfX(engine, sample, model.density, RestrictedStart(std::move(start)),
                            density_order, kind.own_parameters(), request);
  return model;
}

// From the B of an earlier SELECT;MLE: g, b, sigma and rho, searched as ln sigma and
// 2 atanh(rho).
PooledModel FitPooledSelection(Engine& engine, const ModelOptions& options, const ModelKind& kind,
                               const EstimationSample& sample, const SeriesList& x,
                               std::span<const size_t> order, const FitRequest& request) {
  const HeldSelectionEquation& held = *FindHeldEquation(engine);
  const std::vector<IndexPlace> places = IndexPlaces(options, kind, order);
  SeriesList equations[2];
  for (size_t j = 0; j < x.size(); ++j) equations[places[j].index].push_back(x[j]);
  const Matrix* earlier = engine.matrices().GetNamedMatrix("B");
  if (!earlier || earlier->size() != x.size() + 2) {
    Fail(engine, Message::MixtureNoEarlierEstimates,
         "Previous SELECT model does not match. Was it MLE?");
  }
  const VectorView given = earlier->elements();
  const double sigma = given[x.size()];
  const double rho = given[x.size() + 1];
  if (!(sigma > 0) || !(std::abs(rho) < 1)) {
    Fail(engine, Message::MixtureNoEarlierEstimates,
         "Did not find sigma>0 and -1<rho<1 in previous MLE.");
  }
  PooledModel model{
      .density = std::make_shared<const SelectionDensity>(
          ProbitRule{.z = GatherSeries(engine, sample, held.dependent), .v = equations[0]},
          sample.y(), equations[1], SeriesList{}, Censoring::None, ErrorScale::Unbounded),
      .own = {{"Sigma"}, {"Rho"}},
      .own_blocks = {
          {"Disturbance standard deviation", {{"Sigma"}}, BlockRole::Scale},
          {"Correlation between regression and probit", {{"Rho"}}, BlockRole::Correlation}}};
  // B has the probit's coefficients first; the right-hand side as given has them last.
  const size_t k = options.variables.rhs.size();
  const std::vector<size_t> density_order = DensityOrder(places);
  Vector start;
  for (const size_t j : density_order) {
    const size_t at = order[j];
    start.push_back(at < k ? given[held.regressors.size() + at] : given[at - k]);
  }
  start.push_back(std::log(sigma));
  start.push_back(2 * std::atanh(rho));
  model.fit = FitInOrderOfX(engine, sample, model.density, RestrictedStart(std::move(start)),
                            density_order, 2, request);
  return model;
}

}  // namespace rorode::detail
