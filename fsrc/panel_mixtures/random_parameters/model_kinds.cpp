// Which model with random parameters a command asks for, where its coefficients stand, and its fit
// without them; the kinds of the counts and of the choices and selections have their own files.
#include "panel_mixtures/random_parameters/model_kinds.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "choice/ordered/ordered_forms.h"
#include "common/engine.h"
#include "common/matrix_table.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/limited_options.h"
#include "common/options/regression_options.h"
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
#include "likelihoods/counts/loglinear_count_densities.h"
#include "likelihoods/limited/limited_densities.h"
#include "likelihoods/selection/selection_densities.h"
#include "likelihoods/survival/parametric_survival_density.h"
#include "panel_mixtures/random_parameters/model_kind_steps.h"

namespace rorode {
namespace {

// Held as a double so that it compares directly with the outcomes; codes 0 to 19 pass and 20 is
// refused.
constexpr double kMostLogitOutcomes = 20;

// v'g of the held equation, at each row of the sample.
Series HeldIndex(Engine& engine, const EstimationSample& sample,
                 const HeldSelectionEquation& held) {
  // The variables are gathered on the rows of this sample, so element i of the index belongs to
  // row i of y and x. The coefficients are taken in the order of the held regressors.
  const SeriesList v = GatherSeries(engine, sample, held.regressors);
  Vector index(sample.size());
  for (size_t i = 0; i < index.size(); ++i) index[i] = IndexOf(v, held.coefficients, i);
  return {"", std::move(index)};
}

// Builds the density from y, the regressors x in the order of the estimated vector, and whatever
// else the kind calls for. It gives null for the families whose density is made elsewhere, so a
// caller must not use the result before checking the family.
std::shared_ptr<const Density> DensityOf(Engine& engine, const ModelOptions& options,
                                         const ModelKind& kind, const EstimationSample& sample,
                                         const SeriesList& x) {
  switch (kind.family) {
    case Family::Binary:
      return std::make_shared<const BinaryDensity>(sample.y(), x, kind.link);
    case Family::Linear:
      // With both limits out of reach nothing is censored or truncated, and the limited density
      // serves as that of the plain normal regression.
      return std::make_shared<const LimitedDensity>(
          LimitedOutcome{.y = sample.y(), .lower = -kNoLimit, .upper = kNoLimit}, x);
    case Family::Poisson:
      return std::make_shared<const PoissonDensity>(sample.y(), x,
                                                    detail::LogExposure(engine, options, sample));
    case Family::NegativeBinomial:
      return std::make_shared<const NegativeBinomialDensity>(
          sample.y(), x, detail::LogExposure(engine, options, sample));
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
        // Written as a negated comparison so that a value that is not a number fails too. A
        // logarithm of 15 is a duration of about 3.27 million; a larger value suggests that the
        // durations were given without taking logs.
        if (!(std::abs(sample.y()[i]) <= kLargestLogDuration)) {
          Fail(engine, Message::SurvivalDataNotLogs);
        }
        t[i] = std::exp(sample.y()[i]);
      }
      SurvivalSpells spells{.durations = Series(sample.y().name(), std::move(t))};
      // A second left-hand-side variable tells which spells have ended; without one the field
      // keeps its default.
      if (sample.lhs.size() > 1) spells.ended = sample.lhs[1];
      if (kind.selection_regressors > 0) {
        // The cast relies on SurvivalKindOf having let through only the Weibull, lognormal and
        // loglogistic forms.
        return std::make_shared<const SelectedSurvivalOfDrawDensity>(
            static_cast<SurvivalForm>(options.model.code), std::move(spells), selected, x,
            GatherSeries(engine, sample, held->regressors));
      }
      return std::make_shared<const ParametricSurvivalDensity>(
          static_cast<SurvivalForm>(options.model.code), std::move(spells), x, SeriesList{},
          SeriesList{}, false, LinkCdf::Normal);
    }
    case Family::Selection: {
      // The rows are those where y is seen, with the held probit at its estimates. sigma and rho
      // are searched as ln sigma and 2 atanh(rho).
      const HeldSelectionEquation& held = *FindHeldEquation(engine);
      return std::make_shared<const SelectionDensity>(
          ProbitRule{.z = GatherSeries(engine, sample, held.dependent),
                     .observed = kind.observed,
                     .held_index = HeldIndex(engine, sample, held)},
          sample.y(), x, SeriesList{}, kind.censoring, ErrorScale::Unbounded);
    }
    // Listed one by one instead of under a default, so that a compiler that checks switches over
    // enumerations can point out a family added later and not handled here.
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

// Accepts three forms of duration and refuses the others. The form itself is not kept in the kind:
// DensityOf reads it again from the model's code, so both must see the same options.
ModelKind SurvivalKindOf(Engine& engine, const ModelOptions& options) {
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
    // A held equation of another kind is refused as well as none at all, since the selected
    // density takes its selection rule from a probit.
    const HeldSelectionEquation* const held = FindHeldEquation(engine);
    if (!held || held->kind != HeldSelectionEquation::Kind::Probit) {
      Fail(engine, Message::MixtureNeedsHeldProbit, "Selection RP model requires PROBIT;...;HOLD");
    }
    kind.title = "Survival model with sample selectivity";
    // This count doubles as the mark of a selected model: above zero, it makes DensityOf and
    // FitPooledModel take their branches for selected spells.
    kind.selection_regressors = held->regressors.size();
  }
  return kind;
}

// The title of the least squares that starts a model.
constexpr char kStartTitle[] = "OLS Starting values for random parameters model";

}  // namespace

