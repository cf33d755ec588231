#include "panel_mixtures/random_parameters/model_kinds.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "choice/binary/probit_forms.h"
#include "choice/ordered/ordered_forms.h"
#include "common/engine.h"
#include "common/matrix_table.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/choice_options.h"
#include "common/options/count_options.h"
#include "common/options/limited_options.h"
#include "common/options/regression_options.h"
#include "count_survival/counts/count_fit.h"
#include "count_survival/counts/loglinear.h"
#include "count_survival/limited/limits.h"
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
#include "likelihoods/counts/loglinear_count_densities.h"
#include "likelihoods/limited/limited_densities.h"
#include "likelihoods/selection/selection_densities.h"
#include "likelihoods/survival/parametric_survival_density.h"

namespace rorode {
namespace {

constexpr double kMostLogitOutcomes = 20;

Series LogExposure(Engine& engine, const ModelOptions& options, const EstimationSample& sample) {
  if (!options.count->exposure) return {};
  CheckExposurePositive(engine, options, sample);
  const Series exposure = GatherSeries(engine, sample, Term(*options.count->exposure));
  Vector logs;
  for (const double e : exposure) logs.push_back(std::log(e));
  return {exposure.name(), std::move(logs)};
}

// The count with its limits, and its second equation, a logit of zero inflation or of the hurdle.
CountData CountModelOf(Engine& engine, const ModelOptions& options, const ModelKind& kind,
                       const EstimationSample& sample, const SeriesList& x) {
  CountData data;
  CheckExposurePositive(engine, options, sample);
  if (kind.count_limits) {
    data = PrepareCountData(engine, options, sample);
    // An individual's rows stay as they are.
    if (data.sample.size() != sample.size()) {
      FailNotAvailable(engine, "A count outside its truncation with random parameters",
                       ExitStatus::BadStartValues);
    }
  } else {
    data.poisson.y = sample.y();
    data.poisson.log_exposure = LogExposure(engine, options, sample);
  }
  CountModel& model = data.poisson;
  model.law = kind.count_law;
  model.x = x;
  model.w = GatherSeries(engine, sample, kind.odds_terms);
  model.second = kind.count_split;
  model.split_before_dispersion = true;
  model.link = LinkCdf::Logistic;
  model.z = GatherSeries(engine, sample, kind.split_terms);
  return data;
}

// v'g of the held equation, at each row of the sample.
Series HeldIndex(Engine& engine, const EstimationSample& sample,
                 const HeldSelectionEquation& held) {
  const SeriesList v = GatherSeries(engine, sample, held.regressors);
  Vector index(sample.size());
  for (size_t i = 0; i < index.size(); ++i) index[i] = IndexOf(v, held.coefficients, i);
  return {"", std::move(index)};
}

std::shared_ptr<const Density> DensityOf(Engine& engine, const ModelOptions& options,
                                         const ModelKind& kind, const EstimationSample& sample,
                                         const SeriesList& x) {
  switch (kind.family) {
    case Family::Binary:
      return std::make_shared<const BinaryDensity>(sample.y(), x, kind.link);
    case Family::Linear:
      return std::make_shared<const LimitedDensity>(
          LimitedOutcome{.y = sample.y(), .lower = -kNoLimit, .upper = kNoLimit}, x);
    case Family::Poisson:
      return std::make_shared<const PoissonDensity>(sample.y(), x,
                                                    LogExposure(engine, options, sample));
    case Family::NegativeBinomial:
      return std::make_shared<const NegativeBinomialDensity>(sample.y(), x,
                                                             LogExposure(engine, options, sample));
    case Family::Frontier:
      return MixedFrontierDensity(*kind.frontier, sample.y(), x,
                                  GatherSeries(engine, sample, kind.frontier->variables()));
    case Family::Survival: {
      Vector t(sample.size());
      // Of ln t, beyond which a duration is not a logarithm. A spell that the held probit does not
      // select has none.
      const HeldSelectionEquation* const held =
          kind.selection_regressors > 0 ? FindHeldEquation(engine) : nullptr;
      const Series selected = held ? GatherSeries(engine, sample, held->dependent) : Series();
      constexpr double kLargestLogDuration = 15;
      for (size_t i = 0; i < t.size(); ++i) {
        if (held && !(selected[i] > 0.5)) continue;
        if (!(std::abs(sample.y()[i]) <= kLargestLogDuration)) {
          Fail(engine, Message::SurvivalDataNotLogs);
        }
        t[i] = std::exp(sample.y()[i]);
      }
      SurvivalSpells spells{.durations = Series(sample.y().name(), std::move(t))};
      if (sample.lhs.size() > 1) spells.ended = sample.lhs[1];
      if (kind.selection_regressors > 0) {
        return std::make_shared<const SelectedSurvivalOfDrawDensity>(
            static_cast<SurvivalForm>(options.model.code), std::move(spells), selected, x,
            GatherSeries(engine, sample, held->regressors));
      }
      return std::make_shared<const ParametricSurvivalDensity>(
          static_cast<SurvivalForm>(options.model.code), std::move(spells), x, SeriesList{},
          SeriesList{}, false, LinkCdf::Normal);
    }
    case Family::Selection: {
      // The rows are those that the held probit selects, at its estimates.
      const HeldSelectionEquation& held = *FindHeldEquation(engine);
      return std::make_shared<const SelectionDensity>(
          ProbitRule{.z = GatherSeries(engine, sample, held.dependent),
                     .held_index = HeldIndex(engine, sample, held)},
          sample.y(), x, SeriesList{}, Censoring::None);
    }
    case Family::Ordered:
    case Family::TwoPart:
    case Family::RandomEffectsSelection:
    case Family::Censored:  // from its limits, in FitPooledModel
    case Family::Size:
    case Family::Bivariate:
      break;
  }
  return nullptr;
}

// The count forms that take random parameters. Every other form of the count commands is refused,
// never fitted as the plain law.
ModelKind CountKindOf(Engine& engine, const ModelOptions& options) {
  const CountOptions& count = *options.count;
  const bool poisson = count.form == CountForm::Poisson;
  const auto refuse_if = [&](bool refused, std::string_view model) {
    if (refused) FailMixtureNotAvailable(engine, model, options);
  };
  refuse_if(!poisson && count.form != CountForm::NegativeBinomial &&
                count.form != CountForm::NegativeBinomialX &&
                count.form != CountForm::EndogenousStratification,
            "This count model");
  const bool limited = options.limits.truncation || !options.limits.values.empty() ||
                       options.variables.lhs.size() > 1;
  const bool other_law = count.form == CountForm::NegativeBinomialX ||
                         count.form == CountForm::EndogenousStratification;
  refuse_if(other_law && (limited || count.hurdle || count.zero_inflation),
            "This form of count model");
  if (count.form == CountForm::NegativeBinomialX) {
    if (options.variables.rh2.empty()) {
      Fail(engine, Message::MixtureModelIncomplete,
           "NegBin-X needs y, RH1 and RH2. Model is incomplete.");
    }
    refuse_if(options.selection.requested || options.selection.treatment ||
                  options.heterogeneity.requested,
              "This form of count model");
    return {.family = Family::NegativeBinomial,
            .name = "NegBin-X",
            .title = "Negative Binomial - X model: count data",
            .count_law = CountLaw::NegativeBinomialX,
            .odds_terms = options.variables.rh2};
  }
  refuse_if(limited && (count.hurdle || count.zero_inflation),
            "Censoring or truncation of a count with a second equation");
  refuse_if(options.selection.requested || options.selection.treatment,
            "A count model with selection");
  refuse_if(options.heterogeneity.requested || count.two_part || count.endogenous ||
                count.exogenous || count.outcome_groups || count.trials || count.dispersion,
            "This form of count model");
  const Family family = poisson ? Family::Poisson : Family::NegativeBinomial;
  const TermList& rh2 = options.variables.rh2;
  // The second equation is a logit of the variables of ;Rh2, which a hurdle may leave to those of
  // ;Rhs.
  if (count.hurdle) {
    refuse_if(
        options.heterogeneity.normal || count.complementary_log_log || options.heterogeneity.logit,
        "A hurdle other than a logit");
    return {.family = family,
            .name = poisson ? "PsnHrdle" : "NgBHrdle",
            .title = poisson ? "Poisson hurdle regression for count data"
                             : "NegBin hurdle regression  for count data",
            .count_split = SecondEquation::Hurdle,
            .split_terms = rh2.empty() ? options.variables.rhs : rh2,
            .count_law = poisson ? CountLaw::Poisson : CountLaw::NegativeBinomial2};
  }
  if (count.zero_inflation) {
    refuse_if(rh2.empty(), "A zero inflation in tau ln lambda");
    refuse_if(count.normal_splitting || options.heterogeneity.logit,
              "A zero inflation other than a logit");
    return {
        .family = family,
        .name = poisson ? "PoissnRE" : "NegBinRE",
        .title = poisson ? "Zero Inflated Poisson Regression" : "Zero Inflated Negative Binomial",
        .count_split = SecondEquation::ZeroInflation,
        .split_terms = rh2,
        .count_law = poisson ? CountLaw::Poisson : CountLaw::NegativeBinomial2};
  }
  refuse_if(!rh2.empty(), "A count model with a second equation");
  const std::vector<Limit>& limits = options.limits.values;
  const bool at_zero = options.limits.truncation && !options.limits.upper && !limits.empty() &&
                       !limits.front().variable && limits.front().value == 0;
  if (poisson) {
    return {.family = Family::Poisson,
            .name = "Poisson ",
            .title = at_zero ? "Truncated at 0 Poisson Regression "
                             : "POISSON regression model          ",
            .count_limits = limited};
  }
  if (count.form == CountForm::EndogenousStratification) {
    return {.family = Family::NegativeBinomial,
            .name = "NegBinES",
            .title = "NegBin with endogenous stratification",
            .count_law = CountLaw::EndogenousStratification};
  }
  return {.family = Family::NegativeBinomial,
          .name = "NegBnReg",
          .title = "Negative binomial regression model",
          .count_limits = limited,
          .count_law = CountLaw::NegativeBinomial2};
}

// A family of LOGLINEAR. The second list of the binomial and the inverse Gaussian has no place
// beside the mixture's.
std::optional<ModelKind> SizeKindOf(const ModelOptions& options) {
  const SizeFamily size = LoglinearFamily(options.model.code);
  const std::optional<SizeMixtureNames> names = LoglinearMixtureNames(size);
  if (!names || ((size == SizeFamily::Binomial || size == SizeFamily::InverseGaussian) &&
                 !options.heterogeneity.zero_inflation.empty())) {
    return std::nullopt;
  }
  return ModelKind{
      .family = Family::Size, .name = names->name, .title = names->title, .size = size};
}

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

// The model without random parameters, refitted on this sample from the B of the earlier one: both
// equations in the order of their lists, then rho. The correlation is estimated as
// t = 2 atanh(rho).
// The model of two equations without random parameters, from `start` in the density's order,
// which `density_order` gives in places of x: the search says nothing unless it fails. In the
// order of x, the model's `own` parameters last.
Fit FitInOrderOfX(Engine& engine, const EstimationSample& sample,
                  const std::shared_ptr<const Density>& density, Vector start,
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

PooledModel FitPooledProbits(Engine& engine, const ModelOptions& options, const ModelKind& kind,
                             const EstimationSample& sample, const SeriesList& x,
                             std::span<const size_t> order, const FitRequest& request) {
  CheckProbitOutcomes(engine, kind, sample);
  const Matrix* earlier = engine.matrices().GetNamedMatrix("B");
  if (!earlier || earlier->size() != x.size() + 1) {
    Fail(engine, Message::MixtureNoEarlierEstimates,
         "Did not find appropriate B from previous model.");
  }
  const VectorView given = earlier->elements();
  if (!(std::abs(given.back()) < 1)) {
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
        sample.y(), equations[0], equations[1],
        PartialObservabilityDensity::Errors::CorrelatedUnbounded);
  } else {
    model.density = std::make_shared<const BivariateProbitDensity>(
        sample.lhs,
        kind.pair == ProbitPair::Selection ? BivariateObservation::FirstIfSecond
                                           : BivariateObservation::Both,
        ProbitIndex{equations[0]}, ProbitIndex{equations[1]}, CorrelationScale::Unbounded);
  }
  Vector start;
  for (const size_t j : density_order) start.push_back(given[order[j]]);
  start.push_back(2 * std::atanh(given.back()));
  model.fit =
      FitInOrderOfX(engine, sample, model.density, std::move(start), density_order, 1, request);
  return model;
}

// The title of the least squares that starts a model.
constexpr char kStartTitle[] = "OLS Starting values for random parameters model";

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
  model.fit = FitInOrderOfX(engine, sample, model.density, std::move(start), density_order,
                            kind.own_parameters(), request);
  return model;
}

// From the B of an earlier SELECT;MLE: g, b, sigma and rho.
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
          sample.y(), equations[1], SeriesList{}, Censoring::None),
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
  start.push_back(sigma);
  start.push_back(rho);
  model.fit =
      FitInOrderOfX(engine, sample, model.density, std::move(start), density_order, 2, request);
  return model;
}

}  // namespace

