#include "panel_mixtures/random_parameters/random_parameters_model.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "choice/binary/binary_model.h"
#include "choice/binary/probit_forms.h"
#include "choice/ordered/marginal_effects.h"
#include "choice/ordered/ordered_forms.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/count_options.h"
#include "common/options/frontier_options.h"
#include "common/options/mixture_options.h"
#include "common/output.h"
#include "common/text.h"
#include "count_survival/counts/count_fit.h"
#include "count_survival/limited/limited_model.h"
#include "count_survival/limited/limits.h"
#include "criteria/delta_method.h"
#include "criteria/index_likelihood.h"
#include "criteria/index_prediction.h"
#include "criteria/mixed_likelihood.h"
#include "estimation/draw_rules.h"
#include "estimation/estimate_mixture.h"
#include "estimation/gather_sample.h"
#include "estimation/least_squares_fit.h"
#include "estimation/maximum_likelihood.h"
#include "estimation/model_setup.h"
#include "estimation/optimize.h"
#include "estimation/results/estimates_table.h"
#include "estimation/results/model_report.h"
#include "estimation/results/partial_effects.h"
#include "format/format.h"
#include "likelihoods/binary/binary_densities.h"
#include "likelihoods/counts/loglinear_count_densities.h"
#include "likelihoods/limited/limited_densities.h"
#include "likelihoods/ordered/ordered_densities.h"
#include "likelihoods/survival/parametric_survival_density.h"
#include "linear/linear_predictions.h"
#include "matrix/display.h"
#include "numerics/linear_algebra.h"
#include "panel_mixtures/random_parameters/autocorrelated_likelihood.h"
#include "panel_mixtures/random_parameters/mixed_frontier.h"
#include "panel_mixtures/random_parameters/mixture_specification.h"
#include "panel_mixtures/random_parameters/row_predictions.h"

namespace rorode {
namespace {

constexpr double kLeastSpread = 0.1;
constexpr double kLeastLognormalStart = 0.01;
// Apart from the seeds 123 i + seed (less 1 for even i) of the individuals' own draws.
constexpr double kEffectSeedOffset = 61;

// ---- The models that have the form, each with its own parameters after the random block.

enum class Family {
  Binary,
  Linear,
  Poisson,
  NegativeBinomial,
  Censored,
  Ordered,
  Frontier,
  Survival
};

struct ModelKind {
  Family family = Family::Binary;
  std::string_view name;   // 8 characters, of the title and of ;Table
  std::string_view title;  // of the model
  LinkCdf link = LinkCdf::Normal;
  std::optional<MixedFrontier> frontier;