ModelKind RandomEffectsSelectionKind() {
  return {.family = Family::RandomEffectsSelection,
          .name = "SelctREM",
          .title = "Sample selection with random effects"};
}

// Settles the family, names and link, on which the later steps branch. A case that recognises the
// command but not the variant asked for breaks out of the switch and so meets the refusal at the
// end. The short names written here are eight characters wide, padded with blanks where needed.
ModelKind KindOf(Engine& engine, const ModelOptions& options) {
  switch (options.code) {
    case ModelCode::Probit:
      return detail::ProbitKindOf(engine, options);
    case ModelCode::BivariateProbit:
      return detail::BivariateProbitKindOf(engine, options);
    case ModelCode::Logit:
      return {Family::Binary, "Logit   ", "LOGIT (Logistic) probability model", LinkCdf::Logistic};
    case ModelCode::Regress:
      // ;Model=L asks for the logistic half normal frontier, which is not the linear model.
      if (options.regression->local_frontier) {
        FailMixtureNotAvailable(engine, "REGRESS;Model=L", options);
      }
      return {Family::Linear, "LinearRg", "LINEAR regression model"};
    case ModelCode::Ordered:
      // Covariates in the variance or in the thresholds rule out the random-parameters form, and
      // the command goes on to the refusal.
      if (options.heterogeneity.variance.empty() && ThresholdCovariates(options).empty()) {
        return {Family::Ordered, "OrdProbs", "Ordered probability model",
                OrderedLinkOf(options).cdf};
      }
      break;
    case ModelCode::Survival:
      return SurvivalKindOf(engine, options);
    case ModelCode::Selection:
      return detail::SelectionKindOf(engine, options);
    case ModelCode::Tobit:
      // A Tobit command that asks for truncation is refused here; truncated regression is reached
      // by its own command, in the next case.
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
      return detail::CountKindOf(engine, options);
    case ModelCode::Loglinear:
      if (std::optional<ModelKind> kind = detail::SizeKindOf(options)) return *kind;
      // This call must not return, for the next case would otherwise be entered with options that
      // are not a frontier's.
      FailMixtureNotAvailable(engine, "This LOGLINEAR model", options);
    case ModelCode::Frontier: {
      // Read once and kept in the kind, from which the density, the variance blocks and the
      // starting values are later made.
      const MixedFrontier frontier = ReadMixedFrontier(engine, options);
      return {Family::Frontier, frontier.kind_name(), frontier.title(), LinkCdf::Normal, frontier};
    }
    default:
      break;
  }
  FailMixtureNotAvailable(
      engine, ModelName(options.code).empty() ? "This model" : ModelName(options.code), options);
}

