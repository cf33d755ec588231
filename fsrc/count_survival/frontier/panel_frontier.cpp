// The panel forms of the frontier, which start from the pooled fit: the time-invariant half normal,
// truncated and exponential inefficiency, and the time-varying decay of Battese and Coelli (1992).

#include <algorithm>
#include <cmath>

#include "common/engine.h"
#include "common/matrix_table.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "count_survival/frontier/frontier_forms.h"
#include "criteria/delta_method.h"
#include "estimation/maximum_likelihood.h"
#include "format/format.h"
#include "likelihoods/frontier/panel_frontier_likelihoods.h"
#include "numerics/linear_algebra.h"

namespace rorode {
namespace {

// Fits one of three panel likelihoods, chosen by FitPanelFrontier, in which the rows of a group
// share one inefficiency term. Each form lays out its parameters, places the pooled estimates in
// them by role, maximizes, and returns a FrontierResult with notes, scalars and a posterior
// function. The half normal, truncated and time-varying forms search in variance ratios and
// convert to lambda and su afterwards, so working and reported estimates must not be mixed; the
// exponential form searches in what it reports. The posterior functions are called later with a
// group's residuals and therefore hold copies of what they need.
constexpr double kStartOfEta = 0.01;
// Close to 0, so that the decay factor starts near 1, almost time-invariant. At exactly 0 the
// derivative of the decay index by a common alpha, d'w2, would vanish.
constexpr double kStartOfDecayCoefficient = 0.0001;
// At 1 the second half of the decay variables starts with the same coefficients as the first half.
constexpr double kStartOfAlpha = 1;
// The most values of the start that ;Alpha takes from the matrix WHEAT.
constexpr size_t kMostWheatValues = 14;

// The pooled half normal's components.
struct Components {
  double sigma_u2 = 0;
  double sigma_v2 = 0;
};

// The pooled scale block holds lambda and then sigma. For lambda = 2 and sigma = 0.5, su^2 = 4 *
// 0.25 / 5 = 0.2 and sv^2 = 0.25 - 0.2 = 0.05.
Components PooledComponents(const FrontierResult& pooled) {
  const VectorView b = pooled.fit.estimates;
  const ParameterRange scale = pooled.layout.range(BlockRole::Scale);
  const double lambda = b[scale.first];
  const double sigma = b[scale.first + 1];
  const double su2 = lambda * lambda * sigma * sigma / (1 + lambda * lambda);
  return {su2, sigma * sigma - su2};
}

// Gives z'b at a single row. An empty list returns 0 without touching `block`, which may then be
// absent; a list with variables requires the block to be present.
double IndexAtLast(const SeriesList& z, VectorView b, std::optional<ParameterRange> block,
                   size_t last) {
  double index = 0;
  for (size_t j = 0; j < z.size(); ++j) index += b[block->first + j] * z[j][last];
  return index;
}

// Covers the half normal and truncated forms; the half normal is the case of an empty mean list.
// The search runs in (lambda^2, su), and the result is then given in (lambda, su) and, where one
// exists, in the equivalent cross-section form for prediction.
FrontierResult TimeInvariant(Engine& engine, const ModelOptions& options,
                             const FrontierProblem& problem, const FrontierResult& pooled) {
  const bool truncated = problem.spec.form == FrontierForm::Truncated;
  const SeriesList mean = truncated ? problem.mean : SeriesList{};
  const size_t m = mean.size();
  const size_t hv = problem.v_variance.size();
  const size_t hu = problem.u_variance.size();
  std::vector<ParameterBlock> blocks;
  // The coefficients of the mean are in units of su: the posterior below multiplies their index by
  // the group's su. A list of nothing but ONE is therefore labelled as the single ratio mu / su.
  if (m > 0) {
    blocks.push_back(m == 1 && NamesOf(mean).front() == "ONE"
                         ? ParameterBlock{"", {{"Mu/SgmaU", "MU_SGMAU"}}, BlockRole::ThirdIndex}
                         : ParameterBlock{"Offset [mean=mu(i)] parameters in one sided error",
                                          ListParameters(mean, "D"), BlockRole::ThirdIndex});
  }
  blocks.push_back({"Variance parameters for compound error",
                    {{"Lambda", "LAMBDA"}, {"Sigma(u)", "SIGMA_U"}},
                    BlockRole::Scale});
  if (hv > 0) {
    blocks.push_back({"Heteroscedasticity in symmetric component (v)",
                      ListParameters(problem.v_variance, "G"), BlockRole::Variance});
  }
  if (hu > 0) {
    blocks.push_back({"Heteroscedasticity in one sided component (u)",
                      ListParameters(problem.u_variance, "D"), BlockRole::SecondVariance});
  }
  const ParameterLayout layout = problem.Layout(std::move(blocks));
  const ParameterRange index = layout.range(BlockRole::Index);
  const auto mean_range = layout.find(BlockRole::ThirdIndex);
  const auto v_range = layout.find(BlockRole::Variance);
  const auto u_range = layout.find(BlockRole::SecondVariance);
  // lambda, in the search its square, and su.
  const size_t l2 = layout.range(BlockRole::Scale).first;
  const Components c = PooledComponents(pooled);
  Vector b = PlacedByRole(layout, pooled.layout, pooled.fit.estimates);
  // This overwrites what PlacedByRole put in the scale block, since the pooled fit has lambda and
  // sigma there. Variances of 0.2 and 0.05 start lambda^2 at 4 and su at 0.447.
  b[l2] = c.sigma_u2 / c.sigma_v2;
  b[l2 + 1] = std::sqrt(c.sigma_u2);
  const TimeInvariantFrontierLikelihood likelihood(problem.sample, problem.data(), truncated, mean,
                                                   problem.v_variance, problem.u_variance);
  const Fit working =
      FitByMaximumLikelihood(engine, problem.Request(options), problem.sample, likelihood, b);
  // The same place changes its meaning here, from lambda^2 to lambda. The last argument is the
  // derivative of the square root: at lambda^2 = 4 the estimate becomes 2 and the derivative is
  // 0.25.
  FrontierResult result{.title = truncated ? "Normal-TruncatedNormal Stoch. Fr. Model"
                                           : "Normal-Half Normal Stoch.Frontier Model",
                        .fit = Reparameterized(working, l2, std::sqrt(working.estimates[l2]),
                                               0.5 / std::sqrt(working.estimates[l2])),
                        .layout = layout,
                        .kind = truncated ? PredictionKind::TruncatedNormalFrontier
                                          : PredictionKind::HalfNormalFrontier,
                        .keeps_all_parameters = hu + hv > 0,
                        .by_group = true,
                        .has_bounds = true};
  // The conversions below start from `result.fit`, so r[l2] is already lambda and not its square.
  // A truncated model with variance variables meets neither branch and gets no cross-section form.
  if (hu + hv == 0) {
    // (b, d, lambda, su) to the cross-section's (b, d / sqrt(1 + lambda^2), lambda, theta = 1 / s)
    // or (b, lambda, s), s = su sqrt(1 + lambda^2) / lambda: their means are the same.
    const Fit cross_section = Reparameterized(result.fit, [=](VectorView r) {
      Vector c(r.begin(), r.end());
      const double root = std::sqrt(1 + r[l2] * r[l2]);
      if (mean_range) {
        for (size_t j = mean_range->first; j < mean_range->end(); ++j) c[j] = r[j] / root;
      }
      // With lambda = 2 and su = 0.447, root is 2.236 and s = 0.447 * 2.236 / 2 = 0.5; the
      // truncated form takes the inverse, 2.
      c[l2 + 1] = truncated ? r[l2] / (r[l2 + 1] * root) : r[l2 + 1] * root / r[l2];
      return c;
    });
    result.working_parameters = cross_section.estimates;
    result.working_covariance = cross_section.covariance;
    result.predicts_as_cross_section = true;
  } else if (!truncated) {
    // sv(i)^2 = (su / lambda)^2 exp(z'g) and su(i)^2 = su^2 exp(w'd): the cross-section's
    // heteroscedastic half normal, whose lists begin with ONE, while z'g and w'd stay within the
    // bounds that the panel's likelihood holds them to.
    const Fit cross_section = Reparameterized(result.fit, [=](VectorView r) {
      const VectorView coefficients = index.of(r);
      Vector c(coefficients.begin(), coefficients.end());
      // For su = 0.447 and lambda = 2, sv^2 is 0.05 and its log, -3.0, becomes the constant of the
      // v list. The v coefficients have to follow it before the u constant is added, since the
      // positions alone tell the two lists apart.
      c.push_back(2 * std::log(r[l2 + 1] / r[l2]));
      for (size_t j = 0; j < hv; ++j) c.push_back(r[v_range->first + j]);
      c.push_back(2 * std::log(r[l2 + 1]));
      for (size_t j = 0; j < hu; ++j) c.push_back(r[u_range->first + j]);
      return c;
    });
    result.kind = PredictionKind::HeteroscedasticHalfNormalFrontier;
    result.working_parameters = cross_section.estimates;
    result.working_covariance = cross_section.covariance;
    result.predicts_as_cross_section = true;
  }
  const VectorView e = result.fit.estimates;
  const double lambda = e[l2];
  const double su = e[l2 + 1];
  const double sv = su / lambda;
  result.notes = VarianceLines(su * su, sv * sv);
  const std::vector<std::string> panel = PanelLines(problem);
  result.notes.insert(result.notes.end(), panel.begin(), panel.end());
  result.notes.push_back(OrientationLine(problem.spec.sign));
  result.scalars.lmda = {"LMDA", lambda};
  result.scalars.s = std::sqrt(su * su + sv * sv);
  result.scalars.others = {{"SIGMAU", su}, {"SIGMAV", sv}};

  // `e` is a view of the estimates inside `result`, while the posterior function runs after this
  // method has returned, so it captures this copy instead.
  const Vector w(e.begin(), e.end());
  const double sign = problem.spec.sign;
  result.posterior = [=, v_list = problem.v_variance, u_list = problem.u_variance,
                      mean_list = mean](const UnitResiduals& unit) {
    // Variables that explain the mean and the variances are read at the group's last row, one
    // value for the whole group. The unit must have at least one observation.
    const size_t last = unit.observations.back();
    // The group's variances, as its likelihood has them.
    const double hu_factor =
        std::exp(std::clamp(IndexAtLast(u_list, w, u_range, last), -10.0, 10.0));
    const double hv_factor =
        std::exp(-std::clamp(IndexAtLast(v_list, w, v_range, last), -10.0, 10.0));
    const double u2 = su * su * hu_factor;
    // `hv_factor` is the inverse factor, exp(-z'g), and `hu_factor` cancels against the one in u2.
    // What remains is (su / lambda)^2 exp(z'g): with su^2 = 0.2, lambda = 2 and no v variables it
    // is 0.05.
    const double v2 = u2 / (lambda * lambda * hu_factor * hv_factor);
    const double t = static_cast<double>(unit.residuals.size());
    double mean_residual = 0;
    for (const double r : unit.residuals) mean_residual += r / t;
    const double mu =
        mean_list.empty() ? 0 : IndexAtLast(mean_list, w, mean_range, last) * std::sqrt(u2);
    // The mean of T residuals has the noise variance sv^2 / T.
    return NormalPosterior(sign * mean_residual, mu, u2, v2 / t);
  };
  return result;
}

// Theta is the rate of the exponential inefficiency, whose standard deviation is 1 / theta. As the
// search already uses the reported parameters, neither a conversion of the estimates nor a
// separate set of working parameters is needed.
FrontierResult ExponentialPanel(Engine& engine, const ModelOptions& options,
                                const FrontierProblem& problem, const FrontierResult& pooled) {
  const size_t hu = problem.u_variance.size();
  std::vector<ParameterBlock> blocks{
      {"Variance parameters for compound error", {{"Theta", "THETA"}}, BlockRole::Dispersion},
      {"", {{"Sigmav", "SIGMAV"}}, BlockRole::Scale}};
  if (hu > 0) {
    blocks.push_back({"Heterogeneity in theta for exp/gamma model",
                      ListParameters(problem.u_variance, "D"), BlockRole::SecondVariance});
  }
  const ParameterLayout layout = problem.Layout(std::move(blocks));
  const size_t theta_place = layout.range(BlockRole::Dispersion).first;
  const size_t sv_place = layout.range(BlockRole::Scale).first;
  const auto u_range = layout.find(BlockRole::SecondVariance);
  // b, theta and sv of the pooled form.
  const Vector b = PlacedByRole(layout, pooled.layout, pooled.fit.estimates);
  const ExponentialPanelFrontierLikelihood likelihood(problem.sample, problem.data(),
                                                      problem.u_variance);
  FrontierResult result{.title = "Normal-Exponential Stoc. Frontier Model",
                        .fit = FitByMaximumLikelihood(engine, problem.Request(options),
                                                      problem.sample, likelihood, b),
                        .layout = layout,
                        .first_outside_b = BlockRole::Dispersion,
                        .kind = PredictionKind::ExponentialFrontier,
                        // As the cross-section's: B would otherwise hold part of d.
                        .keeps_all_parameters = hu > 0,
                        .by_group = true,
                        // b, theta, sv and d, as the cross-section's without a variance of v.
                        .predicts_as_cross_section = true};
  const VectorView e = result.fit.estimates;
  const double theta = e[theta_place];
  const double sv = e[sv_place];
  result.notes = {"Exponential frontier model"};
  const std::vector<std::string> lines = VarianceLines(1 / (theta * theta), sv * sv);
  // The last two of the variance lines are dropped, so VarianceLines must return at least two.
  // `panel.begin() + 1` below likewise skips the heading from PanelLines, which the line about
  // PANEL data replaces.
  result.notes.insert(result.notes.end(), lines.begin(), lines.end() - 2);
  result.notes.push_back("Frontier model estimated with PANEL data.");
  const std::vector<std::string> panel = PanelLines(problem);
  result.notes.insert(result.notes.end(), panel.begin() + 1, panel.end());
  result.notes.push_back(OrientationLine(problem.spec.sign));
  result.scalars.theta = {"THETA", theta};
  // Theta = 4 and sv = 0.2 give sqrt(0.0625 + 0.04) = 0.32. Variables in theta are not reflected
  // in these scalars, which use theta itself.
  result.scalars.s = std::sqrt(1 / (theta * theta) + sv * sv);
  result.scalars.others = {{"SIGMAU", 1 / theta}, {"SIGMAV", sv}};
  const Vector w(e.begin(), e.end());
  const double sign = problem.spec.sign;
  // u given the group's residuals is normal with mean -(S e + theta(i) sv^2 / T) and standard
  // deviation sv / sqrt(T), truncated at 0.
  result.posterior = [=, u_list = problem.u_variance](const UnitResiduals& unit) {
    // The group's own rate, with the variables read at its last row.
    const double rate = theta * std::exp(IndexAtLast(u_list, w, u_range, unit.observations.back()));
    const double t = static_cast<double>(unit.residuals.size());
    double mean_residual = 0;
    for (const double r : unit.residuals) mean_residual += r / t;
    // With a signed mean residual of -0.3, a rate of 4, sv = 0.2 and T = 4, the centre is -(-0.3 +
    // 4 * 0.04 / 4) = 0.26 and the spread 0.1. A longer group brings the centre closer to the
    // plain mean residual and narrows the spread.
    return Posterior{.centre = -(sign * mean_residual + rate * sv * sv / t),
                     .spread = sv / std::sqrt(t)};
  };
  return result;
}

// ;Alpha: the leading values of the search start from the matrix WHEAT, with lambda and sigma of
// the pooled form in the places of gamma and sigma^2.
void StartFromWheat(Engine& engine, Vector& b, size_t place) {
  // Without the matrix the start from the pooled fit stands as it is. A matrix shorter than the
  // parameter list replaces just the leading values, and the others keep their pooled start.
  const Matrix* wheat = engine.matrices().GetNamedMatrix("WHEAT");
  if (!wheat) return;
  const VectorView given = wheat->elements();
  const size_t count = std::min({given.size(), b.size(), kMostWheatValues});
  std::copy_n(given.begin(), count, b.begin());
  // Each conversion is made only if the matrix reaches that place; otherwise the value there is
  // already gamma or sigma^2 and must not be converted twice. A given lambda of 2 becomes gamma =
  // 4 / 5 = 0.8, and a given sigma of 0.5 becomes 0.25.
  if (count > place) b[place] = given[place] * given[place] / (1 + given[place] * given[place]);
  if (count > place + 1) b[place + 1] = given[place + 1] * given[place + 1];
}

// (gamma, sigma^2) to (lambda, su).
Vector TimeVaryingReported(VectorView w, size_t place) {
  // Gamma is the share of su^2 in sigma^2 and must lie below 1 for lambda to exist. Gamma = 0.8
  // and sigma^2 = 0.25 give lambda = sqrt(0.8 / 0.2) = 2 and su = sqrt(0.2) = 0.447. Both old
  // values are read from `w`, so the order of the two assignments does not matter.
  Vector b(w.begin(), w.end());
  const double gamma = w[place];
  const double variance = w[place + 1];
  b[place] = std::sqrt(gamma / (1 - gamma));
  b[place + 1] = std::sqrt(gamma * variance);
  return b;
}

// The decay has three forms: a single eta on time when there are no decay variables, one
// coefficient per variable, or, with a common alpha, coefficients for the first half of the
// variables that alpha scales for the second half. The search runs in (gamma, sigma^2).
FrontierResult TimeVarying(Engine& engine, const ModelOptions& options,
                           const FrontierProblem& problem, const FrontierResult& pooled) {
  const size_t decay = problem.decay.size();
  const bool alpha = problem.spec.common_alpha && decay > 0;
  std::vector<ParameterBlock> blocks;
  if (!problem.mean.empty()) {
    blocks.push_back({"Offset [mean=z(i)*delta] parameters in one sided error",
                      ListParameters(problem.mean, "D"), BlockRole::ThirdIndex});
  }
  blocks.push_back({"Variance parameters for compound error",
                    {{"Lambda", "LAMBDA"}, {"Sigma(u)", "SIGMA_U"}},
                    BlockRole::Scale});
  if (decay == 0) {
    blocks.push_back(
        {"Eta parameter for time varying inefficiency", {{"Eta", "ETA"}}, BlockRole::SecondIndex});
  } else if (alpha) {
    // The halves use integer division: five decay variables give two coefficients, which serve
    // variables 1 and 2 directly and 3 and 4 through alpha.
    const SeriesList first_half(problem.decay.begin(),
                                problem.decay.begin() + static_cast<ptrdiff_t>(decay / 2));
    blocks.push_back({"Variance Parameters in Battese-Coelli Model",
                      ListParameters(first_half, "ETA"), BlockRole::SecondIndex});
    blocks.push_back(
        {"Common Alpha in Batttese-Coelli Model", {{"Alpha", "ALPHA"}}, BlockRole::Shape});
  } else {
    blocks.push_back({"Coefficients in u(i,t)=[exp{eta*z(i,t)}]*|U(i)|",
                      ListParameters(problem.decay, "ETA"), BlockRole::SecondIndex});
  }
  const ParameterLayout layout = problem.Layout(std::move(blocks));
  const auto mean_range = layout.find(BlockRole::ThirdIndex);
  // gamma and sigma^2 in the search; lambda and su in the table.
  const size_t place = layout.range(BlockRole::Scale).first;
  const ParameterRange decay_range = layout.range(BlockRole::SecondIndex);
  const VectorView p = pooled.fit.estimates;
  const ParameterRange pooled_scale = pooled.layout.range(BlockRole::Scale);
  const double lambda = p[pooled_scale.first];
  const double sigma = p[pooled_scale.first + 1];
  Vector b = PlacedByRole(layout, pooled.layout, pooled.fit.estimates);
  // Replaces the pooled lambda and sigma that PlacedByRole put here. The decay places, and alpha
  // if there is one, get the fixed starts below, as the pooled model has no decay.
  b[place] = lambda * lambda / (1 + lambda * lambda);
  b[place + 1] = sigma * sigma;
  for (size_t j = decay_range.first; j < decay_range.end(); ++j) {
    b[j] = decay == 0 ? kStartOfEta : kStartOfDecayCoefficient;
  }
  if (alpha) b[layout.range(BlockRole::Shape).first] = kStartOfAlpha;
  // This has to come after all the other starts are set, because the values from WHEAT are meant
  // to override them.
  if (problem.spec.common_alpha) StartFromWheat(engine, b, place);
  const TimeVaryingFrontierLikelihood likelihood(problem.sample, problem.data(), problem.mean,
                                                 problem.decay, alpha);
  const Fit working =
      FitByMaximumLikelihood(engine, problem.Request(options), problem.sample, likelihood, b);
  // Its latent classes start from it; a common alpha has none.
  engine.table<EarlierTimeDecayFrontier>() =
      alpha ? EarlierTimeDecayFrontier{}
            : EarlierTimeDecayFrontier{.rhs = options.variables.rhs,
                                       .mean = problem.spec.mean,
                                       .decay = problem.spec.decay,
                                       .estimates = working.estimates};
  FrontierResult result{
      .title = "Battese Coelli 92 Stoch. Frontier Model",
      .fit = Reparameterized(working, [=](VectorView w) { return TimeVaryingReported(w, place); }),
      .layout = layout,
      .kind = PredictionKind::TimeVaryingPanelFrontier,
      .keeps_all_parameters = true,
      .by_group = true,
      .has_bounds = true};
  // The mean of a row takes gamma and sigma^2, as the likelihood does. A common alpha's decay,
  // d'w1 + alpha d'w2, is linear in (d, alpha d), the coefficients of the whole list that the
  // model keeps, by the delta method; a variable left over by the halves has none.
  const size_t at_alpha = alpha ? layout.range(BlockRole::Shape).first : 0;
  const Fit kept = !alpha ? working : Reparameterized(working, [=](VectorView w) {
    // The copy ends with the decay block, so alpha itself is left out. With five decay variables,
    // d = (0.1, 0.2) and alpha = 1.5, the decay part becomes (0.1, 0.2, 0.15, 0.3, 0): the
    // products are appended and `resize` adds the 0 for the fifth variable.
    Vector c(w.begin(), w.begin() + static_cast<std::ptrdiff_t>(decay_range.end()));
    for (size_t j = decay_range.first; j < decay_range.end(); ++j) c.push_back(w[at_alpha] * w[j]);
    c.resize(decay_range.first + decay, 0.0);
    return c;
  });
  result.working_parameters = kept.estimates;
  result.working_covariance = kept.covariance;
  // From here on `w` is the search form, so the two variances come from gamma and sigma^2: 0.8 and
  // 0.25 give 0.2 and 0.05.
  const VectorView w = working.estimates;
  const double gamma = w[place];
  const double variance = w[place + 1];
  const double su2 = gamma * variance;
  const double sv2 = (1 - gamma) * variance;
  result.notes = VarianceLines(su2, sv2);
  result.notes.push_back("Battese-Coelli Models: Time Varying uit");
  result.notes.push_back(decay == 0 ? "Time dependent uit=exp[-eta(t-T)]*|U(i)|"
                                    : "Time varying uit=exp[eta*z(i,t)]*|U(i)|");
  const std::vector<std::string> panel = PanelLines(problem);
  result.notes.insert(result.notes.end(), panel.begin(), panel.end());
  result.notes.push_back(OrientationLine(problem.spec.sign));
  result.scalars.lmda = {"LMDA", std::sqrt(su2 / sv2)};
  result.scalars.s = std::sqrt(variance);
  result.scalars.others = {{"SIGMA", std::sqrt(variance)},
                           {"SIGMAU", std::sqrt(su2)},
                           {"SIGMAV", std::sqrt(sv2)},
                           {decay == 0 ? "ETA" : "ETA_BC", w[decay_range.first]}};
  // The decay factors are computed once at the estimates, one per observation of the sample, and
  // both functions below look them up by observation number.
  const Vector decays = likelihood.Decays(w);
  result.decay = [decays](size_t observation) { return decays[observation]; };
  const Vector coefficients(w.begin(), w.end());
  const double sign = problem.spec.sign;
  // The sums weight each residual by its decay factor, so periods with a larger factor say more
  // about the firm's inefficiency. If every factor were 1, `squares` would be T and `products` the
  // signed sum of the residuals, the time-invariant case. Unlike in TimeInvariant, the index for
  // the mean is passed on without scaling by su.
  result.posterior = [=, mean_list = problem.mean](const UnitResiduals& unit) {
    double squares = 0;
    double products = 0;
    for (size_t t = 0; t < unit.residuals.size(); ++t) {
      const double eta = decays[unit.observations[t]];
      squares += eta * eta;
      products += sign * eta * unit.residuals[t];
    }
    const double mu = mean_list.empty() ? 0
                                        : IndexAtLast(mean_list, coefficients, mean_range,
                                                      unit.observations.back());
    const FirmPosterior<double> posterior =
        TimeVaryingFirmPosterior(mu, gamma, variance, squares, products);
    // The firm's posterior comes as a variance, while Posterior takes a standard deviation.
    return Posterior{.centre = posterior.centre, .spread = std::sqrt(posterior.variance)};
  };
  return result;
}

}  // namespace

// The heading must stay the first line, because ExponentialPanel skips it by position. The line on
// skipped groups appears only when there were some.
std::vector<std::string> PanelLines(const FrontierProblem& problem) {
  std::vector<std::string> lines{
      "Stochastic frontier based on panel data",
      format::Text("('Estimation based on',I8,' individuals')", problem.sample.groups.size())};
  if (problem.skipped_groups > 0) {
    lines.push_back(
        format::Text("('Missing Data: Skipped',I8,' individuals.')", problem.skipped_groups));
  }
  return lines;
}

// The panel type is tested before the form of the distribution, so a time-varying model goes to
// TimeVarying whatever its form says. Of the others, all but the exponential go to TimeInvariant,
// which tells truncated from half normal itself.
FrontierResult FitPanelFrontier(Engine& engine, const ModelOptions& options,
                                const FrontierProblem& problem, const FrontierResult& pooled) {
  if (problem.spec.panel == FrontierPanel::TimeVarying) {
    return TimeVarying(engine, options, problem, pooled);
  }
  if (problem.spec.form == FrontierForm::Exponential) {
    return ExponentialPanel(engine, options, problem, pooled);
  }
  return TimeInvariant(engine, options, problem, pooled);
}

}  // namespace rorode