  bool has_scale() const {
    return family == Family::Linear || family == Family::Censored || family == Family::Survival;
  }
  size_t own_parameters() const {
    if (family == Family::Frontier) return 2 + frontier->mean.size();
    return family == Family::Binary || family == Family::Poisson ? 0 : 1;
  }
};

ModelKind KindOf(Engine& engine, const ModelOptions& options) {
  switch (options.code) {
    case ModelCode::Probit: {
      const ProbitLink& link = LinkOf(options);
      switch (link.cdf) {
        case LinkCdf::ComplementaryLogLog:
          return {Family::Binary, "CmpLogLg", "Complementary log log probability ", link.cdf};
        case LinkCdf::Gompertz:
          return {Family::Binary, "Gompertz", "Loglog (Gompertz) probability model", link.cdf};
        default:
          return {Family::Binary, "Probit  ", "PROBIT (normal)  probability model", link.cdf};
      }
    }
    case ModelCode::Logit:
      return {Family::Binary, "Logit   ", "LOGIT (Logistic) probability model", LinkCdf::Logistic};
    case ModelCode::Regress:
      return {Family::Linear, "LinearRg", "LINEAR regression model"};
    case ModelCode::Ordered:
      if (options.heterogeneity.variance.empty() && ThresholdCovariates(options).empty()) {
        return {Family::Ordered, "OrdProbs", "Ordered probability model",
                OrderedLinkOf(options).cdf};
      }
      break;
    case ModelCode::Survival:
      // ln t = x'b + sigma e, e of the form's distribution.
      switch (static_cast<SurvivalForm>(options.model.code)) {
        case SurvivalForm::Weibull:
          return {Family::Survival, "WiblSurv", "Weibull duration model"};
        case SurvivalForm::Lognormal:
          return {Family::Survival, "NrmlSurv", "Lognormal duration model"};
        case SurvivalForm::Loglogistic:
          return {Family::Survival, "LogtSurv", "Loglogistic duration model"};
        default:
          break;
      }
      break;
    case ModelCode::Tobit:
      if (!options.limits.truncation) {
        return {Family::Censored, "Tobit   ", "TOBIT (censored) regression model "};
      }
      break;
    case ModelCode::Poisson:
      if (options.count->form == CountForm::Poisson) {
        return {Family::Poisson, "Poisson ", "POISSON regression model          "};
      }
      if (options.count->form == CountForm::NegativeBinomial) {
        return {Family::NegativeBinomial, "NegBnReg", "Negative binomial regression model"};
      }
      break;
    case ModelCode::Frontier: {
      const MixedFrontier frontier = ReadMixedFrontier(engine, options);
      return {Family::Frontier, "Frontier", frontier.title(), LinkCdf::Normal, frontier};
    }
    default:
      break;
  }
  FailMixtureNotAvailable(
      engine, ModelName(options.code).empty() ? "This model" : ModelName(options.code), options);
}

constexpr double kMostLogitOutcomes = 20;

// The outcomes of LOGIT are 0, 1, ..., J, each taken, with J at most 19; the random parameters of a
// multinomial logit are not built.
void CheckLogitOutcomes(Engine& engine, const Series& y) {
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
  if (proportions && taken.size() <= 2) return;
  if (std::ranges::find(taken, false) != taken.end() || proportions) {
    Fail(engine, Message::MixtureLogitOutcomes,
         "LHS variable for LOGIT must contain all values 0...J");
  }
  if (taken.size() > 2)
    FailNotAvailable(engine, "LOGIT with random parameters and more than two outcomes");
}

// The model without random parameters: its density, with the coefficients of `x` in its first
// index, its fit, and the names of its own parameters, which follow the coefficients.
struct PooledModel {
  std::shared_ptr<const Density> density;
  Fit fit;
  std::vector<ParameterName> own;
  std::string own_heading;
  std::shared_ptr<const OrderedDensity> ordered;  // The density, of an ordered model.
  // Of the table, where the own parameters are not one block.
  std::vector<ParameterBlock> own_blocks;
};

Series LogExposure(Engine& engine, const ModelOptions& options, const EstimationSample& sample) {
  if (!options.count->exposure) return {};
  const Series exposure = GatherSeries(engine, sample, Term(*options.count->exposure));
  Vector logs;
  for (const double e : exposure) logs.push_back(std::log(e));
  return {exposure.name(), std::move(logs)};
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
    case Family::Censored:
      return std::make_shared<const LimitedDensity>(
          GatherLimitedOutcome(engine, sample, LimitForm::Censored, CensoringLimits(options)), x);
    case Family::Poisson:
      return std::make_shared<const PoissonDensity>(sample.y(), x,
                                                    LogExposure(engine, options, sample));
    case Family::NegativeBinomial:
      return std::make_shared<const NegativeBinomialDensity>(sample.y(), x,
                                                             LogExposure(engine, options, sample));
    case Family::Frontier:
      return MixedFrontierDensity(*kind.frontier, sample.y(), x,
                                  GatherSeries(engine, sample, kind.frontier->mean));
    case Family::Survival: {
      Vector t(sample.size());
      // Of ln t, beyond which a duration is not a logarithm.
      constexpr double kLargestLogDuration = 15;
      for (size_t i = 0; i < t.size(); ++i) {
        if (!(std::abs(sample.y()[i]) <= kLargestLogDuration)) {
          Fail(engine, Message::SurvivalDataNotLogs);
        }
        t[i] = std::exp(sample.y()[i]);
      }
      SurvivalSpells spells{.durations = Series(sample.y().name(), std::move(t))};
      if (sample.lhs.size() > 1) spells.ended = sample.lhs[1];
      return std::make_shared<const ParametricSurvivalDensity>(
          static_cast<SurvivalForm>(options.model.code), std::move(spells), x, SeriesList{},
          SeriesList{}, false, LinkCdf::Normal);
    }
    case Family::Ordered:
      break;
  }
  return nullptr;
}

// Fitted quietly, from least squares where the model has a scale; the ordered model shows its
// pooled fit, which it fits in the order of the right-hand side.
PooledModel FitPooledModel(Engine& engine, const ModelOptions& options, const ModelKind& kind,
                           const EstimationSample& sample, const SeriesList& x,
                           std::span<const size_t> order, const FitRequest& request) {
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
  PooledModel model{.density = DensityOf(engine, options, kind, sample, x)};
  if (kind.family == Family::Frontier) {
    model.own_blocks =
        VarianceBlocks(*kind.frontier, GatherSeries(engine, sample, kind.frontier->mean));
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
  if (kind.has_scale()) {
    const LeastSquaresFit ols = FitLeastSquares(engine, sample.WithEquation(sample.y(), x));
    std::copy(ols.coefficients.begin(), ols.coefficients.end(), start.begin());
    start.back() = std::max(std::sqrt(ols.variance), 1e-4);
    model.own = {{"Std.Dev."}};
    model.own_heading = "Variance parameter given is sigma";
  }
  if (kind.family == Family::Survival) {
    model.own = {{"ScalParm"}};
    model.own_heading = "Scale parameter of the duration distribution";
  }
  if (kind.family == Family::NegativeBinomial) {
    start.back() = 1.0;
    model.own = {{"ScalParm"}};
    model.own_heading = "Dispersion parameter for NegBin distribution";
  }
  model.fit = FitByMaximumLikelihood(engine, request.OnTheWay(), sample,
                                     IndexLikelihood(sample, model.density), start);
  return model;
}

// ---- The draws and the random coefficients.

struct DrawForm {
  TermLaw law = TermLaw::Normal;
  CoefficientForm form = CoefficientForm::Linear;
  double sign = 1;
  double shift = 0;
  bool symmetric = true;  // turning the sign of its spread leaves the model as it is
};

DrawForm FormOf(const RandomParameter& parameter) {
  if (parameter.spread_tied_to_mean) {
    // mean (1 + t): from 0 to twice the mean, with its peak at the mean.
    return {TermLaw::Triangular, CoefficientForm::Scaled, 1, 1, false};
  }
  switch (parameter.distribution) {
    case RandomDistribution::Normal:
      return {};
    case RandomDistribution::Lognormal:
      return {.form = CoefficientForm::Exponential};
    case RandomDistribution::Uniform:
      return {.law = TermLaw::Uniform};
    case RandomDistribution::Triangular:
      return {.law = TermLaw::Triangular};
    case RandomDistribution::HalfNormal:
      return {.law = TermLaw::HalfNormal, .sign = -1, .symmetric = false};
    case RandomDistribution::CentredExponential:
      return {.law = TermLaw::CentredExponentialOfNormal, .symmetric = false};
    case RandomDistribution::LogInverseGaussian:
      return {.law = TermLaw::LogInverseGaussian, .symmetric = false};
    case RandomDistribution::LogGamma:
      return {.law = TermLaw::LogExponential, .symmetric = false};
    case RandomDistribution::Logistic:
      return {.law = TermLaw::Logistic};
    case RandomDistribution::Rayleigh:
      return {.law = TermLaw::Rayleigh, .sign = -1, .symmetric = false};
  }
  return {};
}

// With ;AR1 each coefficient has a term of its law for every period; the term of a spread tied to
// its mean is centred, so that the coefficient is its mean times 1 + v(t).
std::shared_ptr<const Likelihood> AutocorrelatedModel(
    const RandomParameterSpecification& specification, const EstimationSample& sample,
    std::shared_ptr<const Density> density, const DrawPlan& plan, const SeriesList& shifters,
    std::vector<Mixing::CellEffect> cell_effects) {
  DrawPlan periods = plan;
  periods.terms.clear();
  for (size_t t = 0; t < sample.groups.largest_size(); ++t) {
    for (size_t r = 0; r < specification.random_count(); ++r) {
      DrawTerm term = plan.terms[r];
      if (specification.random[r].spread_tied_to_mean) term.shift = 0;
      periods.terms.push_back(term);
    }
  }
  AutocorrelatedMixing mixing{.correlated = specification.correlated,
                              .mean_shifters = shifters,
                              .cell_effects = std::move(cell_effects)};
  for (size_t r = 0; r < specification.random_count(); ++r) {
    mixing.coefficients.push_back(
        {.regressor = specification.mean(r), .form = FormOf(specification.random[r]).form});
  }
  return std::make_shared<const AutocorrelatedLikelihood>(
      sample, std::move(density), std::move(mixing), Draws::Make(periods, sample.groups.size()));
}

// ---- The parameters as users see them (mixture_specification.h) and as the mixed likelihood
// keeps them, with the model's own parameters right after the coefficients: for each of its
// parameters, the place of that parameter among the users'.
// The mixing block may end with `extra` loadings of effects of the model's own, which the users'
// vector has after the model's own parameters.
std::vector<size_t> PlacesForMixture(const RandomParameterSpecification& specification, size_t own,
                                     size_t extra = 0) {
  const size_t k = specification.coefficients;
  const size_t mixing = specification.size() - k;
  std::vector<size_t> places;
  for (size_t j = 0; j < k; ++j) places.push_back(j);
  for (size_t j = 0; j < own; ++j) places.push_back(specification.size() + j);
  for (size_t j = 0; j < mixing; ++j) places.push_back(k + j);
  for (size_t j = 0; j < extra; ++j) places.push_back(specification.size() + own + j);
  return places;
}

std::string Short(std::string_view name, size_t length) {
  return std::string(name.substr(0, std::min(length, name.size())));
}

std::string EffectLabel(size_t e) { return format::Text("('R.E.(',I2.2,')')", e + 1); }

// The labels of the blocks, as Part of the table.
ParameterLayout LayoutOf(const RandomParameterSpecification& specification,
                         const std::vector<std::string>& names, const PooledModel& pooled,
                         const MixedFrontier* frontier,
                         const std::vector<std::string>& mean_shifters,
                         const std::vector<std::string>& spread_shifters) {
  const auto& random = specification.random;
  std::vector<std::string> nonrandom;
  for (const size_t k : specification.nonrandom) nonrandom.push_back(names[k]);
  std::vector<std::string> means;
  for (const RandomParameter& parameter : random) means.push_back(names[parameter.regressor]);
  const auto named = [](const std::vector<std::string>& labels) {
    std::vector<ParameterName> parameters;
    for (const std::string& label : labels) parameters.push_back({label});
    return parameters;
  };
  const auto pair_label = [](char first, std::string_view a, std::string_view b) {
    return std::string(1, first) + Short(a, 3) + "_" + Short(b, 3);
  };
  ParameterLayout layout;
  if (!nonrandom.empty()) {
    layout.blocks.push_back(Coefficients(
        frontier ? "Production / Cost parameters, nonrandom first" : "Nonrandom parameters",
        nonrandom, "B", BlockRole::Index));
  }
  layout.blocks.push_back(Coefficients("Means for random parameters", means, "B",
                                       nonrandom.empty() ? BlockRole::Index : BlockRole::Unnamed));
  std::string spreads = specification.correlated
                            ? "Diagonal elements of Cholesky matrix"
                            : "Scale parameters for dists. of random parameters";
  if (frontier && frontier->closed_skew_normal) {
    spreads = "Theta_fi = std. dev. of time fixed symmetric f(i)";
  } else if (frontier && random.size() == 1)
    spreads = "Standard deviation of true random effect in frontier";
  layout.blocks.push_back({spreads, named(means), BlockRole::CoefficientSpread});
  if (specification.correlated) {
    std::vector<std::string> labels;
    for (size_t r = 1; r < random.size(); ++r) {
      for (size_t m = 0; m < r; ++m) labels.push_back(pair_label('l', means[r], means[m]));
    }
    layout.blocks.push_back({"Below diagonal elements of Cholesky matrix", named(labels)});
  }
  if (!mean_shifters.empty()) {
    std::vector<std::string> labels;
    for (const std::string& mean : means) {
      for (const std::string& z : mean_shifters) labels.push_back(pair_label('c', mean, z));
    }
    layout.blocks.push_back(
        {"Heterogeneity in the means of random parameters", named(labels), BlockRole::MeanShift});
  }
  if (!spread_shifters.empty()) {
    std::vector<std::string> labels;
    for (const std::string& mean : means) {
      for (const std::string& h : spread_shifters) labels.push_back(pair_label('h', mean, h));
    }
    layout.blocks.push_back({"Heterogeneity in the variances of random parameters", named(labels)});
  }
  if (!specification.effects.empty()) {
    std::vector<std::string> labels;
    for (size_t e = 0; e < specification.effects.size(); ++e) labels.push_back(EffectLabel(e));
    layout.blocks.push_back({"Standard Deviations of Random Effects", named(labels)});
  }
  if (specification.autocorrelated) {
    std::vector<std::string> labels;
    for (const std::string& mean : means) labels.push_back("ar1" + Short(mean, 5));
    layout.blocks.push_back({"First order autocorrelation parameters", named(labels)});
  }
  if (!pooled.own.empty()) layout.blocks.push_back({pooled.own_heading, pooled.own});
  for (const ParameterBlock& block : pooled.own_blocks) layout.blocks.push_back(block);
  if (frontier && frontier->closed_skew_normal) {
    layout.blocks.push_back(
        {"Theta_ai = std. dev. of time fixed one sided a(i)", {{"Theta_ai", "THETA_AI"}}});
  }
  return layout;
}

// What the command fixes of the random block: spreads held at 0, means held at a value, the masks
// of the mean shifters, ;Cor=list, and spreads tied to their means.
void ApplyFixings(const RandomParameterSpecification& specification, RestrictedStart& start) {
  const auto& random = specification.random;
  size_t element = 0;
  for (size_t r = 0; r < random.size(); ++r) {
    const RandomParameter& parameter = random[r];
    if (parameter.spread_held_at_zero) {
      start.Fix(specification.spread(r), 0);
      if (specification.autocorrelated) start.Fix(specification.autocorrelation(r), 0);
      if (specification.correlated) {
        for (size_t m = 0; m < r; ++m) start.Fix(specification.correlation(r, m), 0);
      }
    }
    for (size_t h = 0; h < specification.mean_shifters.size(); ++h) {
      if (parameter.mean_held || !parameter.shifted_by[h]) {
        start.Fix(specification.mean_shift(r, h), 0);
      }
    }
    if (parameter.mean_held) start.Fix(specification.mean(r), *parameter.mean_held);
    if (parameter.spread_tied_to_mean) {
      start.rules[specification.spread(r)] = start.rules[specification.mean(r)];
      start.values[specification.spread(r)] = start.values[specification.mean(r)];
    }
    for (size_t m = 0; m < r && specification.correlated; ++m, ++element) {
      if (!specification.free_correlations[element]) start.Fix(specification.correlation(r, m), 0);
    }
  }
}

// The spreads whose sign the likelihood does not see, turned positive: with ;Cor, a column of the
// Cholesky factor, whose sign is that of the draw it multiplies.
Fit WithPositiveScales(Fit fit, const RandomParameterSpecification& specification,
                       const RestrictedStart& start) {
  const auto& random = specification.random;
  for (size_t m = 0; m < random.size(); ++m) {
    const size_t spread = specification.spread(m);
    if (!FormOf(random[m]).symmetric || start.is_fixed(spread) || fit.estimates[spread] >= 0) {
      continue;
    }
    fit = Reparameterized(std::move(fit), spread, -fit.estimates[spread], -1);
    if (!specification.correlated) continue;
    for (size_t r = m + 1; r < random.size(); ++r) {
      const size_t element = specification.correlation(r, m);
      fit = Reparameterized(std::move(fit), element, -fit.estimates[element], -1);
    }
  }
  for (size_t e = 0; e < specification.effects.size(); ++e) {
    const size_t deviation = specification.effect(e);
    if (fit.estimates[deviation] < 0) {
      fit = Reparameterized(std::move(fit), deviation, -fit.estimates[deviation], -1);
    }
  }
  return fit;
}

// Each individual's coefficients given its data, at the estimates: their means in BETA_I and their
// standard deviations in SDBETA_I, a row for each individual and a column for each random
// parameter, or for each of those that ;Par=namelist(list) selects, in its order.
void AddIndividualCoefficients(Engine& engine, const ModelOptions& options,
                               const EstimationSample& sample, ModelReport& report,
                               const MixedLikelihood& mixed, VectorView parameters,
                               std::span<const size_t> kept) {
  const size_t units = mixed.units().size();
  const size_t random = mixed.mixing().coefficients.size();
  Matrix means(units, random);
  Matrix deviations(units, random);
  for (size_t i = 0; i < units; ++i) {
    const Vector posterior = mixed.Posterior(parameters, i);
    const Matrix values = mixed.CoefficientsAtPoints(parameters, i);
    for (size_t k = 0; k < random; ++k) {
      double mean = 0;
      double square = 0;
      for (size_t p = 0; p < posterior.size(); ++p) {
        mean += posterior[p] * values(k, p);
        square += posterior[p] * values(k, p) * values(k, p);
      }
      means(i, k) = mean;
      deviations(i, k) = std::sqrt(std::abs(square - mean * mean));
    }
  }
  // ;Par=namelist: the variables take the means of their random parameters, on every row of the
  // individual.
  const TermList& variables = options.mixture->parameter_variables;
  for (size_t v = 0; v < kept.size(); ++v) {
    Vector values(sample.size());
    for (size_t i = 0; i < units; ++i) {
      const Block rows = sample.groups[i];
      for (size_t row = rows.begin; row < rows.end; ++row) values[row] = means(i, kept[v]);
    }
    StoreSeries(engine, sample, variables[v].variable, std::move(values));
  }
  if (options.mixture->kept_parameters && !kept.empty()) {
    const auto columns = [&](const Matrix& all) {
      Matrix selected(all.rows(), kept.size());
      for (size_t i = 0; i < all.rows(); ++i) {
        for (size_t v = 0; v < kept.size(); ++v) selected(i, v) = all(i, kept[v]);
      }
      return selected;
    };
    means = columns(means);
    deviations = columns(deviations);
  }
  report.matrices.push_back({"BETA_I", std::move(means)});
  report.matrices.push_back({"SDBETA_I", std::move(deviations)});
}

// Gamma: the spreads on the diagonal, the correlated terms below it.
Matrix GammaOf(const RandomParameterSpecification& specification, VectorView b) {
  const size_t r = specification.random_count();
  Matrix gamma(r, r);
  for (size_t k = 0; k < r; ++k) {
    gamma(k, k) = b[specification.spread(k)];
    if (!specification.correlated) continue;
    for (size_t m = 0; m < k; ++m) gamma(k, m) = b[specification.correlation(k, m)];
  }
  return gamma;
}

void ShowImpliedCovariance(Engine& engine, const RandomParameterSpecification& specification,
                           const Matrix& gamma, const std::vector<std::string>& names) {
  const size_t r = specification.random_count();
  Matrix covariance(r, r);
  for (size_t i = 0; i < r; ++i) {
    for (size_t j = 0; j < r; ++j) {
      double sum = 0;
      for (size_t m = 0; m < r; ++m) sum += gamma(i, m) * gamma(j, m);
      covariance(i, j) = sum * specification.random[i].deviation_per_spread() *
                         specification.random[j].deviation_per_spread();
    }
  }
  Matrix deviations(r, 1);
  for (size_t i = 0; i < r; ++i) deviations(i, 0) = std::sqrt(std::max(covariance(i, i), 0.0));
  Matrix correlations(r, r);
  for (size_t i = 0; i < r; ++i) {
    for (size_t j = 0; j < r; ++j) {
      const double scale = deviations(i, 0) * deviations(j, 0);
      correlations(i, j) = scale > 0 ? covariance(i, j) / scale : (i == j ? 1 : 0);
    }
  }
  const MatrixLabels labels{names, names};
  engine.out().Blank();
  engine.out().WriteOutputLine("Implied covariance matrix of random parameters");
  DisplayChoiceCrossTabulation(engine, covariance, "Var_Beta", labels);
  engine.out().Blank();
  engine.out().WriteOutputLine("Implied standard deviations of random parameters");
  DisplayChoiceCrossTabulation(engine, deviations, "S.D_Beta", {names, {"Variable"}});
  engine.out().Blank();
  engine.out().WriteOutputLine("Implied correlation matrix of random parameters");
  DisplayChoiceCrossTabulation(engine, correlations, "Cor_Beta", labels);
}

// What PARTIALS and SIMULATE predict with: the model at the means of the coefficients, with the
// model's own parameters after them and their block of the covariance; nothing for the counts with
// an exposure and the limits that a variable gives, which that model does not take.
std::optional<FittedModel> StoredModel(const ModelOptions& options, const ModelKind& kind,
                                       const RandomParameterSpecification& specification,
                                       const SeriesList& x, const PooledModel& pooled,
                                       const Fit& fit) {
  ModelRecord record{.outcome = options.variables.lhs.front()};
  for (const size_t k : specification.CoefficientOrder()) {
    record.index.push_back(options.variables.rhs[k]);
  }
  std::vector<size_t> kept(x.size());
  for (size_t k = 0; k < x.size(); ++k) kept[k] = k;
  ParameterLayout layout{{Coefficients("", x, "B", BlockRole::Index)}};
  // The models that have their own parameters leave the predictions to their family's recipe.
  Predictions predictions;
  const auto keep_own = [&](BlockRole role) {
    for (size_t j = 0; j < pooled.own.size(); ++j) kept.push_back(specification.size() + j);
    layout.blocks.push_back({pooled.own_heading, pooled.own, role});
  };
  switch (kind.family) {
    case Family::Binary:
      record.kind =
          options.code == ModelCode::Logit ? PredictionKind::Logit : LinkOf(options).stored_kind;
      predictions = BinaryChoicePredictions(record, x);
      break;
    case Family::Linear:
      record.kind = PredictionKind::Linear;
      predictions = LinearModelPredictions(record, x);
      break;
    case Family::Poisson:
    case Family::NegativeBinomial:
      if (options.count->exposure) return std::nullopt;
      record.kind = PredictionKind::Exponential;
      predictions = LoglinearCountPredictions(record, x);
      break;
    case Family::Censored: {
      const Limits limits = CensoringLimits(options);
      if (std::ranges::any_of(limits,
                              [](const Limit& limit) { return limit.variable.has_value(); })) {
        return std::nullopt;
      }
      record.kind = PredictionKind::Tobit;
      record.lower_limit = StoredLimitOf(limits.front());
      record.upper_limit = StoredLimitOf(limits.back());
      keep_own(BlockRole::Scale);
      break;
    }
    case Family::Frontier:
    case Family::Survival:
      return std::nullopt;
    case Family::Ordered:
      record.kind = OrderedLinkOf(options).stored_kind;
      record.highest_outcome = pooled.own.size() + 1;
      keep_own(BlockRole::Thresholds);
      break;
  }
  return FittedModel{.parameters = Gather(fit.estimates, kept),
                     .covariance = SubMatrix(fit.covariance, kept),
                     .layout = std::move(layout),
                     .record = std::move(record),
                     .predictions = std::move(predictions)};
}

// The coefficients of the individual whose first row is `row`: the means of the random parameters,
// shifted by its variables of ;RPM=list, into the first K elements of `b`.
void IndividualCoefficients(const RandomParameterSpecification& specification,
                            const SeriesList& shifters, VectorView estimates, size_t row,
                            std::span<double> b) {
  std::copy_n(estimates.begin(), specification.coefficients, b.begin());
  for (size_t r = 0; r < specification.random_count(); ++r) {
    double& coefficient = b[specification.mean(r)];
    for (size_t h = 0; h < shifters.size(); ++h) {
      coefficient += estimates[specification.mean_shift(r, h)] * shifters[h][row];
    }
    if (FormOf(specification.random[r]).form == CoefficientForm::Exponential) {
      coefficient = std::exp(coefficient);
    }
  }
}

// The frontier lists each row's E[u|.] given its firm's data and keeps the frontier x'b(i) and the
// residual y - x'b(i) at the individual's coefficients.
RowPredictions PredictFrontierRows(const RandomParameterSpecification& specification,
                                   const EstimationSample& sample, const SeriesList& x,
                                   const SeriesList& shifters, VectorView estimates,
                                   Vector inefficiency) {
  RowPredictions rows{.listing = RowListing::Inefficiencies,
                      .listed = std::move(inefficiency),
                      .fitted = Vector(sample.size()),
                      .residual = Vector(sample.size())};
  Vector b(specification.coefficients);
  for (size_t i = 0; i < sample.groups.size(); ++i) {
    const Block group = sample.groups[i];
    IndividualCoefficients(specification, shifters, estimates, group.begin, b);
    for (size_t t = group.begin; t < group.end; ++t) {
      double index = 0;
      for (size_t j = 0; j < x.size(); ++j) index += x[j][t] * b[j];
      rows.fitted[t] = index;
      rows.residual[t] = sample.y()[t] - index;
    }
  }
  return rows;
}

// Each row's prediction at its individual's coefficients: the means of the random parameters,
// shifted by the individual's variables of ;RPM=list, with the model's own parameters. A binary
// model lists and keeps P(y = 1); an ordered one lists and keeps under ;Prob= the probability of
// the outcome observed, and under ;Keep= the mean outcome; a duration x'b of ln t, as the model
// without random parameters keeps it; the others their mean.
RowPredictions PredictRows(const ModelKind& kind, const RandomParameterSpecification& specification,
                           const EstimationSample& sample, const SeriesList& shifters,
                           const PooledModel& pooled, VectorView estimates) {
  const size_t k = specification.coefficients;
  const size_t own = pooled.own.size();
  Vector b(k + own);
  for (size_t j = 0; j < own; ++j) b[k + j] = estimates[specification.size() + j];
  const IndexPrediction mean =
      kind.family == Family::Survival
          ? LinearIndexPrediction(pooled.density->indexes().front().regressors())
          : MeanOf(pooled.density);
  const size_t outcomes = own + 2;
  std::vector<IndexPrediction> cells;
  if (pooled.ordered) {
    for (size_t j = 0; j < outcomes; ++j) {
      cells.push_back({pooled.density->indexes(), [ordered = pooled.ordered, j](DensityPoint& at) {
                         return ordered->Probability(at, j);
                       }});
    }
  }
  const Series& y = sample.y();
  RowPredictions rows;
  rows.fitted = Vector(sample.size());
  if (pooled.ordered) rows.probability = Vector(sample.size());
  Vector cell(sample.size());
  for (size_t i = 0; i < sample.groups.size(); ++i) {
    const Block group = sample.groups[i];
    IndividualCoefficients(specification, shifters, estimates, group.begin, b);
    const std::span<double> fitted(&rows.fitted[group.begin], group.size());
    if (!pooled.ordered) {
      mean.ForObservations(b, group, fitted);
      continue;
    }
    std::ranges::fill(fitted, 0.0);
    for (size_t j = 0; j < outcomes; ++j) {
      const std::span<double> p(&cell[group.begin], group.size());
      cells[j].ForObservations(b, group, p);
      for (size_t t = group.begin; t < group.end; ++t) {
        rows.fitted[t] += static_cast<double>(j) * cell[t];
        if (static_cast<size_t>(y[t]) == j) rows.probability[t] = cell[t];
      }
    }
  }
  rows.residual = Vector(sample.size());
  for (size_t t = 0; t < sample.size(); ++t) rows.residual[t] = y[t] - rows.fitted[t];
  rows.listed = pooled.ordered ? rows.probability : rows.fitted;
  if (kind.family == Family::Binary) rows.probability = rows.fitted;
  return rows;
}

// ;Margin: the effects at the means of the data and of the coefficients (a lognormal one's at
// exp of its mean). The shifts of the means by ;RPM=list enter as the coefficients of their
// variables, sum over r of delta(r, h) times the mean of r's variable. ORDERED gives its own
// table; REGRESS, whose effects are its coefficients, none.
void ReportEffectsAtMeans(Engine& engine, const ModelOptions& options, const ModelKind& kind,
                          const RandomParameterSpecification& specification,
                          const EstimationSample& sample, const SeriesList& x,
                          const SeriesList& shifters, std::span<const size_t> order,
                          const PooledModel& pooled, const Fit& fit) {
  if (!WantsPartialEffects(engine, options) || kind.family == Family::Linear) return;
  const size_t k = specification.coefficients;
  const size_t own = pooled.own.size();
  if (kind.family == Family::Ordered) {
    constexpr size_t kMostOrderedOutcomes = 9;
    if (own + 2 > kMostOrderedOutcomes) {
      engine.out().WriteOutputLine("RP cannot compute ME for ORDERED when J > 9..");
      return;
    }
    // The coefficients of the sample's regressors in their order, then the thresholds.
    std::vector<size_t> places(k);
    for (size_t j = 0; j < k; ++j) places[order[j]] = j;
    for (size_t j = 0; j < own; ++j) places.push_back(specification.size() + j);
    Fit reduced{.estimates = Gather(fit.estimates, places),
                .covariance = SubMatrix(fit.covariance, places)};
    // A lognormal coefficient at exp of its mean, as in the other models.
    Matrix jacobian(places.size(), places.size());
    for (size_t p = 0; p < places.size(); ++p) jacobian(p, p) = 1;
    for (size_t r = 0; r < specification.random_count(); ++r) {
      if (FormOf(specification.random[r]).form != CoefficientForm::Exponential) continue;
      const size_t p = std::ranges::find(places, specification.mean(r)) - places.begin();
      reduced.estimates[p] = std::exp(reduced.estimates[p]);
      jacobian(p, p) = reduced.estimates[p];
    }
    reduced.covariance = DeltaCovariance(jacobian, reduced.covariance);
    return ReportOrderedMarginalEffects(engine, options, sample, kind.link, reduced);
  }
  // The mean of a count is exp(x'b), without the exposure of any row.
  std::shared_ptr<const Density> density = pooled.density;
  if (kind.family == Family::Poisson) {
    density = std::make_shared<const PoissonDensity>(sample.y(), x, Series());
  } else if (kind.family == Family::NegativeBinomial) {
    density = std::make_shared<const NegativeBinomialDensity>(sample.y(), x, Series());
  }
  IndexPrediction prediction = MeanOf(density);
  SeriesList regressors = x;
  regressors.insert(regressors.end(), shifters.begin(), shifters.end());
  prediction.indexes.front() = LinearIndex(regressors);

  const size_t h = shifters.size();
  const VectorView estimates = fit.estimates;
  Matrix jacobian(k + h + own, estimates.size());
  Vector b(k + h + own);
  for (size_t j = 0; j < k; ++j) {
    b[j] = estimates[j];
    jacobian(j, j) = 1;
  }
  for (size_t r = 0; r < specification.random_count(); ++r) {
    const size_t mean = specification.mean(r);
    if (FormOf(specification.random[r]).form != CoefficientForm::Exponential) continue;
    b[mean] = std::exp(estimates[mean]);
    jacobian(mean, mean) = b[mean];
  }
  for (size_t m = 0; m < h; ++m) {
    for (size_t r = 0; r < specification.random_count(); ++r) {
      const Series& variable = x[specification.mean(r)];
      const double mean = Sum(variable) / static_cast<double>(variable.size());
      const size_t shift = specification.mean_shift(r, m);
      b[k + m] += estimates[shift] * mean;
      jacobian(k + m, shift) = mean;
    }
  }
  for (size_t j = 0; j < own; ++j) {
    b[k + h + j] = estimates[specification.size() + j];
    jacobian(k + h + j, specification.size() + j) = 1;
  }
  const Fit at_means{.estimates = std::move(b),
                     .covariance = DeltaCovariance(jacobian, fit.covariance)};
  ReportEffectsAtMixtureMeans(engine, options, sample, prediction, at_means, std::string(kind.name),
                              false);
}

// The lines of the box that describe the panel and the simulation; `own` counts the model's own
// parameters, which are the J - 2 thresholds of an ordered outcome of J values.
std::vector<std::string> HeaderNotes(const ModelOptions& options, const ModelKind& kind,
                                     const EstimationSample& sample, size_t skipped,
                                     const RandomParameterSpecification& specification,
                                     const DrawPlan& plan, size_t own) {
  std::vector<std::string> notes;
  const GroupLayout& groups = sample.groups;
  const bool balanced = groups.size() > 0 && groups.largest_size() * groups.size() == sample.size();
  if (balanced) {
    notes.push_back(format::Text("('Sample is',I3,' pds and',I7,' individuals')",
                                 groups.largest_size(), groups.size()));
  } else {
    notes.push_back(format::Text("('Unbalanced panel has',I7,' individuals')", groups.size()));
  }
  notes.push_back(format::Text("('Simulation  based on ',I5,1X,A6,' draws')", plan.draws,
                               plan.method == DrawMethod::PseudoRandom ? "random" : "Halton"));
  if (specification.autocorrelated) notes.push_back("First order autocorrelation model");
  if (!specification.effects.empty()) {
    notes.push_back(
        format::Text("('Model contained',I3,' random effects.')", specification.effects.size()));
  }
  if (options.covariance.robust) notes.push_back("Standard errors use robust VC matrix.");
  if (skipped > 0) {
    notes.push_back(format::Text("('Missing data: Skipped',I9,' individuals.')", skipped));
  }
  notes.push_back(std::string(kind.title));
  if (kind.family == Family::Ordered) {
    notes.push_back(std::string(OrderedLinkOf(options).title));
    notes.push_back(format::Text("('LHS variable = values 0,1,...,',I2)", own + 1));
  }
  if (kind.family == Family::Censored) {
    const Limits limits = CensoringLimits(options);
    const Limit& limit = options.limits.upper ? limits.back() : limits.front();
    if (!limit.variable) {
      notes.push_back(format::Text("(A7,1X,A10,' limit is',F12.2)",
                                   options.limits.upper ? "(Upper)" : "(Lower)", "censoring",
                                   limit.value));
    }
  }
  return notes;
}

// The variances of the random effects, with the variables that define each.
void ShowRandomEffects(Engine& engine, const RandomParameterSpecification& specification,
                       VectorView b) {
  constexpr size_t kNamesShown = 3;
  Output& out = engine.out();
  const std::string head = "| Random effects in the model are based on  |Random Effect |";
  const std::string rule = "+" + std::string(head.size() - 2, '-') + "+";
  out.Blank();
  out.WriteOutputLine(rule);
  out.WriteOutputLine(head);
  out.WriteOutputLine("| these expanded qualitative variables.     |     Variance |");
  out.WriteOutputLine(rule);
  for (size_t e = 0; e < specification.effects.size(); ++e) {
    const TermList& effect = specification.effects[e];
    std::string names[kNamesShown];
    for (size_t v = 0; v < std::min(effect.size(), kNamesShown); ++v) {
      names[v] = TermName(engine.data(), effect[v]);
    }
    const std::string defined = format::Text("(2(A8,1X),A8,1X,A3,1X)", names[0], names[1], names[2],
                                             effect.size() > kNamesShown ? "..." : "");
    const double deviation = b[specification.effect(e)];
    out.WriteOutputLine(format::Text("('| ',A8,' = ',A31,'| ',F12.6,' |')", EffectLabel(e), defined,
                                     deviation * deviation));
  }
  out.WriteOutputLine(rule);
}

}  // namespace

void EstimateRandomParametersModel(Engine& engine, const ModelOptions& options) {
  FailingBeforeResultsWith(engine, ExitStatus::BadStartValues, [&] {
    ModelKind kind = KindOf(engine, options);
    const RandomParameterSpecification specification = ReadRandomParameterSpecification(
        engine, options,
        {.equations = {options.variables.rhs}, .frontier = kind.family == Family::Frontier},
        kind.own_parameters());
    if (std::ranges::any_of(specification.random, &RandomParameter::closed_skew_normal)) {
      kind.frontier->closed_skew_normal = true;
    }
    // The long-run a(i) of the closed skew normal: an effect of the constant, whose loading follows
    // the frontier's own parameters.
    const size_t extra = kind.frontier && kind.frontier->closed_skew_normal ? 1 : 0;
    if (extra > 0 && (specification.random.size() != 1 || specification.correlated ||
                      specification.autocorrelated || !specification.mean_shifters.empty() ||
                      !specification.spread_shifters.empty() || !specification.effects.empty())) {
      FailNotAvailable(engine, "The closed skew normal frontier with more random parameters",
                       ExitStatus::BadStartValues);
    }
    const size_t long_run_place = specification.size() + kind.own_parameters();
    if (specification.random.empty()) {
      Fail(engine, Message::RandomParametersBadFunction,
           "FCN for RP model is variable(t),<t> or [t]. t=N,T,or U.");
    }
    // What a later model reads of a held probit has no place for the effects.
    if (!specification.effects.empty() && options.selection.hold &&
        options.code == ModelCode::Probit && kind.link == LinkCdf::Normal) {
      Fail(engine, Message::MixtureOptionRefused, "Cannot HOLD probit results from an R.E. model.");
    }
    std::vector<std::string> random_names;
    for (const RandomParameter& parameter : specification.random) {
      random_names.push_back(TermName(engine.data(), options.variables.rhs[parameter.regressor]));
    }
    const std::vector<size_t> kept =
        KeptParameterPlaces(engine, options, random_names, random_names.size());
    const EstimationSample panel = GatherSample(engine, options);
    SeriesList shifters = GatherSeries(engine, panel, specification.mean_shifters);
    SeriesList spread_shifters = GatherSeries(engine, panel, specification.spread_shifters);
    SeriesList also = shifters;
    also.insert(also.end(), spread_shifters.begin(), spread_shifters.end());
    if (kind.frontier) {
      const SeriesList mean = GatherSeries(engine, panel, kind.frontier->mean);
      also.insert(also.end(), mean.begin(), mean.end());
    }
    for (const TermList& effect : specification.effects) {
      const SeriesList codes = GatherSeries(engine, panel, effect);
      also.insert(also.end(), codes.begin(), codes.end());
    }
    EstimationSample sample = WithoutMissing(engine, panel, also);
    if (sample.size() == 0) {
      Fail(engine, Message::MixtureNoCompleteObservations,
           "There are no complete obs. in the data set!");
    }
    if (sample.groups.empty()) sample.groups = GroupLayout::Balanced(sample.size(), 1);
    if (options.code == ModelCode::Logit) CheckLogitOutcomes(engine, sample.y());
    const size_t skipped = panel.groups.empty() ? 0 : panel.groups.size() - sample.groups.size();
    // The listing numbers the individuals as the panel does, those skipped included.
    const std::vector<size_t> group_numbers = PanelGroupNumbers(panel, sample);
    shifters = GatherSeries(engine, sample, specification.mean_shifters);
    spread_shifters = GatherSeries(engine, sample, specification.spread_shifters);

    SeriesList x;
    std::vector<std::string> names;
    for (const Series& series : sample.x) names.push_back(series.name());
    const std::vector<size_t> order = specification.CoefficientOrder();
    for (const size_t k : order) x.push_back(sample.x[k]);

    DrawPlan plan = DrawPlanInForce(engine, options);
    plan.draws = std::max<size_t>(plan.draws, 1);
    Mixing mixing{.correlated = specification.correlated,
                  .mean_shifters = shifters,
                  .spread_shifters = spread_shifters};
    for (size_t r = 0; r < specification.random_count(); ++r) {
      const DrawForm form = FormOf(specification.random[r]);
      plan.terms.push_back({.law = form.law, .sign = form.sign, .shift = form.shift});
      mixing.coefficients.push_back(
          {.regressor = specification.mean(r), .dimension = r, .form = form.form});
    }
    std::vector<size_t> spreads;
    for (size_t r = 0; r < specification.random_count(); ++r) {
      if (!specification.random[r].spread_tied_to_mean) spreads.push_back(specification.spread(r));
    }
    // The effects take pseudo-random draws of their own, a normal term for each cell of an
    // individual, from a seed apart from that of the random parameters.
    const std::vector<std::vector<size_t>> cells = CellsOfEffects(engine, specification, sample);
    for (size_t e = 0; e < cells.size(); ++e) {
      DrawPlan effect_plan{.method = DrawMethod::PseudoRandom,
                           .draws = plan.draws,
                           .terms = std::vector<DrawTerm>(std::ranges::max(cells[e]) + 1),
                           .seed = plan.seed + kEffectSeedOffset * static_cast<double>(e + 1)};
      mixing.cell_effects.push_back(
          {.cells = cells[e], .draws = Draws::Make(effect_plan, sample.groups.size())});
      spreads.push_back(specification.effect(e));
    }
    if (extra > 0) {
      // -S theta_a |z|: a production frontier's a(i) lowers it.
      plan.terms.push_back({.law = TermLaw::HalfNormal, .sign = -kind.frontier->sign});
      mixing.coefficients.push_back({.dimension = specification.random_count()});
      spreads.push_back(long_run_place);
    }
    const auto names_of = [](const SeriesList& list) {
      std::vector<std::string> of;
      for (const Series& series : list) of.push_back(series.name());
      return of;
    };

    const FitRequest request = FitRequest::From(options);
    std::optional<PooledModel> pooled;
    std::shared_ptr<const MixedLikelihood> simulated;
    size_t own = 0;
    EstimateMixture(
        engine, request, sample,
        {.pooled =
             [&] {
               pooled = FitPooledModel(engine, options, kind, sample, x, order, request);
               own = pooled->fit.estimates.size() - x.size();
               CheckModelSize(engine, specification.size() + own + extra);
               return pooled->fit;
             },
         .mixture = [&](const Fit&) -> MixedModel {
           if (specification.autocorrelated) {
             return {AutocorrelatedModel(specification, sample, pooled->density, plan, shifters,
                                         mixing.cell_effects),
                     spreads};
           }
           const auto mixed = std::make_shared<const MixedLikelihood>(
               sample, pooled->density, Draws::Make(plan, sample.groups.size()), mixing);
           simulated = mixed;
           return MixedModel{std::make_shared<const ReorderedLikelihood>(
                                 mixed, PlacesForMixture(specification, own, extra)),
                             spreads};
         },
         .start =
             [&](const Fit& pooled) {
               Vector start(specification.size() + own + extra, 0.0);
               std::copy_n(pooled.estimates.begin(), x.size(), start.begin());
               // A lognormal coefficient's mean is that of its logarithm.
               for (size_t r = 0; r < specification.random_count(); ++r) {
                 if (specification.random[r].distribution != RandomDistribution::Lognormal) {
                   continue;
                 }
                 double& mean = start[specification.mean(r)];
                 mean = std::log(std::max(std::abs(mean), kLeastLognormalStart));
               }
               for (size_t j = 0; j < own; ++j) {
                 start[specification.size() + j] = pooled.estimates[x.size() + j];
               }
               // ;Start and ;Rst give the frontier's variance parameters as the table shows them.
               const std::span<double> variances(start.data() + specification.size(), own);
               if (kind.frontier) {
                 const Vector reported = ReportedVariances(*kind.frontier, variances);
                 std::copy(reported.begin(), reported.end(), variances.begin());
               }
               RestrictedStart restricted = ParseParameterRestrictions(engine, options, start);
               if (kind.frontier) {
                 const std::span<double> given(restricted.values.data() + specification.size(),
                                               own);
                 // What ;Rst says of a reported parameter holds for the working one it becomes,
                 // at the working value of what it holds.
                 const auto rules = restricted.rules.begin() + specification.size();
                 const std::vector<ParameterRule> reported(rules, rules + own);
                 Vector values(given.begin(), given.end());
                 for (size_t j = 0; j < own; ++j) {
                   if (reported[j].label.empty()) values[j] = reported[j].fixed_value;
                 }
                 const Vector working = WorkingVariances(*kind.frontier, values);
                 std::copy(working.begin(), working.end(), given.begin());
                 const std::vector<size_t> from = ReportedPlaces(*kind.frontier, own);
                 for (size_t j = 0; j < own; ++j) {
                   rules[j] = reported[from[j]];
                   if (rules[j].label.empty()) rules[j].fixed_value = working[j];
                 }
               }
               ApplyFixings(specification, restricted);
               return restricted;
             },
         .least_spread = kLeastSpread,
         .spreads_have_a_free_sign = false,
         // The simulated likelihood's own curvature, as its second derivatives give it.
         .information = Curvature::Hessian,
         .report =
             [&](const MixtureFit& mixture) {
               Fit fit = WithPositiveScales(mixture.fit, specification, mixture.start);
               const size_t first_own = specification.size();
               if (kind.frontier) {
                 fit = Reparameterized(std::move(fit), [&](VectorView b) {
                   Vector reported(b.begin(), b.end());
                   const Vector variances =
                       ReportedVariances(*kind.frontier, b.subspan(first_own, own));
                   std::copy(variances.begin(), variances.end(), reported.begin() + first_own);
                   return reported;
                 });
               }
               ModelSummary summary{
                   .title = format::Text("(A20,1X,A8,' Model')", "Random Coefficients", kind.name),
                   .restricted = {{mixture.pooled.log_likelihood, mixture.pooled.free_count}},
                   .notes = HeaderNotes(options, kind, sample, skipped, specification, plan, own)};
               const VectorView variances = VectorView(fit.estimates).subspan(first_own, own);
               std::optional<LongRunScales> long_run;
               if (extra > 0) {
                 long_run = {.theta_f = std::abs(fit.estimates[specification.spread(0)]),
                             .theta_a = std::abs(fit.estimates[long_run_place])};
               }
               if (kind.frontier) {
                 const std::vector<std::string> lines =
                     MixedFrontierNotes(ScalesOf(*kind.frontier, variances), long_run);
                 summary.notes.insert(summary.notes.end(), lines.begin(), lines.end());
               }
               ModelReport report = LikelihoodReport(engine, options, sample, fit, summary);
               report.table.layout = LayoutOf(specification, names, *pooled,
                                              kind.frontier ? &*kind.frontier : nullptr,
                                              names_of(shifters), names_of(spread_shifters));
               if (kind.frontier) {
                 const ResultScalars scalars =
                     MixedFrontierScalars(*kind.frontier, variances, long_run);
                 report.scalars.lmda = scalars.lmda;
                 report.scalars.theta = scalars.theta;
                 report.scalars.others = scalars.others;
               }
               report.short_name = std::string(kind.name);
               const Matrix gamma = GammaOf(specification, fit.estimates);
               Matrix scales(specification.random_count(), 1);
               for (size_t r = 0; r < specification.random_count(); ++r) {
                 scales(r, 0) = fit.estimates[specification.spread(r)];
               }
               report.matrices.push_back({"GAMMARPM", gamma});
               report.matrices.push_back({"SDRPM", scales});
               const Vector mixed_estimates =
                   Gather(mixture.fit.estimates, PlacesForMixture(specification, own, extra));
               if (simulated) {
                 AddIndividualCoefficients(engine, options, sample, report, *simulated,
                                           mixed_estimates, kept);
               }
               if (!specification.mean_shifters.empty()) {
                 Matrix delta(specification.random_count(), specification.mean_shifters.size());
                 for (size_t r = 0; r < delta.rows(); ++r) {
                   for (size_t h = 0; h < delta.columns(); ++h) {
                     delta(r, h) = fit.estimates[specification.mean_shift(r, h)];
                   }
                 }
                 report.third_matrix = NamedMatrix{"GAMMA", delta};
               }
               if (kind.family == Family::Ordered) {
                 const size_t first = specification.size();
                 Matrix thresholds(own, 1);
                 for (size_t j = 0; j < own; ++j) thresholds(j, 0) = fit.estimates[first + j];
                 report.matrices.push_back({"MU", thresholds});
               }
               if (kind.family == Family::Survival) {
                 report.scalars.theta = {"THETA", fit.estimates.back()};
                 // The coefficients of ln t in the order of the right-hand side, each with its
                 // sign reversed: those of the rate exp(-x'b).
                 Matrix coefficients(specification.coefficients, 1);
                 for (size_t j = 0; j < order.size(); ++j) {
                   coefficients(order[j], 0) = -fit.estimates[j];
                 }
                 report.matrices.push_back({"B_SRV_RP", std::move(coefficients)});
               } else if (kind.has_scale()) {
                 report.scalars.s = fit.estimates.back();
               }
               if (kind.family == Family::NegativeBinomial) {
                 report.scalars.theta = {"THETA", fit.estimates.back()};
               }
               report.fitted = StoredModel(options, kind, specification, x, *pooled, fit);
               ReportAndStore(engine, options, report);
               if (!kind.frontier) {
                 // A duration model has no partial effects here.
                 if (kind.family != Family::Survival) {
                   ReportEffectsAtMeans(engine, options, kind, specification, sample, x, shifters,
                                        order, *pooled, fit);
                 }
                 KeepAndListRowPredictions(engine, options, sample, group_numbers, [&] {
                   return PredictRows(kind, specification, sample, shifters, *pooled,
                                      fit.estimates);
                 });
               } else if (simulated) {
                 std::optional<Vector> inefficiency;
                 const auto estimated = [&]() -> const Vector& {
                   if (!inefficiency) {
                     inefficiency = FrontierInefficiencies(sample, *simulated, *pooled->density,
                                                           mixed_estimates);
                   }
                   return *inefficiency;
                 };
                 // The closed skew normal's efficiencies, once for the listing and the variables.
                 std::optional<LongAndShortRun> long_and_short;
                 const auto long_and_short_run = [&](VectorView residuals) {
                   if (!long_and_short) {
                     long_and_short = ClosedSkewNormalEfficiencies(
                         sample.groups, residuals, ScalesOf(*kind.frontier, variances), *long_run,
                         kind.frontier->sign);
                   }
                   return *long_and_short;
                 };
                 KeepAndListRowPredictions(engine, options, sample, group_numbers, [&] {
                   RowPredictions rows =
                       PredictFrontierRows(specification, sample, x, shifters, fit.estimates,
                                           long_run ? Vector() : estimated());
                   if (long_run) {
                     LongAndShortRun efficiencies = long_and_short_run(rows.residual);
                     rows.listing = RowListing::LongAndShortRunEfficiencies;
                     rows.listed = std::move(efficiencies.short_run);
                     rows.long_run = std::move(efficiencies.long_run);
                   }
                   return rows;
                 });
                 if (long_run && options.frontier->keep_effects) {
                   const RowPredictions rows = PredictFrontierRows(
                       specification, sample, x, shifters, fit.estimates, Vector());
                   KeepLongAndShortRunEfficiencies(engine, sample,
                                                   long_and_short_run(rows.residual));
                 }
                 if (WantsFrontierEfficiencies(engine, options)) {
                   KeepFrontierEfficiencies(engine, options, sample, estimated());
                 }
               }
               if (!specification.effects.empty()) {
                 ShowRandomEffects(engine, specification, fit.estimates);
               }
               if (specification.correlated) {
                 std::vector<std::string> random_names;
                 for (const RandomParameter& parameter : specification.random) {
                   random_names.push_back(names[parameter.regressor]);
                 }
                 ShowImpliedCovariance(engine, specification, gamma, random_names);
               }
             }});
  });
}

}  // namespace rorode