// Tells, for each coefficient of the vector, which index of the density it enters and its place
// there. Take two variables on the right-hand side, one on ;Rh2 and the order 0, 2, 1. A bivariate
// probit gives (0,0), (1,0), (0,1); a two-part model, whose first index is the second list, gives
// (1,0), (0,0), (1,1).
std::vector<IndexPlace> IndexPlaces(const ModelOptions& options, const ModelKind& kind,
                                    std::span<const size_t> order) {
  std::vector<IndexPlace> places;
  size_t counts[2] = {0, 0};
  for (const size_t k : order) {
    // Places run on from the right-hand side into the second list, so the size of the first list
    // is where the second begins.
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
    // The counter is raised as it is read, so places within an index run from 0 in the order of
    // the vector, whichever way the two equations are interleaved.
    places.push_back({index, counts[index]++});
  }
  return places;
}

// Turns the places into the density's own order: the positions in the vector of the first index's
// coefficients, then of the second's. For the two-part example of IndexPlaces the result is 1, 0,
// 2. The order within an index is kept, and indices other than 0 and 1 would be left out.
std::vector<size_t> DensityOrder(std::span<const IndexPlace> places) {
  std::vector<size_t> order;
  for (size_t m = 0; m < 2; ++m) {
    for (size_t j = 0; j < places.size(); ++j) {
      if (places[j].index == m) order.push_back(j);
    }
  }
  return order;
}

