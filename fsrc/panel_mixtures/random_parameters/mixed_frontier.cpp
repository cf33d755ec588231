#include "panel_mixtures/random_parameters/mixed_frontier.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "common/data_area.h"
#include "common/engine.h"
#include "common/matrix_table.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/names.h"
#include "common/options/frontier_options.h"
#include "common/options/mixture_options.h"
#include "common/run_control.h"
#include "common/scalar_table.h"
#include "estimation/gather_sample.h"
#include "estimation/model_setup.h"
#include "estimation/results/predictions.h"
#include "format/format.h"
#include "likelihoods/frontier/frontier_densities.h"
#include "numerics/factorization.h"
#include "numerics/parallel.h"
#include "numerics/probability/normal_integral.h"

namespace rorode {
namespace {

// Beyond ten standard deviations a limit of the normal integral is infinite.
constexpr double kUnboundedLimit = 1e10;
constexpr double kLeastOrthantProbability = 1e-10;
constexpr double kLargestEfficiencyExponent = 30;

double Require(Engine& engine, std::string_view name) {
  const std::optional<double> value = engine.scalars().GetResultScalar(name);
  if (!value || !(*value > 0)) {
    Fail(engine, Message::PanelBadFrontierMean,
         "Did not find SIGMAU or SIGMAV from previous estimates");
  }
  return *value;
}

// E[u|e] of the observation at the point, by the density of the form.
double InefficiencyAt(const Density& density, DensityPoint& at) {
  if (const auto* half = dynamic_cast<const HalfNormalFrontierDensity*>(&density)) {
    return half->Inefficiency(at);
  }
  if (const auto* truncated = dynamic_cast<const TruncatedFrontierDensity*>(&density)) {
    return truncated->Inefficiency(at);
  }
  if (const auto* exponential = dynamic_cast<const ExponentialFrontierDensity*>(&density)) {
    return exponential->Inefficiency(at);
  }
  return dynamic_cast<const RayleighFrontierDensity&>(density).Inefficiency(at);
}

void Keep(Engine& engine, const ModelOptions& options, const EstimationSample& sample,
          const OptionText& name, VectorView values) {
  if (!name) return;
  if (const auto variable = PrepareKeptVariable(engine, options, *name)) {
    StoreSeries(engine, sample, *variable, values);
  }
}

}  // namespace

std::string_view MixedFrontier::title() const {
  if (closed_skew_normal) return "Closed Skew Normal(LR/SR)Frontier Model";
  if (true_random_effects) return "True Random Effects Stochastic Frontier";
  switch (form) {
    case FrontierForm::Exponential:
      return "Stochastic frontier (exponential model)";
    case FrontierForm::Rayleigh:
      return "Normal-Rayleigh stoch. frontier model";
    case FrontierForm::Truncated:
      return "Stochastic frontier, truncation/hetero.";
    default:
      return "Stochastic frontier (half normal model)";
  }
}

MixedFrontier ReadMixedFrontier(Engine& engine, const ModelOptions& options) {
  const FrontierOptions& options_of_frontier = *options.frontier;
  const FrontierSpec spec = ReadFrontierSpec(engine, options);
  const bool lists = !spec.u_variance.empty() || !spec.v_variance.empty();
  const bool built = spec.form == FrontierForm::HalfNormal ||
                     spec.form == FrontierForm::Exponential ||
                     spec.form == FrontierForm::Rayleigh || spec.form == FrontierForm::Truncated;
  if (!built || lists || spec.panel == FrontierPanel::TimeVarying) {
    FailNotAvailable(engine, "This frontier form with random parameters",
                     ExitStatus::BadStartValues);
  }
  if (options_of_frontier.closed_skew_normal && spec.form != FrontierForm::HalfNormal) {
    FailNotAvailable(engine, "This closed skew normal frontier", ExitStatus::BadStartValues);
  }
  return {.form = spec.form,
          .sign = spec.sign,
          .mean = spec.form == FrontierForm::Truncated ? spec.mean : TermList{},
          .mean_variables = spec.mean_variables,
          .true_random_effects = options_of_frontier.true_random_effects,
          .closed_skew_normal = options_of_frontier.closed_skew_normal};
}

std::shared_ptr<const Density> MixedFrontierDensity(const MixedFrontier& frontier, Series y,
                                                    SeriesList x, SeriesList mean) {
  FrontierData data{.y = std::move(y), .x = std::move(x), .sign = frontier.sign};
  switch (frontier.form) {
    case FrontierForm::Truncated:
      return std::make_shared<const TruncatedFrontierDensity>(std::move(data), std::move(mean));
    case FrontierForm::Exponential:
      return std::make_shared<const ExponentialFrontierDensity>(std::move(data), SeriesList{},
                                                                SeriesList{});
    case FrontierForm::Rayleigh:
      return std::make_shared<const RayleighFrontierDensity>(std::move(data), SeriesList{},
                                                             SeriesList{});
    default:
      return std::make_shared<const HalfNormalFrontierDensity>(std::move(data));
  }
}

Vector MixedFrontierStart(Engine& engine, const MixedFrontier& frontier,
                          std::span<const size_t> order) {
  const Matrix* b = engine.matrices().GetNamedMatrix("B");
  if (!b || b->size() < order.size()) {
    Fail(engine, Message::PanelBadFrontierMean,
         "B vector is too short. Did you fit frontier for B0?");
  }
  Vector start;
  for (const size_t k : order) start.push_back(b->elements()[k]);
  if (frontier.form == FrontierForm::Truncated) {
    // B of ;Par: b, the mean's coefficients delta, lambda and sigma.
    const size_t means = frontier.mean.size();
    const size_t k = order.size();
    if (b->size() < k + means + 2) {
      Fail(engine, Message::PanelBadFrontierMean,
           "Expected to find B from previous FRON..;PAR command.");
    }
    const VectorView given = b->elements();
    const double lambda = given[k + means];
    const double sigma = given[k + means + 1];
    if (!(lambda > 0)) {
      Fail(engine, Message::PanelBadFrontierMean,
           "Starting value for LAMBDA=su/sv is not positive.");
    }
    if (!(sigma > 0)) {
      Fail(engine, Message::PanelBadFrontierMean,
           "Starting value for SIGMA=sqr(s2u+s2v) is not positive.");
    }
    for (size_t j = 0; j < means; ++j) start.push_back(given[k + j] / (lambda * sigma));
    start.push_back(lambda);
    start.push_back(1 / sigma);
    return start;
  }
  const double su = Require(engine, "SIGMAU");
  const double sv = Require(engine, "SIGMAV");
  switch (frontier.form) {
    case FrontierForm::Exponential:
      start.push_back(1 / su);
      start.push_back(sv);
      break;
    case FrontierForm::Rayleigh:
      start.push_back(std::log(sv));
      start.push_back(std::log(su));
      break;
    default:
      start.push_back(su / sv);
      start.push_back(std::hypot(su, sv));
      break;
  }
  return start;
}

Vector ReportedVariances(const MixedFrontier& frontier, VectorView own) {
  switch (frontier.form) {
    case FrontierForm::Truncated: {
      // d, lambda, theta = 1/sigma to delta = lambda d / theta, sigma, lambda.
      const size_t means = own.size() - 2;
      const double lambda = own[means];
      const double theta = own[means + 1];
      Vector reported;
      for (size_t j = 0; j < means; ++j) reported.push_back(lambda * own[j] / theta);
      reported.push_back(1 / theta);
      reported.push_back(lambda);
      return reported;
    }
    case FrontierForm::Exponential:
      return {own[0] * own[1], own[1]};
    case FrontierForm::Rayleigh:
      return {std::exp(own[1]), std::exp(own[0])};
    default:
      return {own[1], own[0]};
  }
}

Vector WorkingVariances(const MixedFrontier& frontier, VectorView reported) {
  switch (frontier.form) {
    case FrontierForm::Truncated: {
      const size_t means = reported.size() - 2;
      const double sigma = reported[means];
      const double lambda = reported[means + 1];
      Vector working;
      for (size_t j = 0; j < means; ++j) working.push_back(reported[j] / (lambda * sigma));
      working.push_back(lambda);
      working.push_back(1 / sigma);
      return working;
    }
    case FrontierForm::Exponential:
      return {reported[0] / reported[1], reported[1]};
    case FrontierForm::Rayleigh:
      return {std::log(reported[1]), std::log(reported[0])};
    default:
      return {reported[1], reported[0]};
  }
}

std::vector<size_t> ReportedPlaces(const MixedFrontier& frontier, size_t own) {
  std::vector<size_t> places(own);
  for (size_t j = 0; j < own; ++j) places[j] = j;
  if (frontier.form != FrontierForm::Exponential) std::swap(places[own - 2], places[own - 1]);
  return places;
}

std::vector<ParameterBlock> VarianceBlocks(const MixedFrontier& frontier, const SeriesList& mean) {
  switch (frontier.form) {
    case FrontierForm::Truncated: {
      ParameterBlock mean_block{"Offset [mean=mu(i)] parameters in one sided error"};
      if (frontier.mean_variables == 0) {
        mean_block.parameters = {{"Mu", "MU_SIGMA"}};
      } else {
        mean_block.parameters = ListParameters(mean, "D");
      }
      return {mean_block,
              {"Variance parameters for v +/- u", {{"Sigma"}}, BlockRole::Scale},
              {"Asymmetry parameter, lambda", {{"Lambda"}}}};
    }
    case FrontierForm::Exponential:
      return {{"Exponential Distribution Parameter, theta*s(v)",
               {{"Theta*sv", "THETA_SV"}, {"Sigma(v)", "SIGMAV"}},
               BlockRole::Scale}};
    case FrontierForm::Rayleigh:
      return {{"Variance parameters for v +/- u",
               {{"Sigma(u)", "SIGMAU"}, {"Sigma(v)", "SIGMAV"}},
               BlockRole::Scale}};
    default:
      return {{"Variance parameters for v +/- u", {{"Sigma"}}, BlockRole::Scale},
              {"Asymmetry parameter, lambda", {{"Lambda"}}}};
  }
}

FrontierScales ScalesOf(const MixedFrontier& frontier, VectorView reported) {
  switch (frontier.form) {
    case FrontierForm::Exponential:
      // theta sv and sv: E[u] = 1 / theta is su of the exponential.
      return {.su = reported[1] / reported[0], .sv = reported[1]};
    case FrontierForm::Rayleigh:
      return {.su = reported[0], .sv = reported[1]};
    default: {
      // The half normal's, and the truncated form's after its mean.
      const double sigma = reported[reported.size() - 2];
      const double lambda = reported.back();
      const double root = std::sqrt(1 + lambda * lambda);
      return {.su = sigma * lambda / root, .sv = sigma / root};
    }
  }
}

std::vector<std::string> MixedFrontierNotes(const FrontierScales& scales,
                                            const std::optional<LongRunScales>& long_run) {
  const auto line = [](const char* text, double value) {
    return format::Text("(A24,F15.5)", text, value);
  };
  std::vector<std::string> lines{std::string(39, '-')};
  if (long_run) {
    lines.push_back("---- Short and Long Run Components ----");
    lines.push_back("------- Short Run Time Varying --------");
  }
  lines.push_back(line("Sigma(uit) (1 sided)   =", scales.su));
  lines.push_back(line("Sigma(vit) (symmetric) =", scales.sv));
  if (long_run) {
    lines.push_back("--------- Long Run Time Fixed ---------");
    lines.push_back(line("Theta( ai) (1 sided)   =", long_run->theta_a));
    lines.push_back(line("Theta( fi) (symmetric) =", long_run->theta_f));
  }
  return lines;
}

ResultScalars MixedFrontierScalars(const MixedFrontier& frontier, VectorView reported,
                                   const std::optional<LongRunScales>& long_run) {
  const FrontierScales scales = ScalesOf(frontier, reported);
  ResultScalars scalars;
  scalars.others = {{"SIGMAU", scales.su}, {"SIGMAV", scales.sv}};
  if (frontier.form == FrontierForm::Exponential) {
    scalars.theta = {"THETA", 1 / scales.su};
  } else if (frontier.form == FrontierForm::HalfNormal ||
             frontier.form == FrontierForm::Truncated) {
    scalars.lmda = {"LMDA", reported.back()};
  }
  if (frontier.form == FrontierForm::Truncated && frontier.mean_variables == 0) {
    scalars.others.push_back({"MU", reported[0]});
  }
  if (long_run) {
    scalars.others.push_back({"THETA_AI", long_run->theta_a});
    scalars.others.push_back({"THETA_FI", long_run->theta_f});
  }
  return scalars;
}

Vector FrontierInefficiencies(const EstimationSample& sample, const MixedLikelihood& mixed,
                              const Density& density, VectorView b) {
  Vector inefficiency(sample.size(), 0.0);
  Vector values;
  for (size_t i = 0; i < sample.groups.size(); ++i) {
    const Block rows = sample.groups[i];
    const Vector posterior = mixed.Posterior(b, i);
    values.resize(rows.size());
    mixed.EachPoint(b, i, [&](IndexBatch& batch, size_t p) {
      batch.Evaluate([&](DensityPoint& at) { return InefficiencyAt(density, at); }, values, false);
      for (size_t t = 0; t < rows.size(); ++t) {
        inefficiency[rows.begin + t] += posterior[p] * values[t];
      }
    });
  }
  return inefficiency;
}

bool WantsFrontierEfficiencies(Engine& engine, const ModelOptions& options) {
  const FrontierOptions& asked = *options.frontier;
  return !engine.run().IsReplicatePass() &&
         (asked.inefficiency || asked.technical_efficiency || asked.cost_efficiency);
}

void KeepFrontierEfficiencies(Engine& engine, const ModelOptions& options,
                              const EstimationSample& sample, VectorView inefficiency) {
  Vector efficiency(inefficiency.size());
  for (size_t i = 0; i < efficiency.size(); ++i) efficiency[i] = std::exp(-inefficiency[i]);
  const FrontierOptions& asked = *options.frontier;
  Keep(engine, options, sample, asked.inefficiency, inefficiency);
  Keep(engine, options, sample, asked.technical_efficiency, efficiency);
  Keep(engine, options, sample, asked.cost_efficiency, efficiency);
}

std::optional<Vector> ClosedSkewNormalEfficiency(VectorView residuals,
                                                 const FrontierScales& short_run,
                                                 const LongRunScales& long_run, double sign) {
  const size_t periods = residuals.size();
  const size_t n = periods + 1;
  const double theta_a2 = long_run.theta_a * long_run.theta_a;
  const double theta_f2 = long_run.theta_f * long_run.theta_f;
  const double su2 = short_run.su * short_run.su;
  const double sv2 = short_run.sv * short_run.sv;
  if (!(theta_a2 > 0) || !(theta_f2 > 0) || !(su2 > 0) || !(sv2 > 0)) return std::nullopt;
  // e = f 1 + v + D w, D(t, a) = D(t, u(t)) = -S, so that Sigma = D Omega D' + theta_f^2 11' + sv^2
  // I.
  Vector omega(n, su2);
  omega[0] = theta_a2;
  SymmetricMatrix sigma(periods);
  for (size_t t = 0; t < periods; ++t) {
    for (size_t r = 0; r <= t; ++r) sigma(t, r) = theta_a2 + theta_f2 + (t == r ? su2 + sv2 : 0);
  }
  const std::optional<SymmetricMatrix> inverse = InvertSymmetricMatrix(sigma);
  if (!inverse) return std::nullopt;
  // Lambda = Omega D' Sigma^-1, Delta = Omega - Lambda D Omega, mu = Lambda e.
  const auto d = [&](size_t t, size_t j) { return j == 0 || j == t + 1 ? -sign : 0.0; };
  Matrix lambda(n, periods);
  for (size_t j = 0; j < n; ++j) {
    for (size_t t = 0; t < periods; ++t) {
      double sum = 0;
      for (size_t r = 0; r < periods; ++r) sum += d(r, j) * (*inverse)(r, t);
      lambda(j, t) = omega[j] * sum;
    }
  }
  SymmetricMatrix delta(n);
  Vector mu(n, 0.0);
  for (size_t j = 0; j < n; ++j) {
    for (size_t t = 0; t < periods; ++t) mu[j] += lambda(j, t) * residuals[t];
    for (size_t k = 0; k <= j; ++k) {
      double sum = 0;
      for (size_t t = 0; t < periods; ++t) sum += lambda(j, t) * d(t, k);
      delta(j, k) = (j == k ? omega[j] : 0) - sum * omega[k];
    }
  }
  // P(w >= 0) of w normal (m, Delta) is P(Z <= m) of Z normal (0, Delta).
  const auto below = [&](const Vector& upper) -> std::optional<double> {
    const std::optional<IntegralEstimate> p = MultivariateNormalIntegral(
        {.covariance = delta, .lower = Vector(n, -kUnboundedLimit), .upper = upper});
    if (!p) return std::nullopt;
    return p->value;
  };
  const std::optional<double> p0 = below(mu);
  Vector efficiency(n, std::numeric_limits<double>::quiet_NaN());
  if (!p0 || *p0 <= kLeastOrthantProbability) return efficiency;
  for (size_t j = 0; j < n; ++j) {
    // E[exp(-w(j))] = exp(Delta(j, j) / 2 - mu(j)) P(Z <= mu - Delta(., j)) / P(Z <= mu).
    const double exponent = 0.5 * delta(j, j) - mu[j];
    if (std::abs(exponent) > kLargestEfficiencyExponent) continue;
    Vector upper = mu;
    for (size_t k = 0; k < n; ++k) upper[k] -= delta(k, j);
    if (const std::optional<double> p1 = below(upper)) {
      efficiency[j] = std::exp(exponent) * *p1 / *p0;
    }
  }
  return efficiency;
}

LongAndShortRun ClosedSkewNormalEfficiencies(const GroupLayout& groups, VectorView residuals,
                                             const FrontierScales& short_run,
                                             const LongRunScales& long_run, double sign) {
  const double missing = std::numeric_limits<double>::quiet_NaN();
  LongAndShortRun efficiencies{.short_run = Vector(residuals.size(), missing),
                               .long_run = Vector(groups.size(), missing)};
  // Each firm's integrals are its own, and come out the same on any thread.
  ParallelFor(groups.size(), [&](size_t g) {
    const Block rows = groups[g];
    const std::optional<Vector> firm = ClosedSkewNormalEfficiency(
        residuals.subspan(rows.begin, rows.size()), short_run, long_run, sign);
    if (!firm) return;
    efficiencies.long_run[g] = (*firm)[0];
    std::copy(firm->begin() + 1, firm->end(), efficiencies.short_run.begin() + rows.begin);
  });
  return efficiencies;
}

void KeepLongAndShortRunEfficiencies(Engine& engine, const EstimationSample& sample,
                                     const LongAndShortRun& efficiencies) {
  const double missing = engine.data().missing().code;
  const auto stored = [&](double value) { return std::isnan(value) ? missing : value; };
  Vector short_run(sample.size());
  Vector long_run(sample.size());
  for (size_t g = 0; g < sample.groups.size(); ++g) {
    const Block rows = sample.groups[g];
    for (size_t t = rows.begin; t < rows.end; ++t) {
      short_run[t] = stored(efficiencies.short_run[t]);
      long_run[t] = stored(efficiencies.long_run[g]);
    }
  }
  for (const auto& [name, values] : {std::pair{"EFF_SR", &short_run}, {"EFF_LR", &long_run}}) {
    if (const std::optional<VariableId> variable = FindOrAddVariable(engine, name)) {
      StoreSeries(engine, sample, *variable, *values);
    }
  }
}

}  // namespace rorode
