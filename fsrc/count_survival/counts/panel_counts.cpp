// Poisson and negative binomial models with an effect for each group of a panel.

#include "count_survival/counts/panel_counts.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <variant>

#include "common/engine.h"
#include "common/messages.h"
#include "common/options/count_options.h"
#include "common/output.h"
#include "count_survival/counts/count_effects.h"
#include "count_survival/counts/count_fit.h"
#include "count_survival/counts/count_forms.h"
#include "count_survival/counts/count_listing.h"
#include "criteria/mixed_likelihood.h"
#include "estimation/estimate_mixture.h"
#include "estimation/gather_sample.h"
#include "estimation/maximum_likelihood.h"
#include "estimation/model_setup.h"
#include "estimation/restricted_start.h"
#include "likelihoods/counts/panel_count_likelihood.h"
#include "linear/panel/fixed_effects_check.h"

namespace rorode {
namespace {

// A fitted model, as far as it differs from the others.
struct PanelResults {
  Fit fit;  // As it is reported.
  std::vector<std::string> notes;
  ParameterBlock effect_parameters;
  ResultScalars scalars;  // Only the two that take a model's names.
  std::vector<NamedMatrix> matrices;
  // ln of the factor by which the effects multiply the mean.
  std::function<double(VectorView)> log_mean_effect = [](VectorView) { return 0.0; };
  // What a later command reads, if the model's mean can be made again.
  std::optional<FittedModel> fitted;
  // The Poisson model took the place of the negative binomial, as its limit.
  bool as_poisson = false;
};

// The pooled model, and the Poisson fit that started it (the same, for the Poisson model).
struct PooledCounts {
  CountFit model;
  Fit poisson;
};

bool IsPoisson(const ModelOptions& options) { return options.count->form == CountForm::Poisson; }

double SumOver(VectorView values, Block rows) {
  return Sum(values.subspan(rows.begin, rows.size()));
}

void RequireWithinVariation(Engine& engine, const EstimationSample& sample) {
  if (sample.x.empty() || !CheckFixedEffectsData(engine, sample.x, sample.groups).empty()) {
    Fail(engine, Message::PanelTimeInvariantVariable,
         "Cannot fit FEM with time invariant variables.");
  }
}

// A group without events gets the mean of the others' constants.
NamedMatrix GroupConstants(const CountData& data, VectorView b) {
  constexpr size_t kMostConstants = 100'000;
  const auto [counts, means] = TotalsOfGroups(data, b);
  Vector constants(counts.size());
  for (size_t g = 0; g < counts.size(); ++g) {
    if (counts[g] > 0) constants[g] = std::log(counts[g] / means[g]);
  }
  const double mean =
      Sum(constants) / static_cast<double>(counts.size() - CountZeros(Series("", counts)));
  for (size_t g = 0; g < counts.size(); ++g) {
    if (counts[g] == 0) constants[g] = mean;
  }
  constants.resize(std::min(constants.size(), kMostConstants));
  return {"ALPHAFE", Matrix::Column(constants)};
}

// The effects in closed form have second derivatives, whose inverse is the covariance. Where they
// are singular the search has ended on a flat stretch, and the point is no estimate: the command
// ends with error 143.
FitRequest ClosedFormRequest(const ModelOptions& options) {
  FitRequest request = FitRequest::From(options);
  request.Prefer(SearchMethod::Bfgs, Curvature::Hessian);
  return request;
}

PanelResults FitFixedEffects(Engine& engine, const ModelOptions& options, const CountData& data,
                             Vector start, size_t all_groups) {
  const bool is_poisson = IsPoisson(options);
  const EstimationSample& sample = data.sample;
  const PanelCountLikelihood likelihood(
      sample, is_poisson ? PanelCountForm::PoissonFixed : PanelCountForm::NegativeBinomialFixed,
      data.poisson.log_exposure);
  PanelResults results{FitByMaximumLikelihood(
      engine, FitRequest::From(options).Prefer(SearchMethod::Newton, Curvature::Hessian), sample,
      likelihood, std::move(start))};
  // A group whose counts are all zero adds nothing to a conditional likelihood.
  const Series counts("", TotalsOfGroups(data, results.fit.estimates).counts);
  results.notes = {format::Text("('Missing or sumY=0, Skipped',I6,' groups')",
                                all_groups - sample.groups.size() + CountZeros(counts))};
  if (is_poisson) {
    NamedMatrix constants = GroupConstants(data, results.fit.estimates);
    if (AllFinite(constants.value.elements())) results.matrices = {std::move(constants)};
  } else {
    // Conditioning removes a group's dispersion, but not the level of its lambda.
    results.notes.push_back("No constant: slopes depend on origins of X");
  }
  return results;
}

// The slopes, then the parameters of the effects' distribution, as the table shows them.
ParameterLayout RandomEffectsLayout(const CountData& data, const ParameterBlock& effects) {
  return {Coefficients("", data.sample.x, "B", BlockRole::Index), effects};
}

// The excess variance of the groups' totals, as a share of their squared means.
double EffectVariance(const CountData& data, VectorView b) {
  const auto [counts, means] = TotalsOfGroups(data, b);
  return std::clamp((SumOfSquares(counts - means) - Sum(counts)) / SumOfSquares(means), 0.05, 10.0);
}

// The score in the variance of gamma effects at 0, where the model is the pooled Poisson: that of
// the negative binomial of the groups' totals, half the sum of (Y - Lambda)^2 - Y.
double ScoreOfNoEffect(const CountData& data, VectorView b) {
  const auto [counts, means] = TotalsOfGroups(data, b);
  return (SumOfSquares(counts - means) - Sum(counts)) / 2;
}

// Where the pooled Poisson's groups vary less than its means allow, the likelihood falls as the
// variance of the effects leaves 0, and the maximum is at that bound, where no search can end: the
// effects' theta has no finite value there, and a search that runs towards it stops where theta
// leaves the likelihood's range. That bound is the estimate, from whatever start, unless ;Maxit=0
// or ;Load asks for the start, or weights make the pooled fit another model.
bool MaximumAtNoVariance(const ModelOptions& options, const CountData& data, const Fit& without) {
  const bool searched = options.settings.maximum_iterations > 0 && !options.parameters.load;
  return searched && !data.sample.weighted() && !(ScoreOfNoEffect(data, without.estimates) > 0);
}

// At the bound the model is the pooled Poisson, whose covariance it takes; a sandwich is that of
// the pooled model over the groups, as the effects' model would make it, their scores summed in
// each. Under restrictions of ;Rst on the slopes alone it is the restricted pooled model, fitted
// here (not with a sandwich). Nothing where they fix or tie the effects' parameter, or that fit
// fails.
std::optional<Fit> WithoutEffects(Engine& engine, const FitRequest& request, const CountData& data,
                                  const Fit& pooled, const RestrictedStart& start, size_t at) {
  const PanelCountLikelihood without(data.sample, PanelCountForm::PoissonPooled,
                                     data.poisson.log_exposure);
  if (start.is_restricted()) {
    const std::string& effect = start.rules[at].label;
    const bool slopes_alone =
        !start.constraints && !effect.empty() &&
        std::ranges::none_of(std::span(start.rules).first(at),
                             [&](const ParameterRule& rule) { return rule.label == effect; });
    if (!slopes_alone || pooled.robust || pooled.clusters) return std::nullopt;
    RestrictedStart slopes(Vector(start.values.begin(), start.values.begin() + at));
    slopes.rules.assign(start.rules.begin(), start.rules.begin() + at);
    std::optional<Fit> fit = FitQuietly(engine, without, slopes);
    if (!fit || fit->exit != ExitStatus::Converged) return std::nullopt;
    return fit;
  }
  if (!pooled.robust && !pooled.clusters) return pooled;
  std::optional<Fit> fit =
      CovarianceAt(engine, request.covariance, data.sample, without, pooled.estimates);
  if (!fit) Fail(engine, Message::CovarianceSingular, ExitStatus::SingularCovariance);
  Fit reported = pooled;
  reported.covariance = std::move(fit->covariance);
  reported.robust = fit->robust;
  reported.clusters = fit->clusters;
  return reported;
}

PanelResults FitGammaEffects(Engine& engine, const ModelOptions& options, const CountData& data,
                             const Fit& pooled) {
  const ParameterBlock effects{"", {{"Alpha"}}, BlockRole::Heterogeneity};
  const ParameterLayout layout = RandomEffectsLayout(data, effects);
  const size_t at = layout.range(BlockRole::Heterogeneity).first;
  const FitRequest request = ClosedFormRequest(options);
  const VectorView b = pooled.estimates;
  const RestrictedStart start = ParseParameterRestrictions(
      engine, request.start,
      PlacedByRole(layout, {{BlockRole::Index, b},
                            {BlockRole::Heterogeneity, {{1 / EffectVariance(data, b)}}}}));
  PanelResults results{.effect_parameters = effects};
  const std::optional<Fit> without = WithoutEffects(engine, request, data, pooled, start, at);
  if (without && MaximumAtNoVariance(options, data, *without)) {
    results.fit = *without;
    results.fit.estimates = Concatenate(without->estimates, Vector{0});
    results.fit.covariance = SymmetricMatrix(at + 1);
    SetBlock(results.fit.covariance, 0, without->covariance);
    ++results.fit.free_count;  // as in a search that ended at the bound
    results.notes = {"NOTE:Estimate of Alpha is at its bound, 0.",
                     "Covariance is that of the model without it."};
  } else {
    const PanelCountLikelihood likelihood(data.sample, PanelCountForm::PoissonGamma,
                                          data.poisson.log_exposure);
    const Fit fit = FitByMaximumLikelihood(engine, request, data.sample, likelihood, start);
    const double alpha = 1 / fit.estimates[at];
    results.fit = Reparameterized(fit, at, alpha, -alpha * alpha);
  }
  const double alpha = results.fit.estimates[at];
  results.scalars = {.lmda = {{"ALPHA", alpha}}, .theta = {{"SIGMAU", std::sqrt(alpha)}}};
  // The effects have a mean of 1: the mean is that of the Poisson.
  if (data.derived.sources.empty()) {
    results.fitted = FittedModel{.record = StoredCounts(options, PredictionKind::LoglinearCount)};
  }
  return results;
}

// Where the shapes of the beta effects both run off to infinity, p = a / (a + b) is the same in
// every group: the effects have no variance, and the model is the pooled NB1 model, whose theta is
// a / b and whose constant is moved by ln(b / a); where b / a goes to 0 as well, it is the pooled
// Poisson model. Without effects in the groups the likelihood rises towards that limit, where no
// search can end, and stops short of it with shapes of 1e7 and standard errors of 1e10. A search
// free to go anywhere that ends no higher than such a limit has found nothing beyond it. The
// allowance is for the rounding of the log-gamma functions of such shapes.
enum class BetaLimit { None, Poisson, NegativeBinomial1 };

BetaLimit LimitOfBetaEffects(Engine& engine, const ModelOptions& options, const CountData& data,
                             const Fit& fit, const Fit& poisson, const RestrictedStart& start) {
  const bool free = options.settings.maximum_iterations > 0 && !options.parameters.load &&
                    !start.is_restricted() && !data.sample.weighted() &&
                    HasConstant(options.variables.rhs);
  if (!free) return BetaLimit::None;
  const auto no_higher = [&fit](double limit) {
    return !(fit.log_likelihood > limit + 1e-6 * std::max(1.0, std::abs(limit)));
  };
  if (no_higher(poisson.log_likelihood)) return BetaLimit::Poisson;
  CountModel model = data.poisson;
  model.law = CountLaw::NegativeBinomial1;
  const std::optional<Fit> pooled = FitQuietly(
      engine, *CountDataLikelihood(data.sample, model),
      PlacedByRole(model.layout(),
                   {{BlockRole::Index, poisson.estimates}, {BlockRole::Dispersion, {{1.0}}}}));
  const bool limit =
      pooled && pooled->exit == ExitStatus::Converged && no_higher(pooled->log_likelihood);
  return limit ? BetaLimit::NegativeBinomial1 : BetaLimit::None;
}

// The fit, or where the effects have no variance the limit that the shapes run off to. The mean is
// lambda b / (a - 1), so the start leaves it as it is.
std::variant<PanelResults, BetaLimit> FitBetaEffects(Engine& engine, const ModelOptions& options,
                                                     const CountData& data, VectorView b,
                                                     const Fit& poisson) {
  const PanelCountLikelihood likelihood(data.sample, PanelCountForm::NegativeBinomialBeta,
                                        data.poisson.log_exposure);
  const ParameterBlock effects{"Parameters of the beta distribution of the effects",
                               {{"AN"}, {"BN"}},
                               BlockRole::Heterogeneity};
  const ParameterLayout layout = RandomEffectsLayout(data, effects);
  // The Hessian on the way to a limit is all but singular, and so may the outer product be that
  // stands in for it: neither ends the command until the fit has been compared with the limits.
  FitRequest request = ClosedFormRequest(options);
  request.covariance.falls_back_to_outer_product = true;
  request.covariance.singular_left_to_model = true;
  const RestrictedStart start = ParseParameterRestrictions(
      engine, request.start,
      PlacedByRole(layout, {{BlockRole::Index, b}, {BlockRole::Heterogeneity, {{4, 3}}}}));
  const Fit fit = FitByMaximumLikelihood(engine, request, data.sample, likelihood, start);
  if (const BetaLimit limit = LimitOfBetaEffects(engine, options, data, fit, poisson, start);
      limit != BetaLimit::None) {
    return limit;
  }
  if (fit.outer_product_fallback || fit.exit == ExitStatus::SingularCovariance) {
    Fail(engine, Message::CovarianceSingular, ExitStatus::SingularCovariance);
  }
  const ParameterRange shapes = layout.range(BlockRole::Heterogeneity);
  const auto a = [shapes](VectorView p) { return p[shapes.first]; };
  const auto b_shape = [shapes](VectorView p) { return p[shapes.end() - 1]; };
  PanelResults results{
      .fit = fit,
      .effect_parameters = effects,
      .scalars = {.lmda = {{"AN", a(fit.estimates)}}, .theta = {{"BN", b_shape(fit.estimates)}}},
      .log_mean_effect = [a, b_shape](VectorView p) {
        return std::log(BetaEffectsFactor(a(p), b_shape(p)));
      }};
  if (data.derived.sources.empty()) {
    results.fitted = FittedModel{.record = StoredCounts(options, PredictionKind::BetaEffectsCount)};
  }
  return results;
}

PanelResults FitNormalEffects(Engine& engine, const ModelOptions& options, const CountData& data,
                              const CountFit& pooled) {
  const CountModel& model = pooled.model;
  // The count model whose heterogeneity is the effect, in the parameters of the search.
  CountModel with_effect = model;
  with_effect.heterogeneity = NormalRule(options);
  const size_t sigma = with_effect.layout().range(BlockRole::Heterogeneity).first;
  const FitRequest request = OuterProductRequest(options);
  MixtureFit mixture = EstimateMixture(
      engine, request, data.sample,
      {.pooled = [&] { return pooled.fit; },
       .mixture =
           [&](const Fit&) {
             return MixedModel::Of(std::make_shared<MixedLikelihood>(
                 data.sample, CountDensityOf(model), Draws::Quadrature(NormalRule(options))));
           },
       .start =
           [&](const Fit& fit) {
             Vector start = PlacedByRole(with_effect.layout(), model.layout(), fit.estimates);
             start[sigma] = std::sqrt(std::log1p(EffectVariance(data, fit.estimates)));
             return CountStart(engine, options, request, model, start);
           },
       .report = [](const MixtureFit&) {}});
  // With ;Maxit=0 the start is what was asked for.
  const bool spread_at_zero =
      options.settings.maximum_iterations > 0 && TakeNegligibleSpreadAtZero(mixture, sigma);
  const Fit fit = CountFit{model, mixture.fit}.Reported();

  PanelResults results{
      .fit = fit,
      .notes = {"Normally distributed random effect"},
      .scalars = {.theta = {{"SIGMAU", fit.estimates[sigma]}}},
      .log_mean_effect = [sigma](VectorView p) { return p[sigma] * p[sigma] / 2; }};
  if (model.layout().has(BlockRole::Dispersion)) {
    results.effect_parameters.parameters.push_back({"Alpha"});
    results.scalars.lmda = {"ALPHA",
                            fit.estimates[model.layout().range(BlockRole::Dispersion).first]};
  }
  results.effect_parameters.parameters.push_back({"Sigma"});
  if (spread_at_zero) {
    results.notes.insert(results.notes.end(), {"NOTE:Estimate of Sigma < .001.Set to 0",
                                               "Covariance is that of the model without it."});
  }
  if (data.derived.sources.empty()) {
    results.fitted =
        FittedModel{.parameters = mixture.fit.estimates,
                    .covariance = mixture.fit.covariance,
                    .record = StoredCounts(options, PredictionKind::RandomEffectsCount)};
    KeepCountShape(results.fitted->record, with_effect);
  }
  return results;
}

// The model that takes the place of the beta effects, of which their ;Start and their ;Rst, which
// then only names their parameters, do not speak.
ModelOptions InPlaceOfBetaEffects(ModelOptions options, CountForm form) {
  options.count->form = form;
  ParameterOptions& given = options.parameters;
  given.start.reset();
  given.start_values.reset();
  given.restrictions.reset();
  given.restriction_scalars.clear();
  return options;
}

ModelOptions AsPoisson(const ModelOptions& options) {
  return InPlaceOfBetaEffects(options, CountForm::Poisson);
}

// Nothing where another model's results, in its place, are the command's.
std::optional<PanelResults> FitRandomEffects(Engine& engine, const ModelOptions& options,
                                             const CountData& data, const CountData& pooled_data,
                                             const PooledCounts& pooled) {
  if (options.heterogeneity.normal) return FitNormalEffects(engine, options, data, pooled.model);
  if (IsPoisson(options)) return FitGammaEffects(engine, options, data, pooled.poisson);
  const CountFit& negbin = pooled.model;
  const VectorView b = negbin.model.layout().range(BlockRole::Index).of(negbin.fit.estimates);
  std::variant<PanelResults, BetaLimit> beta =
      FitBetaEffects(engine, options, data, b, pooled.poisson);
  if (PanelResults* results = std::get_if<PanelResults>(&beta)) return std::move(*results);
  Output& out = engine.out();
  if (std::get<BetaLimit>(beta) == BetaLimit::Poisson) {
    ReportWarning(engine, Message::NoOverdispersion);
    out.WriteOutputLine("The beta effects run off to the Poisson model, their limit,");
    out.WriteOutputLine("whose random effects are fitted in their place.");
    PanelResults results = FitGammaEffects(engine, AsPoisson(options), data, pooled.poisson);
    results.as_poisson = true;
    return results;
  }
  out.WriteOutputLine("The beta effects have no variance: their shapes run off to the");
  out.WriteOutputLine("pooled NB1 model, their limit, which is fitted in their place.");
  ModelOptions negbin1 = InPlaceOfBetaEffects(options, CountForm::NegativeBinomial1);
  negbin1.panel = {};
  EstimateDispersedCounts(engine, negbin1, pooled_data);
  return std::nullopt;
}

PooledCounts FitPooled(Engine& engine, const ModelOptions& options, const CountData& data) {
  const PoissonStage poisson = FitPoissonStage(engine, options, data);
  if (IsPoisson(options)) return {{data.poisson, poisson.fit}, poisson.fit};
  return {FitDispersedStage(engine, options, data, CountLaw::NegativeBinomial2, poisson),
          poisson.fit};
}

}  // namespace

CountData PreparePanelData(Engine& engine, const ModelOptions& options,
                           const EstimationSample& panel, const SeriesList& also) {
  EstimationSample sample = WithoutMissing(engine, panel, also);
  if (sample.weighted()) {
    const Series weights = Units::Groups(sample).weights();
    const double mean = Sum(weights) / static_cast<double>(weights.size());
    if (mean > 0) sample.weights = Series(sample.weights.name(), sample.weights.values() / mean);
  }
  return PrepareCountData(engine, options, std::move(sample));
}

CountData WithRegressors(Engine& engine, CountData data, const TermList& regressors) {
  data.poisson.x = data.sample.x = GatherSeries(engine, data.sample, regressors);
  return data;
}

std::string PanelNote(const ModelOptions& options, size_t groups) {
  const Grouping& periods = options.panel.periods;
  if (periods.variable) return format::Text("('Unbalanced panel has',I7,' individuals')", groups);
  return format::Text("('Sample is',I3,' pds. and',I7,' individuals')", periods.size, groups);
}

GroupTotals TotalsOfGroups(const CountData& data, VectorView b) {
  const GroupLayout& groups = data.sample.groups;
  const Vector lambda = PoissonMeans(data.poisson, b);
  GroupTotals totals;
  for (size_t g = 0; g < groups.size(); ++g) {
    totals.counts.push_back(SumOver(data.poisson.y, groups[g]));
    totals.means.push_back(SumOver(lambda, groups[g]));
  }
  return totals;
}

void EstimatePanelCounts(Engine& engine, const ModelOptions& options,
                         const EstimationSample& panel) {
  const bool is_random = options.panel.random_effects;
  const TermList& given = options.variables.rhs;
  const TermList rhs = is_random ? given : WithoutConstant(given);
  const CountData pooled_data = PreparePanelData(engine, options, panel);
  const CountData data = WithRegressors(engine, pooled_data, rhs);
  CheckModelSize(engine, rhs.size() + (is_random ? 2 : 0));
  if (!is_random) RequireWithinVariation(engine, data.sample);
  const PooledCounts pooled = FitPooled(engine, options, pooled_data);
  Vector slopes;
  for (size_t j = 0; j < given.size(); ++j) {
    if (!given[j].is_one()) slopes.push_back(pooled.model.fit.estimates[j]);
  }
  ModelOptions in_force = options;
  in_force.variables.rhs = rhs;
  std::optional<PanelResults> fitted =
      is_random ? FitRandomEffects(engine, in_force, data, pooled_data, pooled)
                : FitFixedEffects(engine, in_force, data, slopes, panel.groups.size());
  if (!fitted) return;
  PanelResults& results = *fitted;
  // The model that the results are of.
  const ModelOptions shown = results.as_poisson ? AsPoisson(options) : options;

  ModelSummary summary{.title = "Panel Model with Group Effects",
                       .notes = {PanelNote(options, panel.groups.size()),
                                 format::Text("(A12,' Regression - ',A14)",
                                              IsPoisson(shown) ? "Poisson" : "Neg.Binomial",
                                              is_random ? "Random Effects" : "Fixed Effects")}};
  summary.notes.insert(summary.notes.end() - (is_random ? 0 : 1), results.notes.begin(),
                       results.notes.end());
  ModelReport report = CountReport(engine, shown, data, results.fit, summary);
  report.short_name = "CountPNL";
  report.table.layout =
      is_random ? RandomEffectsLayout(data, results.effect_parameters)
                : ParameterLayout{Coefficients(
                      IsPoisson(shown) ? "Fixed Poisson Regression Model" : "", data.sample.x)};
  report.scalars.lmda = results.scalars.lmda;
  report.scalars.theta = results.scalars.theta;
  report.matrices = std::move(results.matrices);
  report.fitted = std::move(results.fitted);
  ReportAndStore(engine, shown, report);

  ReportShiftedEffects(engine, shown, data, results.fit, results.log_mean_effect);
  ListCountPredictions(engine, shown, {data.poisson, results.fit}, {rhs});
}

}  // namespace rorode
