#include "count_survival/frontier/frontier_forms.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "common/engine.h"
#include "common/model_options.h"
#include "common/options/frontier_options.h"
#include "common/output.h"
#include "criteria/delta_method.h"
#include "criteria/index_likelihood.h"
#include "estimation/draw_rules.h"
#include "estimation/maximum_likelihood.h"
#include "format/format.h"
#include "likelihoods/frontier/panel_frontier_likelihoods.h"
#include "numerics/linear_algebra.h"
#include "numerics/probability/truncated_moments.h"

namespace rorode {
namespace {

constexpr double kRootTwoOverPi = 0.7978845608028654;  // E[u] / su of a half normal
constexpr double kHalfNormalVariance = 0.363380228;    // 1 - 2 / pi
constexpr double kThirdMomentFactor = 4.586869518;     // su^3 = -m3 times this, to the power 2/3

double Mean(VectorView values) {
  double sum = 0;
  for (const double value : values) sum += value;
  return values.empty() ? 0 : sum / static_cast<double>(values.size());
}

Vector Sub(VectorView b, size_t from, size_t count) {
  return Vector(b.begin() + static_cast<ptrdiff_t>(from),
                b.begin() + static_cast<ptrdiff_t>(from + count));
}

// The coefficients with the constant moved by S times shift.
Vector Shifted(const FrontierProblem& problem, double shift) {
  Vector b = problem.least_squares.coefficients;
  if (problem.least_squares.constant)
    b[*problem.least_squares.constant] += problem.spec.sign * shift;
  b.resize(problem.frontier_regressors().size(), 0.0);
  return b;
}

Vector IndexOrZeros(const SeriesList& x, VectorView b, size_t n) {
  return x.empty() ? Vector(n, 0.0) : IndexesOf(x, b);
}

Fit FitForm(Engine& engine, const FitRequest& request, const FrontierProblem& problem,
            const Likelihood& likelihood, Vector start) {
  return FitByMaximumLikelihood(engine, request, problem.sample, likelihood, std::move(start));
}

// ---- Half normal and truncated normal.

FrontierResult HalfNormal(Engine& engine, const FitRequest& request,
                          const FrontierProblem& problem) {
  const MomentStart start = HalfNormalStart(problem);
  Vector b = start.coefficients;
  b.push_back(std::sqrt(std::abs(start.sigma_u2 / start.sigma_v2)));
  b.push_back(std::sqrt(start.sigma_v2 + start.sigma_u2));
  FrontierData data = problem.data();
  data.x = problem.frontier_regressors();
  const IndexLikelihood likelihood(problem.sample, HalfNormalFrontierDensity(data));
  FrontierResult result{.title = "Normal-Half Normal Stoch.Frontier Model",
                        .fit = FitForm(engine, request, problem, likelihood, b),
                        .kind = PredictionKind::HalfNormalFrontier,
                        .has_bounds = true};
  const VectorView e = result.fit.estimates;
  const double lambda = e[e.size() - 2];
  const double sigma = e.back();
  const double su = lambda * sigma / std::sqrt(1 + lambda * lambda);
  const double sv = su / lambda;
  result.blocks = {
      {"Variance parameters for compound error", {{"Lambda", "LAMBDA"}, {"Sigma", "SIGMA"}}}};
  result.notes = VarianceLines(su * su, sv * sv);
  result.notes.push_back(OrientationLine(problem.spec.sign));
  result.scalars.lmda = {"LMDA", lambda};
  result.scalars.s = sigma;
  result.scalars.others = {{"SIGMAU", su}, {"SIGMAV", sv}};
  const double sign = problem.spec.sign;
  result.posterior = [=](const UnitResiduals& unit) {
    return NormalPosterior(sign * unit.residuals[0], 0, su * su, sv * sv);
  };
  return result;
}

// From (b, m, lambda, theta) to (b, d = lambda m / theta, lambda, sigma = 1 / theta).
Vector TruncatedReported(VectorView w, size_t k, size_t mean) {
  Vector b(w.begin(), w.end());
  const double lambda = w[k + mean];
  const double theta = w[k + mean + 1];
  for (size_t j = k; j < k + mean; ++j) b[j] = lambda * w[j] / theta;
  b[k + mean + 1] = 1 / theta;
  return b;
}

FrontierResult Truncated(Engine& engine, const FitRequest& request,
                         const FrontierProblem& problem) {
  const MomentStart start = HalfNormalStart(problem);
  const SeriesList x = problem.frontier_regressors();
  const size_t k = x.size();
  const size_t mean = problem.mean.size();
  Vector b = start.coefficients;
  b.resize(k + mean, 0.0);
  b.push_back(std::sqrt(std::abs(start.sigma_u2 / start.sigma_v2)));
  b.push_back(1 / std::sqrt(start.sigma_v2 + start.sigma_u2));
  const FrontierData data = problem.data();
  const IndexLikelihood likelihood(problem.sample, TruncatedFrontierDensity(data, problem.mean));
  const Fit working = FitForm(engine, request, problem, likelihood, b);
  FrontierResult result{
      .title = "Normal-TruncatedNormal Stoch. Fr. Model",
      .fit = Reparameterized(working, [=](VectorView w) { return TruncatedReported(w, k, mean); }),
      .kind = PredictionKind::TruncatedNormalFrontier,
      .working_parameters = working.estimates,
      .working_covariance = working.covariance,
      .has_bounds = true};
  const VectorView e = result.fit.estimates;
  const double lambda = e[k + mean];
  const double sigma = e[k + mean + 1];
  const double su = lambda * sigma / std::sqrt(1 + lambda * lambda);
  const double sv = su / lambda;
  ParameterBlock mean_block{"Offset [mean=mu(i)] parameters in one sided error", {}};
  if (problem.spec.mean_variables == 0) {
    mean_block.parameters = {{"Mu", "MU_SIGMA"}};
  } else {
    mean_block.parameters = ListParameters(problem.mean, "D");
  }
  result.blocks = {
      mean_block,
      {"Variance parameters for compound error", {{"Lambda", "LAMBDA"}, {"Sigma", "SIGMA"}}}};
  result.notes = VarianceLines(su * su, sv * sv);
  result.notes.push_back(OrientationLine(problem.spec.sign));
  result.scalars.lmda = {"LMDA", lambda};
  result.scalars.s = sigma;
  result.scalars.others = {{"SIGMAU", su}, {"SIGMAV", sv}};
  if (problem.spec.mean_variables == 0) result.scalars.others.push_back({"MU", e[k]});
  const Vector means = IndexesOf(problem.mean, Sub(e, k, mean));
  const double sign = problem.spec.sign;
  result.posterior = [=](const UnitResiduals& unit) {
    return NormalPosterior(sign * unit.residuals[0], means[unit.observations[0]], su * su, sv * sv);
  };
  return result;
}

// ---- Exponential and gamma.

// A row of uniforms for each observation, made once for the estimation.
Matrix SimulationUniforms(Engine& engine, const ModelOptions& options, size_t observations) {
  DrawPlan plan = DrawPlanInForce(engine, options);
  plan.draws = std::max<size_t>(plan.draws, 1);
  plan.terms = {{.law = TermLaw::UnitUniform}};
  return Draws::Make(plan, observations).Table(0, observations);
}

}  // namespace

Vector ExponentialStart(const FrontierProblem& problem, bool gamma) {
  const LeastSquaresStage& ls = problem.least_squares;
  const double theta = std::pow(0.5 * std::abs(ls.third_moment), -1.0 / 3.0);
  double sv2 = ls.second_moment - 1 / (theta * theta);
  if (!(sv2 > 0)) sv2 = 0.0001;
  Vector b = Shifted(problem, 1 / theta);
  b.push_back(theta);
  if (gamma) b.push_back(1.0);
  b.push_back(std::sqrt(sv2));
  b.resize(b.size() + problem.u_variance.size() + problem.v_variance.size(), 0.0);
  return b;
}

namespace {

FrontierResult ExponentialOrGamma(Engine& engine, const ModelOptions& options,
                                  const FitRequest& request, const FrontierProblem& problem,
                                  bool gamma) {
  const SeriesList x = problem.frontier_regressors();
  const size_t k = x.size();
  const size_t hu = problem.u_variance.size();
  const size_t hv = problem.v_variance.size();
  const Vector b = ExponentialStart(problem, gamma);

  const FrontierData data = problem.data();
  std::optional<Matrix> uniforms;
  Fit working;
  if (gamma) {
    uniforms = SimulationUniforms(engine, options, problem.sample.size());
    const IndexLikelihood likelihood(
        problem.sample,
        GammaFrontierDensity(data, problem.u_variance, problem.v_variance, *uniforms));
    working = FitForm(engine, request, problem, likelihood, b);
  } else {
    const IndexLikelihood likelihood(
        problem.sample, ExponentialFrontierDensity(data, problem.u_variance, problem.v_variance));
    working = FitForm(engine, request, problem, likelihood, b);
  }
  const size_t first_u = k + (gamma ? 3 : 2);
  const bool reversed = hu > 0;
  // The table shows the heterogeneity of theta as that of the mean of u, 1 / theta.
  FrontierResult result{
      .title = gamma ? "Normal-Gamma Stochastic Frontier  Model"
                     : "Normal-Exponential Stoc. Frontier Model",
      .fit = hu == 0 ? working
                     : Reparameterized(working,
                                       [=](VectorView w) {
                                         Vector r(w.begin(), w.end());
                                         for (size_t j = first_u; j < first_u + hu; ++j)
                                           r[j] = -w[j];
                                         return r;
                                       }),
      .kind = gamma ? PredictionKind::GammaFrontier : PredictionKind::ExponentialFrontier,
      .keeps_all_parameters = hu + hv > 0,
      .working_parameters = reversed ? working.estimates : Vector{},
      .working_covariance = reversed ? working.covariance : SymmetricMatrix{}};
  const VectorView w = working.estimates;
  const double rate = w[k];
  const double shape = gamma ? w[k + 1] : 1.0;
  const double sv = w[first_u - 1];
  const Vector hu_index =
      IndexOrZeros(problem.u_variance, Sub(w, first_u, hu), problem.sample.size());
  const Vector hv_index =
      IndexOrZeros(problem.v_variance, Sub(w, first_u + hu, hv), problem.sample.size());
  Vector rates(hu_index.size());
  Vector noises(hv_index.size());
  for (size_t i = 0; i < rates.size(); ++i) {
    rates[i] = rate * std::exp(std::clamp(hu_index[i], -10.0, 10.0));
    noises[i] = sv * std::exp(std::clamp(hv_index[i], -10.0, 10.0));
  }
  const bool het = hu + hv > 0;
  const double mean_rate = het ? Mean(rates) : rate;
  const double mean_noise = het ? Mean(noises) : sv;

  std::vector<ParameterName> variance{{"Theta", "THETA"}};
  if (gamma) variance.push_back({"P", "PGAMMA"});
  variance.push_back({"Sigmav", "SIGMAV"});
  result.blocks = {{"Variance parameters for compound error", variance}};
  if (hu > 0) {
    result.blocks.push_back(
        {"Heterogeneity in theta for exp/gamma model", ListParameters(problem.u_variance, "D")});
  }
  if (hv > 0) {
    result.blocks.push_back(
        {"Heterogeneity in sigma(v) for exp/gamma model", ListParameters(problem.v_variance, "G")});
  }
  result.notes = {gamma ? "Normal-Gamma frontier model" : "Exponential frontier model"};
  if (hu > 0) result.notes.push_back("Theta_i is heterogeneous:theta*exp[-d*z(i)]");
  if (hv > 0) result.notes.push_back("Sigma(v,i)=Sigma(v)*exp[c*w(i)]");
  const double su2 = shape / (mean_rate * mean_rate);
  const std::vector<std::string> lines = VarianceLines(su2, mean_noise * mean_noise);
  result.notes.insert(result.notes.end(), lines.begin(), lines.end() - 2);
  if (het) result.notes.push_back("Variances averaged over observations");
  result.notes.push_back(OrientationLine(problem.spec.sign));
  result.scalars.theta = {"THETA", rate};
  result.scalars.s = std::sqrt(su2 + mean_noise * mean_noise);
  result.scalars.others = {{"SIGMAU", std::sqrt(su2)}, {"SIGMAV", mean_noise}};
  if (gamma) result.scalars.others.push_back({"PGAMMA", shape});

  const double sign = problem.spec.sign;
  if (!gamma) {
    result.posterior = [=](const UnitResiduals& unit) {
      const size_t i = unit.observations[0];
      return Posterior{.centre = -(sign * unit.residuals[0] + rates[i] * noises[i] * noises[i]),
                       .spread = noises[i]};
    };
    return result;
  }
  result.posterior =
      [=, uniforms = std::make_shared<Matrix>(std::move(*uniforms))](const UnitResiduals& unit) {
        const size_t i = unit.observations[0];
        const SimulatedMoments h = AverageOverSimulationDraws({.residual = unit.residuals[0],
                                                               .sign = sign,
                                                               .shape = shape,
                                                               .theta = rates[i],
                                                               .sigma = noises[i]},
                                                              uniforms->row(i));
        return Posterior{.law = Posterior::Law::Given, .value = h.next_moment / h.moment};
      };
  return result;
}

// ---- Heteroscedastic forms.

FrontierResult Heteroscedastic(Engine& engine, const FitRequest& request,
                               const FrontierProblem& problem) {
  const MomentStart start = HalfNormalStart(problem);
  const SeriesList x = problem.frontier_regressors();
  const size_t k = x.size();
  const size_t hv = problem.v_variance.size();
  const size_t hu = problem.u_variance.size();
  Vector b = start.coefficients;
  b.push_back(std::log(std::abs(start.sigma_v2)));
  b.resize(k + hv, 0.0);
  b.push_back(std::log(start.sigma_u2));
  b.resize(k + hv + hu, 0.0);
  const FrontierData data = problem.data();
  const IndexLikelihood likelihood(
      problem.sample, HeteroscedasticFrontierDensity(data, problem.v_variance, problem.u_variance));
  FrontierResult result{.title = "Normal-Half Normal Stoch.Frontier Model",
                        .fit = FitForm(engine, request, problem, likelihood, b),
                        .kind = PredictionKind::HeteroscedasticHalfNormalFrontier,
                        .keeps_all_parameters = true,
                        .has_bounds = true};
  const VectorView e = result.fit.estimates;
  const Vector gv = IndexesOf(problem.v_variance, Sub(e, k, hv));
  const Vector du = IndexesOf(problem.u_variance, Sub(e, k + hv, hu));
  Vector v2(gv.size());
  Vector u2(du.size());
  for (size_t i = 0; i < v2.size(); ++i) {
    v2[i] = std::exp(std::clamp(gv[i], -100.0, 100.0));
    u2[i] = std::exp(std::clamp(du[i], -100.0, 100.0));
  }
  const double mean_v2 = Mean(v2);
  const double mean_u2 = Mean(u2);
  result.blocks = {
      {"Parameters in variance of v (symmetric)", ListParameters(problem.v_variance, "G")},
      {"Parameters in variance of u (one sided)", ListParameters(problem.u_variance, "D")}};
  result.notes = VarianceLines(mean_u2, mean_v2);
  result.notes.push_back("Variances averaged over observations");
  result.notes.push_back(OrientationLine(problem.spec.sign));
  result.scalars.lmda = {"LMDA", std::sqrt(mean_u2 / mean_v2)};
  result.scalars.s = std::sqrt(mean_u2 + mean_v2);
  result.scalars.others = {{"SIGMAU", std::sqrt(mean_u2)}, {"SIGMAV", std::sqrt(mean_v2)}};
  const double sign = problem.spec.sign;
  result.posterior = [=](const UnitResiduals& unit) {
    const size_t i = unit.observations[0];
    return NormalPosterior(sign * unit.residuals[0], 0, u2[i], v2[i]);
  };
  return result;
}

FrontierResult HeteroscedasticTruncated(Engine& engine, const FitRequest& request,
                                        const FrontierProblem& problem) {
  const MomentStart start = HalfNormalStart(problem);
  const SeriesList x = problem.frontier_regressors();
  const size_t k = x.size();
  const size_t mean = problem.mean.size();
  const size_t hu = problem.u_variance.size();
  const size_t hv = problem.v_variance.size();
  Vector b = start.coefficients;
  b.resize(k + mean, 0.0);
  b.push_back(0.5 * std::log(std::abs(start.sigma_u2)));
  b.push_back(0.5 * std::log(std::abs(start.sigma_v2)));
  b.resize(b.size() + hu + hv, 0.0);
  const FrontierData data = problem.data();
  const IndexLikelihood likelihood(
      problem.sample,
      HeteroscedasticTruncatedDensity(data, problem.mean, problem.u_variance, problem.v_variance));
  FrontierResult result{.title = "Normal-TruncatedNormal Stoch. Fr. Model",
                        .fit = FitForm(engine, request, problem, likelihood, b),
                        .kind = PredictionKind::HeteroscedasticTruncatedFrontier,
                        .has_bounds = true};
  const VectorView e = result.fit.estimates;
  const size_t n = problem.sample.size();
  const Vector means = IndexesOf(problem.mean, Sub(e, k, mean));
  const Vector du = IndexOrZeros(problem.u_variance, Sub(e, k + mean + 2, hu), n);
  const Vector gv = IndexOrZeros(problem.v_variance, Sub(e, k + mean + 2 + hu, hv), n);
  Vector su(n);
  Vector sv(n);
  for (size_t i = 0; i < n; ++i) {
    su[i] = std::exp(e[k + mean] + du[i]);
    sv[i] = std::exp(e[k + mean + 1] + gv[i]);
  }
  double mean_u2 = 0;
  double mean_v2 = 0;
  for (size_t i = 0; i < n; ++i) mean_u2 += su[i] * su[i] / static_cast<double>(n);
  for (size_t i = 0; i < n; ++i) mean_v2 += sv[i] * sv[i] / static_cast<double>(n);
  result.blocks = {{"Mean of underlying truncated distribution", ListParameters(problem.mean, "D")},
                   {"Scale parms. for random components of e(i)",
                    {{"ln_sgmaU", "LN_SGMAU"}, {"ln_sgmaV", "LN_SGMAV"}}}};
  if (hu > 0) {
    result.blocks.push_back({"Heteroscedasticity in variance of truncated u(i)",
                             ListParameters(problem.u_variance, "D")});
  }
  if (hv > 0) {
    result.blocks.push_back({"Heteroscedasticity in variance of symmetric v(i)",
                             ListParameters(problem.v_variance, "G")});
  }
  result.notes = VarianceLines(mean_u2, mean_v2);
  result.notes.push_back("Variances averaged over observations");
  result.notes.push_back(OrientationLine(problem.spec.sign));
  const double su0 = std::exp(e[k + mean]);
  const double sv0 = std::exp(e[k + mean + 1]);
  result.scalars.lmda = {"LMDA", std::sqrt(mean_u2 / mean_v2)};
  result.scalars.s = std::sqrt(mean_u2 + mean_v2);
  result.scalars.others = {{"SIGMAU", su0}, {"SIGMAV", sv0}};
  const double sign = problem.spec.sign;
  result.posterior = [=](const UnitResiduals& unit) {
    const size_t i = unit.observations[0];
    return NormalPosterior(sign * unit.residuals[0], means[i], su[i] * su[i], sv[i] * sv[i]);
  };
  return result;
}

// ---- Scaling, Battese and Coelli's mean, Rayleigh.

FrontierResult Scaling(Engine& engine, const FitRequest& request, const FrontierProblem& problem) {
  const MomentStart start = HalfNormalStart(problem);
  const SeriesList x = problem.frontier_regressors();
  const size_t k = x.size();
  const size_t r = problem.mean.size();
  const size_t hu = problem.u_variance.size();
  const bool tied = problem.spec.tied_scaling;
  Vector b = start.coefficients;
  b.push_back(0.0001);
  b.resize(k + 1 + r, 0.0);
  b.push_back(std::log(std::sqrt(std::abs(start.sigma_u2))));
  b.resize(b.size() + hu, 0.0);
  b.push_back(std::log(std::sqrt(std::abs(start.sigma_v2))));
  const FrontierData data = problem.data();
  const IndexLikelihood likelihood(
      problem.sample, ScalingFrontierDensity(data, problem.mean, problem.u_variance, tied));
  const Fit working = FitForm(engine, request, problem, likelihood, b);
  const size_t a = k + 1 + r;
  const size_t last = a + hu + 1;
  // The table shows the scales themselves.
  FrontierResult result{.title = "Amsler et al. SF Scaling Frontier Model",
                        .fit = Reparameterized(working,
                                               [=](VectorView w) {
                                                 Vector reported(w.begin(), w.end());
                                                 reported[a] = std::exp(w[a]);
                                                 reported[last] = std::exp(w[last]);
                                                 return reported;
                                               }),
                        .kind = PredictionKind::ScalingFrontier,
                        .keeps_all_parameters = true,
                        .working_parameters = working.estimates,
                        .working_covariance = working.covariance,
                        .has_bounds = true};
  const VectorView w = working.estimates;
  const size_t n = problem.sample.size();
  const Vector scales = IndexesOf(problem.mean, Sub(w, k + 1, r));
  const Vector cw = IndexOrZeros(problem.u_variance, Sub(w, a + 1, hu), n);
  Vector h(n);
  Vector su_factor(n);
  for (size_t i = 0; i < n; ++i) {
    h[i] = std::exp(scales[i]);
    su_factor[i] = tied ? h[i] : std::exp(cw[i]);
  }
  const double mu = w[k];
  const double su0 = std::exp(w[a]);
  const double sv = std::exp(w[last]);
  const double mean_h = Mean(h);
  const double mean_factor = Mean(su_factor);
  std::vector<ParameterName> mean_names{{"Mu_0", "MU_0"}};
  for (const ParameterName& name : ListParameters(problem.mean, "D")) mean_names.push_back(name);
  std::vector<ParameterName> u_names{{"Sigmau_0", "SIGMAU_0"}};
  for (const ParameterName& name : ListParameters(problem.u_variance, "C")) u_names.push_back(name);
  result.blocks = {{"Mean of Truncated Distribution, Mu then scale", mean_names},
                   {"Standard Deviation of u: Sigma(u) then scale", u_names},
                   {"Standard deviation of v", {{"Sigma(v)", "SIGMA_V"}}}};
  const double su = su0 * mean_factor;
  result.notes = VarianceLines(su * su, sv * sv);
  result.notes.push_back("Stochastic Frontier Scaling Model");
  result.notes.push_back(format::Text("('Mean scale factor for ',A4,' =',F13.4)", "E[u]", mean_h));
  result.notes.push_back(
      format::Text("('Mean scale factor for ',A4,' =',F13.4)", "V[u]", mean_factor));
  result.notes.push_back(OrientationLine(problem.spec.sign));
  result.scalars.lmda = {"LMDA", su / sv};
  result.scalars.s = std::sqrt(su * su + sv * sv);
  result.scalars.others = {{"SIGMAU", su}, {"SIGMAV", sv}};
  const double sign = problem.spec.sign;
  result.posterior = [=](const UnitResiduals& unit) {
    const size_t i = unit.observations[0];
    const double sui = su0 * su_factor[i];
    return NormalPosterior(sign * unit.residuals[0], mu * h[i], sui * sui, sv * sv);
  };
  return result;
}

FrontierResult BatteseCoelliMean(Engine& engine, const FitRequest& request,
                                 const FrontierProblem& problem) {
  const MomentStart start = HalfNormalStart(problem);
  const SeriesList x = problem.frontier_regressors();
  const size_t k = x.size();
  const size_t r = problem.mean.size();
  const double sv2 = start.sigma_v2 > 0 ? start.sigma_v2 : std::abs(start.sigma_v2);
  Vector b = start.coefficients;
  b.resize(k + r, 0.0);
  b.push_back(start.sigma_u2 / (start.sigma_u2 + sv2));
  b.push_back(start.sigma_u2 + sv2);
  const FrontierData data = problem.data();
  const IndexLikelihood likelihood(problem.sample, BatteseCoelliMeanDensity(data, problem.mean));
  FrontierResult result{.title = "Battese Coelli 95 Stoch. Frontier Model",
                        .fit = FitForm(engine, request, problem, likelihood, b),
                        .kind = PredictionKind::BatteseCoelliFrontier,
                        .has_bounds = true};
  const VectorView e = result.fit.estimates;
  const double gamma = e[k + r];
  const double variance = e[k + r + 1];
  const double su2 = gamma * variance;
  const double sv2_fit = (1 - gamma) * variance;
  result.blocks = {
      {"Offset [mean=z(i)*delta] parameters in one sided error", ListParameters(problem.mean, "D")},
      {"Variance parameters for compound error", {{"Gamma", "GAMMA"}, {"SigmaSqd", "SIGMASQD"}}}};
  result.notes = {"Battese/Coelli 1995 truncated normal model"};
  const std::vector<std::string> lines = VarianceLines(su2, sv2_fit);
  result.notes.insert(result.notes.end(), lines.begin(), lines.end());
  result.notes.push_back(OrientationLine(problem.spec.sign));
  result.scalars.lmda = {"LMDA", std::sqrt(su2 / sv2_fit)};
  result.scalars.s = std::sqrt(variance);
  result.scalars.others = {{"SIGMAU", std::sqrt(su2)}, {"SIGMAV", std::sqrt(sv2_fit)}};
  const Vector means = IndexesOf(problem.mean, Sub(e, k, r));
  const double sign = problem.spec.sign;
  result.posterior = [=](const UnitResiduals& unit) {
    return NormalPosterior(sign * unit.residuals[0], means[unit.observations[0]], su2, sv2_fit);
  };
  return result;
}

FrontierResult Rayleigh(Engine& engine, const ModelOptions& options, const FitRequest& request,
                        const FrontierProblem& problem) {
  // The half normal first, whose estimates start the Rayleigh form.
  FrontierProblem first = problem;
  first.spec.panel = FrontierPanel::None;
  first.sample.groups = {};
  const bool panel = problem.spec.panel != FrontierPanel::None;
  const bool het = !problem.u_variance.empty() || !problem.v_variance.empty();
  first.spec.form = het ? FrontierForm::Heteroscedastic : FrontierForm::HalfNormal;
  const SeriesList x = problem.frontier_regressors();
  const size_t k = x.size();
  Vector b;
  {
    const auto quiet = engine.out().Silence();
    constexpr size_t kHalfNormalIterations = 100;
    const FitRequest on_the_way = first.Request(options).OnTheWay(kHalfNormalIterations);
    const FrontierResult start = FitCrossSectionFrontier(engine, options, first, on_the_way);
    const VectorView s = start.fit.estimates;
    b = Sub(s, 0, k);
    if (het) {
      for (size_t j = k; j < s.size(); ++j) b.push_back(0.5 * s[j]);
    } else {
      const double lambda = s[k];
      const double sigma = s[k + 1];
      const double su = lambda * sigma / std::sqrt(1 + lambda * lambda);
      b.push_back(std::log(su / lambda));
      b.push_back(std::log(su));
    }
  }
  const size_t hv = problem.v_variance.size();
  const size_t hu = problem.u_variance.size();
  // With the lists, their constants are the scales, so they come first.
  SeriesList v_list = problem.v_variance;
  SeriesList u_list = problem.u_variance;
  if (het) {
    Vector reordered = Sub(b, 0, k);
    reordered.push_back(b[k]);
    reordered.push_back(b[k + hv]);
    for (size_t j = 1; j < hv; ++j) reordered.push_back(b[k + j]);
    for (size_t j = 1; j < hu; ++j) reordered.push_back(b[k + hv + j]);
    b = reordered;
    v_list.erase(v_list.begin());
    u_list.erase(u_list.begin());
  }
  if (options.settings.technical_output > 0) {
    engine.out().Line("('Normal-half normal values used as starting values for Rayleigh')");
  }
  const FrontierData data = problem.data();
  FrontierResult result{
      .title = "Normal - Rayleigh Stoch. Frontier Model",
      .fit = panel
                 ? FitForm(engine, request, problem,
                           RayleighPanelFrontierLikelihood(problem.sample, data, v_list, u_list), b)
                 : FitForm(engine, request, problem,
                           IndexLikelihood(problem.sample,
                                           RayleighFrontierDensity(data, v_list, u_list)),
                           b),
      .kind = PredictionKind::RayleighFrontier,
      .keeps_all_parameters = het,
      .by_group = panel,
      .predicts_as_cross_section = true};
  const VectorView e = result.fit.estimates;
  const size_t n = problem.sample.size();
  const Vector gv = IndexOrZeros(v_list, Sub(e, k + 2, v_list.size()), n);
  const Vector du = IndexOrZeros(u_list, Sub(e, k + 2 + v_list.size(), u_list.size()), n);
  Vector sv(n);
  Vector su(n);
  for (size_t i = 0; i < n; ++i) {
    sv[i] = std::exp(e[k] + gv[i]);
    su[i] = std::exp(e[k + 1] + du[i]);
  }
  // The averages are over the units: a firm's scales are those of its last period.
  Vector unit_sv = sv;
  Vector unit_su = su;
  if (panel) {
    unit_sv.clear();
    unit_su.clear();
    for (size_t g = 0; g < problem.sample.groups.size(); ++g) {
      const size_t last = problem.sample.groups[g].end - 1;
      unit_sv.push_back(sv[last]);
      unit_su.push_back(su[last]);
    }
  }
  const double mean_sv = Mean(unit_sv);
  const double mean_su = Mean(unit_su);
  result.blocks = {{"Variance parameters for compound error",
                    {{"lnSIGMAv", "LNSIGMAV"}, {"lnSIGMAu", "LNSIGMAU"}}}};
  if (!v_list.empty()) {
    result.blocks.push_back(
        {"Heteroscedasticity in V in Rayleigh model", ListParameters(v_list, "G")});
  }
  if (!u_list.empty()) {
    result.blocks.push_back(
        {"Heteroscedasticity in U in Rayleigh model", ListParameters(u_list, "D")});
  }
  result.notes = VarianceLines(mean_su * mean_su, mean_sv * mean_sv, kRayleighVarianceShare);
  if (!v_list.empty()) {
    result.notes.push_back(
        format::Text("('Sample average of StdDev[',A1,']=',F11.5)", "v", mean_sv));
  }
  if (!u_list.empty()) {
    result.notes.push_back(
        format::Text("('Sample average of StdDev[',A1,']=',F11.5)", "u", mean_su));
  }
  if (panel) {
    const std::vector<std::string> lines = PanelLines(problem);
    result.notes.insert(result.notes.end(), lines.begin(), lines.end());
  }
  result.notes.push_back(OrientationLine(problem.spec.sign));
  if (het) result.scalars.lmda = {"LMDA", mean_su / mean_sv};
  result.scalars.s = std::sqrt(mean_sv * mean_sv + mean_su * mean_su);
  result.scalars.others = {{"SIGMAU", mean_su}, {"SIGMAV", mean_sv}};
  const double sign = problem.spec.sign;
  // u given the mean of a unit's T residuals, whose noise has the variance sv^2 / T.
  result.posterior = [=](const UnitResiduals& unit) {
    const size_t i = unit.observations.back();
    const double t = static_cast<double>(unit.residuals.size());
    double mean_residual = 0;
    for (const double r : unit.residuals) mean_residual += r / t;
    Posterior posterior =
        NormalPosterior(sign * mean_residual, 0, su[i] * su[i], sv[i] * sv[i] / t);
    posterior.law = Posterior::Law::Rayleigh;
    return posterior;
  };
  return result;
}

}  // namespace

MomentStart HalfNormalStart(const FrontierProblem& problem) {
  const LeastSquaresStage& ls = problem.least_squares;
  const double su2 = std::pow(
      std::max(-problem.spec.sign * ls.third_moment * kThirdMomentFactor, 1e-12), 2.0 / 3.0);
  const double sv2 = ls.second_moment - kHalfNormalVariance * su2;
  return {.coefficients = Shifted(problem, std::sqrt(su2) * kRootTwoOverPi),
          .sigma_u2 = su2,
          .sigma_v2 = sv2};
}

FrontierResult FitCrossSectionFrontier(Engine& engine, const ModelOptions& options,
                                       const FrontierProblem& problem) {
  return FitCrossSectionFrontier(engine, options, problem, problem.Request(options));
}

FrontierResult FitCrossSectionFrontier(Engine& engine, const ModelOptions& options,
                                       const FrontierProblem& problem, const FitRequest& request) {
  switch (problem.spec.form) {
    case FrontierForm::HalfNormal:
      return HalfNormal(engine, request, problem);
    case FrontierForm::Truncated:
      return Truncated(engine, request, problem);
    case FrontierForm::Exponential:
      return ExponentialOrGamma(engine, options, request, problem, false);
    case FrontierForm::Gamma:
      return ExponentialOrGamma(engine, options, request, problem, true);
    case FrontierForm::Heteroscedastic:
      return Heteroscedastic(engine, request, problem);
    case FrontierForm::HeteroscedasticTruncated:
      return HeteroscedasticTruncated(engine, request, problem);
    case FrontierForm::Scaling:
      return Scaling(engine, request, problem);
    case FrontierForm::BatteseCoelliMean:
      return BatteseCoelliMean(engine, request, problem);
    case FrontierForm::Rayleigh:
      return Rayleigh(engine, options, request, problem);
  }
  return HalfNormal(engine, request, problem);
}

}  // namespace rorode