ModelKind RandomEffectsSelectionKind() {
  return {.family = Family::RandomEffectsSelection,
          .name = "SelctREM",
          .title = "Sample selection with random effects"};
}

ModelKind KindOf(Engine& engine, const ModelOptions& options) {
  switch (options.code) {
    case ModelCode::Probit: {
      const ProbitLink& link = LinkOf(options);
      // Two outcomes are the probit with an endogenous regressor, which has no such form.
      if (options.variables.lhs.size() > 1) {
        FailMixtureNotAvailable(engine, "PROBIT with two dependent variables", options);
      }
      if (!options.variables.rh2.empty()) {
        if (!link.is_normal()) FailMixtureNotAvailable(engine, "PROBIT with ;Rh2", options);
        // The errors of the two equations are independent with ;Selection.
        if (options.selection.requested) {
          FailMixtureNotAvailable(engine, "PROBIT with ;Rh2 and ;Selection", options);
        }
        return {.family = Family::Bivariate,
                .name = "PrshlObs",
                .title = "Partial observability probit model",
                .pair = ProbitPair::Product};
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
    case ModelCode::BivariateProbit: {
      // The treatment, Meng and Schmidt's observation and the variance functions have no such
      // form.
      const bool treatment =
          options.selection.treatment_variable && options.variables.lhs.size() == 1;
      if (treatment) FailMixtureNotAvailable(engine, "BIVARIATE with a treatment", options);
      if (options.choice->partial_observability) {
        FailMixtureNotAvailable(engine, "BIVARIATE;Model=Partial", options);
      }
      if (!options.heterogeneity.variance.empty() ||
          !options.heterogeneity.second_variance.empty()) {
        FailMixtureNotAvailable(engine, "BIVARIATE with ;Hfn or ;Hf2", options);
      }
      if (options.variables.lhs.size() != 2 || options.variables.rh2.empty()) {
        Fail(engine, Message::MixtureModelIncomplete,
             "BivPrb/2Part needs y1,y2, RH1 and RH2. Mdl is incomplete.");
      }
      if (options.selection.requested) {
        return {.family = Family::Bivariate,
                .name = "BivPrbSl",
                .title = "Biv.Probit Sample selection model",
                .pair = ProbitPair::Selection};
      }
      return {.family = Family::Bivariate, .name = "BivProbt", .title = "Bivariate Probit model"};
    }
    case ModelCode::Logit:
      return {Family::Binary, "Logit   ", "LOGIT (Logistic) probability model", LinkCdf::Logistic};
    case ModelCode::Regress:
      // ;Model=L asks for the logistic half normal frontier, which is not the linear model.
      if (options.regression->local_frontier) {
        FailMixtureNotAvailable(engine, "REGRESS;Model=L", options);
      }
      return {Family::Linear, "LinearRg", "LINEAR regression model"};
    case ModelCode::Ordered:
      if (options.heterogeneity.variance.empty() && ThresholdCovariates(options).empty()) {
        return {Family::Ordered, "OrdProbs", "Ordered probability model",
                OrderedLinkOf(options).cdf};
      }
      break;
    case ModelCode::Survival: {
      // ln t = x'b + sigma e, e of the form's distribution.
      ModelKind kind;
      switch (static_cast<SurvivalForm>(options.model.code)) {
        case SurvivalForm::Weibull:
          kind = {Family::Survival, "WiblSurv", "Weibull duration model"};
          break;
        case SurvivalForm::Lognormal:
          kind = {Family::Survival, "NrmlSurv", "Lognormal duration model"};
          break;
        case SurvivalForm::Loglogistic:
          kind = {Family::Survival, "LogtSurv", "Loglogistic duration model"};
          break;
        default:
          FailMixtureNotAvailable(engine, "This duration model", options);
      }
      // Seen where the held probit selects it.
      if (options.selection.requested) {
        const HeldSelectionEquation* const held = FindHeldEquation(engine);
        if (!held || held->kind != HeldSelectionEquation::Kind::Probit) {
          Fail(engine, Message::MixtureNeedsHeldProbit,
               "Selection RP model requires PROBIT;...;HOLD");
        }
        kind.title = "Survival model with sample selectivity";
        kind.selection_regressors = held->regressors.size();
      }
      return kind;
    }
    case ModelCode::Selection:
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
              .title = "Random parameters sample selection model"};
    case ModelCode::Tobit:
      if (!options.limits.truncation) {
        return {Family::Censored, "Tobit   ", "TOBIT (censored) regression model "};
      }
      break;
    case ModelCode::Truncation:
      return {.family = Family::Censored,
              .name = "TruncReg",
              .title = "Truncated regression model",
              .limited = LimitForm::Truncated};
    case ModelCode::Grouped:
      // Of one equation: with a second it is a selection model.
      if (options.variables.lhs.size() > 1 || !options.variables.rh2.empty()) break;
      return {.family = Family::Censored,
              .name = "GroupReg",
              .title = "Grouped (categorical) dep.var. model",
              .limited = LimitForm::Grouped};
    case ModelCode::Poisson:
      return CountKindOf(engine, options);
    case ModelCode::Loglinear:
      if (std::optional<ModelKind> kind = SizeKindOf(options)) return *kind;
      FailMixtureNotAvailable(engine, "This LOGLINEAR model", options);
    case ModelCode::Frontier: {
      const MixedFrontier frontier = ReadMixedFrontier(engine, options);
      return {Family::Frontier, frontier.kind_name(), frontier.title(), LinkCdf::Normal, frontier};
    }
    default:
      break;
  }
  FailMixtureNotAvailable(
      engine, ModelName(options.code).empty() ? "This model" : ModelName(options.code), options);
}

std::vector<IndexPlace> IndexPlaces(const ModelOptions& options, const ModelKind& kind,
                                    std::span<const size_t> order) {
  std::vector<IndexPlace> places;
  size_t counts[2] = {0, 0};
  for (const size_t k : order) {
    const bool second = k >= options.variables.rhs.size();
    // The participation of two parts, on ;Rh2, is the density's first index.
    // So is the probit of a selection in both equations.
    const bool probit_first =
        kind.family == Family::TwoPart || kind.family == Family::RandomEffectsSelection;
    const size_t m = kind.family == Family::Bivariate ? (second ? 1 : 0)
                     : probit_first                   ? (second ? 0 : 1)
                                                      : 0;
    // A selected regression's index follows the probit's, which is held.
    const size_t index = kind.family == Family::Selection ? 1 : m;
    places.push_back({index, counts[index]++});
  }
  return places;
}

std::vector<size_t> DensityOrder(std::span<const IndexPlace> places) {
  std::vector<size_t> order;
  for (size_t m = 0; m < 2; ++m) {
    for (size_t j = 0; j < places.size(); ++j) {
      if (places[j].index == m) order.push_back(j);
    }
  }
  return order;
}

size_t CheckLogitOutcomes(Engine& engine, const Series& y) {
  std::vector<bool> taken;
  bool proportions = false;
  for (const double v : y) {
    if (v < 0) {
      Fail(engine, Message::MixtureLogitOutcomes,
           "Data for LOGIT/RPM are not coded 0,1,...,J up to 19");
    }
    if (v >= kMostLogitOutcomes) {
      Fail(engine, Message::MixtureLogitOutcomes, "LOGIT/RPM can only fit with up to 20 outcomes");
    }
    if (v != std::floor(v)) {
      proportions = true;
      continue;
    }
    const auto j = static_cast<size_t>(v);
    if (j >= taken.size()) taken.resize(j + 1, false);
    taken[j] = true;
  }
  if (proportions && taken.size() <= 2) return 2;
  if (std::ranges::find(taken, false) != taken.end() || proportions) {
    Fail(engine, Message::MixtureLogitOutcomes,
         "LHS variable for LOGIT must contain all values 0...J");
  }
  return std::max<size_t>(taken.size(), 2);
}

namespace {

// From the fit of the law alone, with the second equation's coefficients at 0.
PooledModel FitPooledCounts(Engine& engine, const ModelOptions& options, const ModelKind& kind,
                            const EstimationSample& sample, const SeriesList& x,
                            std::span<const size_t> order, const FitRequest& request) {
  if (kind.count_split != SecondEquation::None) RequireZeros(engine, sample.y());
  const bool on_site = kind.count_law == CountLaw::EndogenousStratification;
  if (on_site && !(std::ranges::min(sample.y()) >= 1)) {
    Fail(engine, Message::CountDataUnusable, "In truncation/endogenous model, y must be > 0.");
  }
  CountData data = CountModelOf(engine, options, kind, sample, x);
  // NB2 starts from NB2, the other laws from the Poisson model.
  const ModelKind law =
      kind.count_law == CountLaw::NegativeBinomial2
          ? ModelKind{.family = Family::NegativeBinomial, .count_law = CountLaw::NegativeBinomial2}
          : ModelKind{.family = Family::Poisson};
  const PooledModel alone = FitPooledModel(engine, options, law, sample, x, order, request);
  CountModel counts = std::move(data.poisson);
  const ParameterLayout layout = counts.layout();
  Vector start(counts.parameter_count(), 0.0);
  std::copy_n(alone.fit.estimates.begin(), x.size(), start.begin());
  PooledModel model{.density = CountDensityOf(counts), .notes = std::move(data.notes)};
  for (const ParameterBlock& block : layout.blocks) {
    const size_t first = layout.range(block.role).first;
    if (block.role == BlockRole::Dispersion) {
      // alpha of the on-site model, theta of NB2.
      constexpr double kOnSiteAlpha = 0.1;
      start[first] = on_site ? kOnSiteAlpha : alone.fit.estimates.back();
      model.dispersion = first - x.size();
      model.own_blocks.push_back(
          {"Dispersion parameter for NegBin distribution", {{"ScalParm"}}, block.role});
    } else if (block.role == BlockRole::DispersionIndex) {
      model.own_blocks.push_back(
          Coefficients("Parameters of Logarithmic Model in NB-X", counts.w, "C", block.role));
    } else if (block.role == BlockRole::SecondIndex) {
      model.own_blocks.push_back(SplitBlock(kind.count_split == SecondEquation::Hurdle
                                                ? "Variables in hurdle participation equation"
                                                : "Variables in ZERO regime logit probability",
                                            counts));
    }
  }
  for (const ParameterBlock& block : model.own_blocks) {
    model.own.insert(model.own.end(), block.parameters.begin(), block.parameters.end());
  }
  model.fit = FitByMaximumLikelihood(engine, request.OnTheWay(), sample,
                                     IndexLikelihood(sample, model.density), start);
  model.counts = std::move(counts);
  return model;
}

}  // namespace

PooledModel FitPooledModel(Engine& engine, const ModelOptions& options, const ModelKind& kind,
                           const EstimationSample& sample, const SeriesList& x,
                           std::span<const size_t> order, const FitRequest& request,
                           const LimitedProblem* limited) {
  if (kind.family == Family::Ordered) {
    const PooledOrdered pooled =
        FitPooledOrdered(engine, options, OrderedForm::StepOf(options), sample);
    const auto density = std::make_shared<const OrderedDensity>(pooled.data.outcome, x,
                                                                pooled.thresholds, kind.link);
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
  if (kind.family == Family::Size) {
    EstimationSample ordered = sample;
    ordered.x = x;
    SizeModel size = LoglinearModelOver(engine, options, ordered);
    PooledModel model{.density = size.density};
    if (kind.size == SizeFamily::ExponentialMean) {
      model.own = {{"Std.Dev."}};
      model.own_heading = "Variance parameter given is sigma";
    } else if (kind.has_shape()) {
      model.own = {{"P_scale"}};
      model.own_heading = kind.size == SizeFamily::Gamma ? "Scale parameter for gamma distribution"
                          : kind.size == SizeFamily::Weibull
                              ? "Scale parameter for Weibull distribution"
                              : "Scale parameter for Inverse Gaussian distribution";
    }
    model.fit =
        FitByMaximumLikelihood(engine, request.OnTheWay(), sample,
                               IndexLikelihood(sample, model.density), std::move(size.start));
    return model;
  }
  if (kind.counts_in_full())
    return FitPooledCounts(engine, options, kind, sample, x, order, request);
  if (kind.family == Family::Bivariate) {
    return FitPooledProbits(engine, options, kind, sample, x, order, request);
  }
  if (kind.family == Family::TwoPart) {
    return FitPooledTwoParts(engine, options, kind, sample, x, order, request);
  }
  if (kind.family == Family::RandomEffectsSelection) {
    return FitPooledSelection(engine, options, kind, sample, x, order, request);
  }
  PooledModel model{.density = DensityOf(engine, options, kind, sample, x)};
  if (kind.family == Family::Frontier) {
    model.own_blocks =
        VarianceBlocks(*kind.frontier, GatherSeries(engine, sample, kind.frontier->variables()));
    // The earlier FRONTIER's estimates, refitted on this sample: the search starts at its end and
    // says nothing of that, unless it fails.
    const IndexLikelihood likelihood(sample, model.density);
    Vector start = MixedFrontierStart(engine, *kind.frontier, order);
    std::optional<Fit> fit = FitQuietly(engine, likelihood, start, request.OnTheWay());
    model.fit = fit ? *std::move(fit)
                    : FitByMaximumLikelihood(engine, request.OnTheWay(), sample, likelihood,
                                             std::move(start));
    return model;
  }
  const size_t own = kind.own_parameters();
  Vector start(x.size() + own, 0.0);
  if (kind.family == Family::Censored) {
    model.density = std::make_shared<const LimitedDensity>(limited->outcome, x);
    // The least squares of the regressors in the order of the right-hand side.
    const LeastSquaresFit& ols = limited->least_squares;
    for (size_t j = 0; j < order.size(); ++j) start[j] = ols.coefficients[order[j]];
    start.back() = std::max(std::sqrt(ols.variance), 1e-4);
    model.own = {{"Std.Dev."}};
    model.own_heading = "Variance parameter given is sigma";
  } else if (kind.selection_regressors > 0) {
    // Least squares of the selected spells, the held probit's estimates, and a probit whose error
    // is apart from the duration's.
    const HeldSelectionEquation& held = *FindHeldEquation(engine);
    const Series selected = GatherSeries(engine, sample, held.dependent);
    EstimationSample ordered = sample;
    ordered.x = x;
    const EstimationSample spells =
        ordered.Select(sample.Where([&](size_t i) { return selected[i] > 0.5; }));
    const LeastSquaresFit ols = FitStartingRegression(engine, options, spells, kStartTitle);
    std::copy(ols.coefficients.begin(), ols.coefficients.end(), start.begin());
    start[x.size()] = std::max(std::sqrt(ols.variance), 1e-4);
    std::ranges::copy(held.coefficients, start.begin() + static_cast<std::ptrdiff_t>(x.size()) + 1);
    model.own_blocks = {
        {"Scale parameter of the duration distribution", {{"ScalParm"}}, BlockRole::Scale},
        Coefficients("Parameters in selection equation",
                     GatherSeries(engine, sample, held.regressors), "C", BlockRole::SecondIndex),
        {"Correlation between heterogeneity and selection",
         {{"Rho(e,u)", "RHO_EU"}},
         BlockRole::Correlation}};
    for (const ParameterBlock& block : model.own_blocks) {
      model.own.insert(model.own.end(), block.parameters.begin(), block.parameters.end());
    }
    RestrictedStart apart(start);
    apart.Fix(start.size() - 1, 0);
    model.fit = FitByMaximumLikelihood(engine, request.OnTheWay(), sample,
                                       IndexLikelihood(sample, model.density), apart);
    return model;
  } else if (kind.has_scale()) {
    const LeastSquaresFit ols =
        FitStartingRegression(engine, options, sample.WithEquation(sample.y(), x), kStartTitle);
    std::copy(ols.coefficients.begin(), ols.coefficients.end(), start.begin());
    start.back() = std::max(std::sqrt(ols.variance), 1e-4);
    model.own = {{"Std.Dev."}};
    model.own_heading = "Variance parameter given is sigma";
  }
  if (kind.family == Family::Selection) {
    const LeastSquaresFit ols =
        FitStartingRegression(engine, options, sample.WithEquation(sample.y(), x), kStartTitle);
    std::copy(ols.coefficients.begin(), ols.coefficients.end(), start.begin());
    start[x.size()] = std::max(std::sqrt(ols.variance), 1e-4);
    model.own_blocks = {
        {"Disturbance standard deviation", {{"Sigma"}}, BlockRole::Scale},
        {"Correlation between regression and probit", {{"Rho"}}, BlockRole::Correlation}};
    model.own = {{"Sigma"}, {"Rho"}};
  }
  if (kind.family == Family::Survival) {
    model.own = {{"ScalParm"}};
    model.own_heading = "Scale parameter of the duration distribution";
  }
  if (kind.family == Family::NegativeBinomial) {
    start.back() = 1.0;
    model.own = {{"ScalParm"}};
    model.dispersion = 0;
    model.own_heading = "Dispersion parameter for NegBin distribution";
  }
  model.fit = FitByMaximumLikelihood(engine, request.OnTheWay(), sample,
                                     IndexLikelihood(sample, model.density), start);
  return model;
}

}  // namespace rorode