// Gives the number of outcomes, at least 2, after checking that the codes leave no gap. Codes 0,
// 1, 2 give 3; codes 0, 1, 3 are refused because 2 does not occur.
size_t CheckLogitOutcomes(Engine& engine, const Series& y) {
  std::vector<bool> taken;
  bool proportions = false;
  for (const double v : y) {
    // Both range checks come before the conversion to an unsigned place below, which is undefined
    // for a value of -1 or less, and they keep the table of codes to 20 entries.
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
  // Must come before the search for gaps: fractions alone leave the table empty, and fractions
  // with some 1s but no 0 leave a gap at 0, yet both count as two outcomes. Fractions beside a
  // code of 2 or more are refused below.
  if (proportions && taken.size() <= 2) return 2;
  if (std::ranges::find(taken, false) != taken.end() || proportions) {
    Fail(engine, Message::MixtureLogitOutcomes,
         "LHS variable for LOGIT must contain all values 0...J");
  }
  // A sample holding only 0 fills one entry of the table, yet still counts as two outcomes.
  return std::max<size_t>(taken.size(), 2);
}

// Families with a routine of their own are sent off first; the rest share the density, start and
// search below. The columns of x already stand in the order given by `order`. `limited` is read
// for the censored family alone, and must not be null there.
PooledModel FitPooledModel(Engine& engine, const ModelOptions& options, const ModelKind& kind,
                           const EstimationSample& sample, const SeriesList& x,
                           std::span<const size_t> order, const FitRequest& request,
                           const LimitedProblem* limited) {
  if (kind.family == Family::Ordered) {
    return detail::FitPooledOrderedProbabilities(engine, options, kind, sample, x, order);
  }
  if (kind.family == Family::Size)
    return detail::FitPooledSizes(engine, options, kind, sample, x, request);
  // A Poisson or negative binomial kind that does not count in full passes on to the general path
  // below.
  if (kind.counts_in_full())
    return detail::FitPooledCounts(engine, options, kind, sample, x, order, request);
  if (kind.family == Family::Bivariate) {
    return detail::FitPooledProbits(engine, options, kind, sample, x, order, request);
  }
  if (kind.family == Family::TwoPart) {
    return detail::FitPooledTwoParts(engine, options, kind, sample, x, order, request);
  }
  if (kind.family == Family::RandomEffectsSelection) {
    return detail::FitPooledSelection(engine, options, kind, sample, x, order, request);
  }
  // Still null for the censored family, whose branch below sets it before the search.
  PooledModel model{.density = DensityOf(engine, options, kind, sample, x)};
  if (kind.family == Family::Frontier) {
    model.own_blocks =
        VarianceBlocks(*kind.frontier, GatherSeries(engine, sample, kind.frontier->variables()));
    // The earlier FRONTIER's estimates, refitted on this sample: the search starts at its end and
    // says nothing of that, unless it fails.
    const IndexLikelihood likelihood(sample, model.density);
    Vector start = MixedFrontierStart(engine, *kind.frontier, order);
    // The start is passed on without being moved, because a failed quiet search needs it again for
    // the reported one.
    std::optional<Fit> fit = FitQuietly(engine, likelihood, start, request.OnTheWay());
    model.fit = fit ? *std::move(fit)
                    : FitByMaximumLikelihood(engine, request.OnTheWay(), sample, likelihood,
                                             std::move(start));
    return model;
  }
  // The coefficients come first and the model's own parameters after them, so back() is the last
  // of its own parameters. Whatever the branches below do not set starts at zero.
  const size_t own = kind.own_parameters();
  Vector start(x.size() + own, 0.0);
  if (kind.family == Family::Censored) {
    model.density = std::make_shared<const LimitedDensity>(limited->outcome, x);
    // The least squares of the regressors in the order of the right-hand side.
    const LeastSquaresFit& ols = limited->least_squares;
    // Least squares has its coefficients in the order of the right-hand side, the vector in that
    // of `order`. With order 0, 2, 1 and estimates 5, 0.3, -2 the start is 5, -2, 0.3.
    for (size_t j = 0; j < order.size(); ++j) start[j] = ols.coefficients[order[j]];
    // The floor keeps the starting sigma above zero when the regression fits exactly.
    start.back() = std::max(std::sqrt(ols.variance), 1e-4);
    model.own = {{"Std.Dev."}};
    model.own_heading = "Variance parameter given is sigma";
  } else if (kind.selection_regressors > 0) {
    // Least squares of the selected spells, the held probit's estimates, and a probit whose error
    // is apart from the duration's.
    const HeldSelectionEquation& held = *FindHeldEquation(engine);
    const Series selected = GatherSeries(engine, sample, held.dependent);
    // The copy carries x in the order of the vector, so the estimates can be copied straight into
    // the start without going through `order`.
    EstimationSample ordered = sample;
    ordered.x = x;
    const EstimationSample spells =
        ordered.Select(sample.Where([&](size_t i) { return selected[i] > 0.5; }));
    const LeastSquaresFit ols = FitStartingRegression(engine, options, spells, kStartTitle);
    std::copy(ols.coefficients.begin(), ols.coefficients.end(), start.begin());
    // The own parameters are the scale, the probit's coefficients and the correlation. With three
    // regressors and two in the probit, the scale is element 3, the probit takes 4 and 5, and the
    // correlation is element 6, left at zero.
    start[x.size()] = std::max(std::sqrt(ols.variance), 1e-4);
    std::ranges::copy(held.coefficients, start.begin() + static_cast<std::ptrdiff_t>(x.size()) + 1);
    model.own_blocks = {
        {"Scale parameter of the duration distribution", {{"ScalParm"}}, BlockRole::Scale},
        Coefficients("Parameters in selection equation",
                     GatherSeries(engine, sample, held.regressors), "C", BlockRole::SecondIndex),
        {"Correlation between heterogeneity and selection",
         {{"Rho(e,u)", "RHO_EU"}},
         BlockRole::Correlation}};
    // The flat list of names follows the blocks, so the blocks must stay in the order in which the
    // parameters stand in the vector.
    for (const ParameterBlock& block : model.own_blocks) {
      model.own.insert(model.own.end(), block.parameters.begin(), block.parameters.end());
    }
    // Fixing the last element at zero keeps the correlation out of this search; its value in the
    // pooled fit is therefore no estimate.
    RestrictedStart apart(start);
    apart.Fix(start.size() - 1, 0);
    model.fit = FitByMaximumLikelihood(engine, request.OnTheWay(), sample,
                                       IndexLikelihood(sample, model.density), apart);
    // Returning here also keeps the names set above from being replaced by the single scale of the
    // plain survival model further down.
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
    // The density searches over ln sigma, so the start is a logarithm: a deviation of 2 gives
    // about 0.69. The floor keeps the logarithm finite. The element after it stays at zero, which
    // stands for a correlation of zero.
    start[x.size()] = std::log(std::max(std::sqrt(ols.variance), 1e-4));
    model.own_blocks = {
        {"Disturbance standard deviation", {{"Sigma"}}, BlockRole::Scale},
        {"Correlation between regression and probit", {{"Rho"}}, BlockRole::Correlation}};
    model.own = {{"Sigma"}, {"Rho"}};
  }
  // Only the name and heading are set here; the starting value of the scale is left as it stands.
  if (kind.family == Family::Survival) {
    model.own = {{"ScalParm"}};
    model.own_heading = "Scale parameter of the duration distribution";
  }
  if (kind.family == Family::NegativeBinomial) {
    // The search starts from a dispersion of 1, with the coefficients at zero unless a branch
    // above has set them.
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
