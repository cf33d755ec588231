/*
 * Estimates the cross-section stochastic frontier forms by maximum likelihood and turns each fit
 * into a result with its notes, scalars and a rule for u given a residual. FitCrossSectionFrontier
 * picks the form; each form lays out its parameters, takes starting values from the moments of the
 * least squares residuals, builds its density and fits it. Some forms are fitted in working
 * parameters that differ from those of the table, so the code after the fit must read the set it
 * was written for. Rayleigh calls back into FitCrossSectionFrontier for a simpler fit that gives
 * its starting values. The functions at the end read the estimates of an earlier command out of
 * the engine and fail when these do not suit.
 */
#include "count_survival/frontier/frontier_forms.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "common/engine.h"
#include "common/matrix_table.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/frontier_options.h"
#include "common/output.h"
#include "common/scalar_table.h"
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
// The reciprocal of sqrt(2 / pi) (4 / pi - 1), about 0.218, the third central moment of a half
// normal u with su = 1. The product is su^3, so the power 2/3 gives su^2 and not su.
constexpr double kThirdMomentFactor = 4.586869518;     // su^3 = -m3 times this, to the power 2/3

// An empty list has the mean 0, which avoids a division of zero by zero.
double Mean(VectorView values) {
  double sum = 0;
  for (const double value : values) sum += value;
  return values.empty() ? 0 : sum / static_cast<double>(values.size());
}

// The coefficients of least squares, of the index without the strata, with the constant moved by S
// times shift.
Vector Shifted(const FrontierProblem& problem, double shift) {
  // A copy, so that the least squares stage stays as it was. E[y] is x'b - S E[u], so the constant
  // of the frontier lies S E[u] away from that of least squares: a constant of 2.0 with a shift of
  // 0.8 becomes 2.8 when S is 1 and 1.2 when S is -1. Without a constant the shift is dropped.
  Vector b = problem.least_squares.coefficients;
  if (problem.least_squares.constant)
    b[*problem.least_squares.constant] += problem.spec.sign * shift;
  return b;
}

// A form without variables for a scale gets an index of zeros, whose exponential is 1, so the
// loops over the observations need no separate branch. The coefficients are not looked at in that
// case.
Vector IndexOrZeros(const SeriesList& x, VectorView b, size_t n) {
  return x.empty() ? Vector(n, 0.0) : IndexesOf(x, b);
}

// The start and the estimates returned are both in the parameters that the likelihood works in. A
// form that shows others in its table converts the fit afterwards.
Fit FitForm(Engine& engine, const FitRequest& request, const FrontierProblem& problem,
            const Likelihood& likelihood, Vector start) {
  return FitByMaximumLikelihood(engine, request, problem.sample, likelihood, std::move(start));
}

// The order is relied on by place: lambda is read at the first place of the block and sigma at the
// next. While the truncated form is being fitted, the second place holds 1 / sigma instead.
const ParameterBlock kLambdaAndSigma{"Variance parameters for compound error",
                                     {{"Lambda", "LAMBDA"}, {"Sigma", "SIGMA"}},
                                     BlockRole::Scale};

// The blocks of the variance functions that the form has, that of u before that of v.
void AddVarianceBlocks(std::vector<ParameterBlock>& blocks, const FrontierProblem& problem,
                       std::string u_heading, std::string v_heading) {
  // An empty list adds no block at all, so callers that pass optional lists look their blocks up
  // with find and not with range.
  if (!problem.u_variance.empty()) {
    blocks.push_back(
        {std::move(u_heading), ListParameters(problem.u_variance, "D"), BlockRole::SecondVariance});
  }
  if (!problem.v_variance.empty()) {
    blocks.push_back(
        {std::move(v_heading), ListParameters(problem.v_variance, "G"), BlockRole::Variance});
  }
}

// ---- Half normal and truncated normal.

// The two scales of a form estimated as lambda = su/sv and sigma = sqrt(su^2 + sv^2): its notes
// and scalars, and su and sv themselves.
std::pair<double, double> ReportLambdaAndSigma(const FrontierProblem& problem, ParameterRange scale,
                                               FrontierResult& result) {
  // The fit in the result must already be in lambda and sigma, so a form with working parameters
  // calls this only after converting them.
  const VectorView e = result.fit.estimates;
  const double lambda = e[scale.first];
  const double sigma = e[scale.first + 1];
  // Solves the two definitions for su and sv. With lambda = 2 and sigma = 5, su is 10 / sqrt(5) =
  // 4.472 and sv is 2.236; their squares are 20 and 5, which add up to 25 = sigma^2. Lambda must
  // not be zero, since sv divides by it.
  const double su = lambda * sigma / std::sqrt(1 + lambda * lambda);
  const double sv = su / lambda;
  // The notes here and the other scalars below are assigned, not appended to, so a form adds its
  // own entries after this call.
  result.notes = VarianceLines(su * su, sv * sv);
  result.notes.push_back(OrientationLine(problem.spec.sign));
  result.scalars.lmda = {"LMDA", lambda};
  result.scalars.s = sigma;
  result.scalars.others = {{"SIGMAU", su}, {"SIGMAV", sv}};
  return {su, sv};
}

FrontierResult HalfNormal(Engine& engine, const FitRequest& request,
                          const FrontierProblem& problem) {
  const ParameterLayout layout = problem.Layout({kLambdaAndSigma});
  const ParameterRange scale = layout.range(BlockRole::Scale);
  const MomentStart start = HalfNormalStart(problem);
  Vector b = PlacedByRole(layout, {{BlockRole::Index, start.coefficients}});
  // The moment estimate of sv^2 can be negative, and the absolute value keeps the root real. With
  // a second moment of 1 and su^2 = 4, sv^2 comes out as 1 - 1.4535 = -0.4535, and lambda starts
  // at sqrt(4 / 0.4535) = 2.97.
  b[scale.first] = std::sqrt(std::abs(start.sigma_u2 / start.sigma_v2));
  // No absolute value is needed here: the sum is the second moment plus 2 / pi times su^2, which
  // is positive even when sigma_v2 is not. In the example above it is 3.5465, and sigma starts at
  // 1.883.
  b[scale.first + 1] = std::sqrt(start.sigma_v2 + start.sigma_u2);
  FrontierData data = problem.data();
  // The other forms here pass on the data of the problem as it comes; this one exchanges the
  // regressors, and does so before the density is built from them.
  data.x = problem.frontier_regressors();
  const IndexLikelihood likelihood(problem.sample, HalfNormalFrontierDensity(data));
  FrontierResult result{.title = "Normal-Half Normal Stoch.Frontier Model",
                        .fit = FitForm(engine, request, problem, likelihood, b),
                        .layout = layout,
                        .kind = PredictionKind::HalfNormalFrontier,
                        .has_bounds = true};
  const auto [su, sv] = ReportLambdaAndSigma(problem, scale, result);
  const double sign = problem.spec.sign;
  // The closure holds copies of the scalars, so it can be called after this function has returned.
  // Multiplied by S, the residual v - S u becomes S v - u, so that u enters with a minus sign in
  // both orientations and one formula serves both.
  result.posterior = [=](const UnitResiduals& unit) {
    return NormalPosterior(sign * unit.residuals[0], 0, su * su, sv * sv);
  };
  return result;
}

// From (b, m, lambda, theta) to (b, d = lambda m / theta, lambda, sigma = 1 / theta).
Vector TruncatedReported(VectorView w, ParameterRange mean, ParameterRange scale) {
  Vector b(w.begin(), w.end());
  const double lambda = w[scale.first];
  const double theta = w[scale.first + 1];
  // Reads lambda and theta from the working vector, not from the copy being changed, so the order
  // of the assignments does not matter. With lambda = 2, theta = 0.2 and m = 0.3, d is 2 * 0.3 /
  // 0.2 = 3 and sigma is 5. The index coefficients and lambda pass through unchanged.
  for (size_t j = mean.first; j < mean.end(); ++j) b[j] = lambda * w[j] / theta;
  b[scale.first + 1] = 1 / theta;
  return b;
}

FrontierResult Truncated(Engine& engine, const FitRequest& request,
                         const FrontierProblem& problem) {
  ParameterBlock mean_block{
      "Offset [mean=mu(i)] parameters in one sided error", {}, BlockRole::ThirdIndex};
  // Without variables for the mean, the block has the single parameter Mu. The list problem.mean
  // is still combined with this block below to get the mean of each observation, so the two must
  // have the same length in both cases.
  if (problem.spec.mean_variables == 0) {
    mean_block.parameters = {{"Mu", "MU_SIGMA"}};
  } else {
    mean_block.parameters = ListParameters(problem.mean, "D");
  }
  const ParameterLayout layout = problem.Layout({mean_block, kLambdaAndSigma});
  const ParameterRange mean = layout.range(BlockRole::ThirdIndex);
  const ParameterRange scale = layout.range(BlockRole::Scale);
  const MomentStart start = HalfNormalStart(problem);
  Vector b = PlacedByRole(layout, {{BlockRole::Index, start.coefficients}});
  b[scale.first] = std::sqrt(std::abs(start.sigma_u2 / start.sigma_v2));
  // The start is for theta = 1 / sigma, the parameter of the working fit, and not for sigma as in
  // the half normal form: a sigma of 5 starts as 0.2.
  b[scale.first + 1] = 1 / std::sqrt(start.sigma_v2 + start.sigma_u2);
  const FrontierData data = problem.data();
  const IndexLikelihood likelihood(problem.sample, TruncatedFrontierDensity(data, problem.mean));
  // This fit is in (b, m, lambda, theta). Its estimates and covariance are kept in the result
  // beside the converted ones, since the table alone does not hold the working parameters.
  const Fit working = FitForm(engine, request, problem, likelihood, b);
  FrontierResult result{
      .title = "Normal-TruncatedNormal Stoch. Fr. Model",
      .fit =
          Reparameterized(working, [=](VectorView w) { return TruncatedReported(w, mean, scale); }),
      .layout = layout,
      .kind = PredictionKind::TruncatedNormalFrontier,
      .working_parameters = working.estimates,
      .working_covariance = working.covariance,
      .has_bounds = true};
  const auto [su, sv] = ReportLambdaAndSigma(problem, scale, result);
  const VectorView e = result.fit.estimates;
  // Appended only now, because ReportLambdaAndSigma replaces the whole list of other scalars.
  if (problem.spec.mean_variables == 0) result.scalars.others.push_back({"MU", e[mean.first]});
  // Taken from the converted estimates, so the means are in the units of y, like the su^2 and sv^2
  // they are combined with in the posterior. The working coefficients m would give means on
  // another scale.
  const Vector means = IndexesOf(problem.mean, mean.of(e));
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
  // At least one draw is needed, because the gamma form averages over the draws of each
  // observation.
  plan.draws = std::max<size_t>(plan.draws, 1);
  // Replaces whatever terms the plan in force has by a single uniform one, so each draw of an
  // observation is one number between 0 and 1.
  plan.terms = {{.law = TermLaw::UnitUniform}};
  return Draws::Make(plan, observations).Table(0, observations);
}

}  // namespace

ParameterLayout ExponentialLayout(const FrontierProblem& problem, bool gamma) {
  // theta, the rate of u, heads the block of the compound error; P and sv follow it.
  std::vector<ParameterBlock> blocks{
      {"Variance parameters for compound error", {{"Theta", "THETA"}}, BlockRole::Dispersion}};
  // P and sv have blocks of their own, under empty headings, so that each can be found by its role
  // and so that first_outside_b can name a block as the place where B ends. That place is P for
  // the gamma form and already theta for the exponential one.
  if (gamma) blocks.push_back({"", {{"P", "PGAMMA"}}, BlockRole::Shape});
  blocks.push_back({"", {{"Sigmav", "SIGMAV"}}, BlockRole::Scale});
  AddVarianceBlocks(blocks, problem, "Heterogeneity in theta for exp/gamma model",
                    "Heterogeneity in sigma(v) for exp/gamma model");
  return problem.Layout(std::move(blocks));
}

Vector ExponentialStart(const FrontierProblem& problem, bool gamma) {
  const ParameterLayout layout = ExponentialLayout(problem, gamma);
  const LeastSquaresStage& ls = problem.least_squares;
  // An exponential u has the third central moment 2 / theta^3, and this solves it for theta. A
  // third moment of -0.25 gives 0.125^(-1/3) = 2. The absolute value lets a skew of either sign
  // give a real root.
  const double theta = std::pow(0.5 * std::abs(ls.third_moment), -1.0 / 3.0);
  // The variance of an exponential u is 1 / theta^2, and what it leaves of the second moment
  // belongs to v. With theta = 2 and a second moment of 1, sv^2 is 0.75.
  double sv2 = ls.second_moment - 1 / (theta * theta);
  // Written as a negation so that it catches a NaN as well as zero and negative values, any of
  // which would spoil the square root below or start sv at zero.
  if (!(sv2 > 0)) sv2 = 0.0001;
  // 1 / theta is the mean of u, by which the least squares constant is off the frontier.
  Vector b = PlacedByRole(layout, {{BlockRole::Index, Shifted(problem, 1 / theta)}});
  b[layout.range(BlockRole::Dispersion).first] = theta;
  // With P = 1 the gamma distribution is the exponential, so the gamma form starts from the same
  // point as the exponential one.
  if (gamma) b[layout.range(BlockRole::Shape).first] = 1.0;
  b[layout.range(BlockRole::Scale).first] = std::sqrt(sv2);
  return b;
}

namespace {

FrontierResult ExponentialOrGamma(Engine& engine, const ModelOptions& options,
                                  const FitRequest& request, const FrontierProblem& problem,
                                  bool gamma) {
  const ParameterLayout layout = ExponentialLayout(problem, gamma);
  const size_t hu = problem.u_variance.size();
  const size_t hv = problem.v_variance.size();
  // A missing block gives a default range. This does no harm below, since the block is missing
  // exactly when its list is empty, and IndexOrZeros then ignores the coefficients.
  const ParameterRange u_range = layout.find(BlockRole::SecondVariance).value_or(ParameterRange{});
  const ParameterRange v_range = layout.find(BlockRole::Variance).value_or(ParameterRange{});
  const Vector b = ExponentialStart(problem, gamma);

  const FrontierData data = problem.data();
  // Declared outside the branch because the posterior of the gamma form needs the same uniforms
  // after the fit.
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
  // Only variables in theta call for a conversion. Otherwise the table shows the working estimates
  // themselves and no second set is stored.
  const bool reversed = hu > 0;
  // The table shows the heterogeneity of theta as that of the mean of u, 1 / theta.
  FrontierResult result{
      .title = gamma ? "Normal-Gamma Stochastic Frontier  Model"
                     : "Normal-Exponential Stoc. Frontier Model",
      .fit = hu == 0 ? working
                     : Reparameterized(working,
                                       [=](VectorView w) {
                                         Vector r(w.begin(), w.end());
                                         // Changes the sign of the coefficients of theta and of
                                         // nothing else. The density uses theta exp(w'z), so the
                                         // mean of u is exp(-w'z) / theta: a working 0.3 is shown
                                         // as -0.3, because that variable lowers the mean of u.
                                         for (size_t j = u_range.first; j < u_range.end(); ++j)
                                           r[j] = -w[j];
                                         return r;
                                       }),
      .layout = layout,
      // B keeps b and theta, without P and sv: all but the last two.
      .first_outside_b = gamma ? BlockRole::Shape : BlockRole::Dispersion,
      .kind = gamma ? PredictionKind::GammaFrontier : PredictionKind::ExponentialFrontier,
      .keeps_all_parameters = hu + hv > 0,
      .working_parameters = reversed ? working.estimates : Vector{},
      .working_covariance = reversed ? working.covariance : SymmetricMatrix{}};
  // The working estimates and not those of the result, in which the coefficients of theta have
  // changed sign. Reading the latter here would turn the effect of each variable on the rate
  // around.
  const VectorView w = working.estimates;
  const double rate = w[layout.range(BlockRole::Dispersion).first];
  const double shape = gamma ? w[layout.range(BlockRole::Shape).first] : 1.0;
  const double sv = w[layout.range(BlockRole::Scale).first];
  const Vector hu_index = IndexOrZeros(problem.u_variance, u_range.of(w), problem.sample.size());
  const Vector hv_index = IndexOrZeros(problem.v_variance, v_range.of(w), problem.sample.size());
  Vector rates(hu_index.size());
  Vector noises(hv_index.size());
  for (size_t i = 0; i < rates.size(); ++i) {
    // The bounds keep the factor between about 0.000045 and 22026, so an extreme index can neither
    // overflow nor bring the rate to zero. Both vectors have one entry per observation, so one
    // loop fills both.
    rates[i] = rate * std::exp(std::clamp(hu_index[i], -10.0, 10.0));
    noises[i] = sv * std::exp(std::clamp(hv_index[i], -10.0, 10.0));
  }
  const bool het = hu + hv > 0;
  const double mean_rate = het ? Mean(rates) : rate;
  const double mean_noise = het ? Mean(noises) : sv;

  result.notes = {gamma ? "Normal-Gamma frontier model" : "Exponential frontier model"};
  if (hu > 0) result.notes.push_back("Theta_i is heterogeneous:theta*exp[-d*z(i)]");
  if (hv > 0) result.notes.push_back("Sigma(v,i)=Sigma(v)*exp[c*w(i)]");
  // The variance of a gamma u is P / theta^2: P = 2 and theta = 4 give 0.125. For the exponential
  // form the shape is 1 and this is 1 / theta^2.
  const double su2 = shape / (mean_rate * mean_rate);
  const std::vector<std::string> lines = VarianceLines(su2, mean_noise * mean_noise);
  // Takes over all but the last two of the variance lines, so VarianceLines must return at least
  // two. A change in the number of lines at its end shows up here.
  result.notes.insert(result.notes.end(), lines.begin(), lines.end() - 2);
  if (het) result.notes.push_back("Variances averaged over observations");
  result.notes.push_back(OrientationLine(problem.spec.sign));
  // THETA is the level estimated, before the variables act on it, while SIGMAU below comes from
  // the average rate. They agree through SIGMAU = 1 / THETA only without variables in an
  // exponential form.
  result.scalars.theta = {"THETA", rate};
  result.scalars.s = std::sqrt(su2 + mean_noise * mean_noise);
  result.scalars.others = {{"SIGMAU", std::sqrt(su2)}, {"SIGMAV", mean_noise}};
  if (gamma) result.scalars.others.push_back({"PGAMMA", shape});

  const double sign = problem.spec.sign;
  if (!gamma) {
    result.posterior = [=](const UnitResiduals& unit) {
      const size_t i = unit.observations[0];
      // Given its residual, an exponential u is a normal truncated at zero, with this centre and
      // the spread sv. With S e = -1, theta = 2 and sv = 0.5, the centre is -(-1 + 2 * 0.25) =
      // 0.5.
      return Posterior{.centre = -(sign * unit.residuals[0] + rates[i] * noises[i] * noises[i]),
                       .spread = noises[i]};
    };
    // The exponential form has to leave here, since it has made no uniforms and the code below
    // takes them out of the optional.
    return result;
  }
  // The table is moved into shared ownership, so copies of the closure share one matrix. The move
  // comes after the fit, whose density was given the same table.
  result.posterior =
      [=, uniforms = std::make_shared<Matrix>(std::move(*uniforms))](const UnitResiduals& unit) {
        const size_t i = unit.observations[0];
        const SimulatedMoments h = AverageOverSimulationDraws({.residual = unit.residuals[0],
                                                               .sign = sign,
                                                               .shape = shape,
                                                               .theta = rates[i],
                                                               .sigma = noises[i]},
                                                              uniforms->row(i));
        // E[u | e] of the gamma form is the ratio of two successive moments, simulated from the
        // same row of uniforms. It is handed over as a finished value, as there is no centre and
        // spread to derive it from.
        return Posterior{.law = Posterior::Law::Given, .value = h.next_moment / h.moment};
      };
  return result;
}

// ---- Heteroscedastic forms.

FrontierResult Heteroscedastic(Engine& engine, const FitRequest& request,
                               const FrontierProblem& problem) {
  // Each list begins with its constant, the log of the variance.
  const ParameterLayout layout =
      problem.Layout({{"Parameters in variance of v (symmetric)",
                       ListParameters(problem.v_variance, "G"), BlockRole::Variance},
                      {"Parameters in variance of u (one sided)",
                       ListParameters(problem.u_variance, "D"), BlockRole::SecondVariance}});
  // Both blocks are present in this form, unlike the optional ones of the exponential and
  // truncated forms, so range is enough.
  const ParameterRange v_range = layout.range(BlockRole::Variance);
  const ParameterRange u_range = layout.range(BlockRole::SecondVariance);
  const MomentStart start = HalfNormalStart(problem);
  Vector b = PlacedByRole(layout, {{BlockRole::Index, start.coefficients}});
  // Only the constants get the moment estimates, as logs of variances. The absolute value is for a
  // negative moment estimate of sv^2; that of su^2 has a positive floor in HalfNormalStart and
  // needs none.
  b[v_range.first] = std::log(std::abs(start.sigma_v2));
  b[u_range.first] = std::log(start.sigma_u2);
  const FrontierData data = problem.data();
  const IndexLikelihood likelihood(
      problem.sample, HeteroscedasticFrontierDensity(data, problem.v_variance, problem.u_variance));
  FrontierResult result{.title = "Normal-Half Normal Stoch.Frontier Model",
                        .fit = FitForm(engine, request, problem, likelihood, b),
                        .layout = layout,
                        .kind = PredictionKind::HeteroscedasticHalfNormalFrontier,
                        .keeps_all_parameters = true,
                        .has_bounds = true};
  const VectorView e = result.fit.estimates;
  const Vector gv = IndexesOf(problem.v_variance, v_range.of(e));
  const Vector du = IndexesOf(problem.u_variance, u_range.of(e));
  Vector v2(gv.size());
  Vector u2(du.size());
  for (size_t i = 0; i < v2.size(); ++i) {
    // The index is the log of a variance here, not of a standard deviation. The bounds keep its
    // exponential finite and above zero.
    v2[i] = std::exp(std::clamp(gv[i], -100.0, 100.0));
    u2[i] = std::exp(std::clamp(du[i], -100.0, 100.0));
  }
  // The variances are averaged before any root is taken, so SIGMAU is a root mean square:
  // variances of 1 and 9 give sqrt(5) = 2.236 and not 2.
  const double mean_v2 = Mean(v2);
  const double mean_u2 = Mean(u2);
  result.notes = VarianceLines(mean_u2, mean_v2);
  result.notes.push_back("Variances averaged over observations");
  result.notes.push_back(OrientationLine(problem.spec.sign));
  result.scalars.lmda = {"LMDA", std::sqrt(mean_u2 / mean_v2)};
  result.scalars.s = std::sqrt(mean_u2 + mean_v2);
  result.scalars.others = {{"SIGMAU", std::sqrt(mean_u2)}, {"SIGMAV", std::sqrt(mean_v2)}};
  const double sign = problem.spec.sign;
  // Uses the variances of the observation itself; the averages serve only the notes and scalars.
  result.posterior = [=](const UnitResiduals& unit) {
    const size_t i = unit.observations[0];
    return NormalPosterior(sign * unit.residuals[0], 0, u2[i], v2[i]);
  };
  return result;
}

FrontierResult HeteroscedasticTruncated(Engine& engine, const FitRequest& request,
                                        const FrontierProblem& problem) {
  std::vector<ParameterBlock> blocks{{"Mean of underlying truncated distribution",
                                      ListParameters(problem.mean, "D"), BlockRole::ThirdIndex},
                                     {"Scale parms. for random components of e(i)",
                                      {{"ln_sgmaU", "LN_SGMAU"}, {"ln_sgmaV", "LN_SGMAV"}},
                                      BlockRole::Scale}};
  AddVarianceBlocks(blocks, problem, "Heteroscedasticity in variance of truncated u(i)",
                    "Heteroscedasticity in variance of symmetric v(i)");
  const ParameterLayout layout = problem.Layout(std::move(blocks));
  const ParameterRange mean = layout.range(BlockRole::ThirdIndex);
  const ParameterRange scale = layout.range(BlockRole::Scale);
  const MomentStart start = HalfNormalStart(problem);
  Vector b = PlacedByRole(layout, {{BlockRole::Index, start.coefficients}});
  // Half the log of a variance is the log of the standard deviation: a variance of 4 starts
  // ln_sgmaU at 0.693 = ln 2.
  b[scale.first] = 0.5 * std::log(std::abs(start.sigma_u2));
  b[scale.first + 1] = 0.5 * std::log(std::abs(start.sigma_v2));
  const FrontierData data = problem.data();
  const IndexLikelihood likelihood(
      problem.sample,
      HeteroscedasticTruncatedDensity(data, problem.mean, problem.u_variance, problem.v_variance));
  FrontierResult result{.title = "Normal-TruncatedNormal Stoch. Fr. Model",
                        .fit = FitForm(engine, request, problem, likelihood, b),
                        .layout = layout,
                        .kind = PredictionKind::HeteroscedasticTruncatedFrontier,
                        .keeps_all_parameters = true,
                        .has_bounds = true};
  const VectorView e = result.fit.estimates;
  const size_t n = problem.sample.size();
  const Vector means = IndexesOf(problem.mean, mean.of(e));
  const Vector du =
      IndexOrZeros(problem.u_variance,
                   layout.find(BlockRole::SecondVariance).value_or(ParameterRange{}).of(e), n);
  const Vector gv = IndexOrZeros(
      problem.v_variance, layout.find(BlockRole::Variance).value_or(ParameterRange{}).of(e), n);
  const double ln_su = e[scale.first];
  const double ln_sv = e[scale.first + 1];
  Vector su(n);
  Vector sv(n);
  for (size_t i = 0; i < n; ++i) {
    // The variables act on the logs of the standard deviations, which is why these are squared for
    // the averages and the posterior. In the heteroscedastic half normal form the index gives the
    // variance directly.
    su[i] = std::exp(ln_su + du[i]);
    sv[i] = std::exp(ln_sv + gv[i]);
  }
  double mean_u2 = 0;
  double mean_v2 = 0;
  for (size_t i = 0; i < n; ++i) mean_u2 += su[i] * su[i] / static_cast<double>(n);
  for (size_t i = 0; i < n; ++i) mean_v2 += sv[i] * sv[i] / static_cast<double>(n);
  result.notes = VarianceLines(mean_u2, mean_v2);
  result.notes.push_back("Variances averaged over observations");
  result.notes.push_back(OrientationLine(problem.spec.sign));
  // SIGMAU and SIGMAV are the levels without the effect of the variables, whereas LMDA and S come
  // from the averaged variances. Their ratio therefore equals LMDA only when no variables act on
  // the scales.
  const double su0 = std::exp(ln_su);
  const double sv0 = std::exp(ln_sv);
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
  std::vector<ParameterName> mean_names{{"Mu_0", "MU_0"}};
  for (const ParameterName& name : ListParameters(problem.mean, "D")) mean_names.push_back(name);
  std::vector<ParameterName> u_names{{"Sigmau_0", "SIGMAU_0"}};
  for (const ParameterName& name : ListParameters(problem.u_variance, "C")) u_names.push_back(name);
  const ParameterLayout layout = problem.Layout(
      {{"Mean of Truncated Distribution, Mu then scale", mean_names, BlockRole::ThirdIndex},
       {"Standard Deviation of u: Sigma(u) then scale", u_names, BlockRole::SecondVariance},
       {"Standard deviation of v", {{"Sigma(v)", "SIGMA_V"}}, BlockRole::Scale}});
  // Each block begins with its level, which the variables' scale functions multiply.
  const ParameterRange mean = layout.range(BlockRole::ThirdIndex);
  const ParameterRange u_range = layout.range(BlockRole::SecondVariance);
  // Skips the level at the head of the block, leaving the coefficients that go with the variables.
  // The level is put in first above, so the count is at least 1 and the subtraction cannot wrap
  // around.
  const ParameterRange scales_of_mean{mean.first + 1, mean.count - 1};
  const ParameterRange scales_of_u{u_range.first + 1, u_range.count - 1};
  const size_t su_place = u_range.first;
  const size_t sv_place = layout.range(BlockRole::Scale).first;
  const bool tied = problem.spec.tied_scaling;
  const MomentStart start = HalfNormalStart(problem);
  Vector b = PlacedByRole(layout, {{BlockRole::Index, start.coefficients}});
  // Almost zero, where the truncated normal is close to the half normal whose moments give the
  // other starting values.
  b[mean.first] = 0.0001;
  // The two scales are estimated as logs, so every real value of the parameter stands for a
  // positive scale.
  b[su_place] = std::log(std::sqrt(std::abs(start.sigma_u2)));
  b[sv_place] = std::log(std::sqrt(std::abs(start.sigma_v2)));
  const FrontierData data = problem.data();
  const IndexLikelihood likelihood(
      problem.sample, ScalingFrontierDensity(data, problem.mean, problem.u_variance, tied));
  const Fit working = FitForm(engine, request, problem, likelihood, b);
  // The table shows the scales themselves.
  FrontierResult result{.title = "Amsler et al. SF Scaling Frontier Model",
                        .fit = Reparameterized(working,
                                               [=](VectorView w) {
                                                 Vector reported(w.begin(), w.end());
                                                 // Only the two scales are converted: a working value
                                                 // of 0.693 is shown as 2. Mu_0 and the coefficients
                                                 // of the scale functions are shown as estimated.
                                                 reported[su_place] = std::exp(w[su_place]);
                                                 reported[sv_place] = std::exp(w[sv_place]);
                                                 return reported;
                                               }),
                        .layout = layout,
                        .kind = PredictionKind::ScalingFrontier,
                        .keeps_all_parameters = true,
                        .working_parameters = working.estimates,
                        .working_covariance = working.covariance,
                        .has_bounds = true};
  // The code below takes the exponentials of the scales itself, so it must start from the working
  // estimates; with those of the table it would take them twice.
  const VectorView w = working.estimates;
  const size_t n = problem.sample.size();
  const Vector scales = IndexesOf(problem.mean, scales_of_mean.of(w));
  const Vector cw = IndexOrZeros(problem.u_variance, scales_of_u.of(w), n);
  Vector h(n);
  Vector su_factor(n);
  for (size_t i = 0; i < n; ++i) {
    h[i] = std::exp(scales[i]);
    // When tied, one factor scales both the mean and the standard deviation of u, so the
    // distribution keeps its shape. With h = 1.5, mu = 2 and a level of 0.4, the observation has
    // the mean 3 and the standard deviation 0.6.
    su_factor[i] = tied ? h[i] : std::exp(cw[i]);
  }
  const double mu = w[mean.first];
  const double su0 = std::exp(w[su_place]);
  const double sv = std::exp(w[sv_place]);
  const double mean_h = Mean(h);
  const double mean_factor = Mean(su_factor);
  // The level times the average factor, and so an average of standard deviations, not the root of
  // averaged variances as in the heteroscedastic forms.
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
  const ParameterLayout layout =
      problem.Layout({{"Offset [mean=z(i)*delta] parameters in one sided error",
                       ListParameters(problem.mean, "D"), BlockRole::ThirdIndex},
                      {"Variance parameters for compound error",
                       {{"Gamma", "GAMMA"}, {"SigmaSqd", "SIGMASQD"}},
                       BlockRole::Scale}});
  const ParameterRange mean = layout.range(BlockRole::ThirdIndex);
  const ParameterRange scale = layout.range(BlockRole::Scale);
  const MomentStart start = HalfNormalStart(problem);
  // The size of the moment estimate whatever its sign, which keeps the starting gamma between 0
  // and 1. With su^2 = 4 and an estimate of -0.4535, gamma starts at 4 / 4.4535 = 0.898 and the
  // variance at 4.4535.
  const double sv2 = start.sigma_v2 > 0 ? start.sigma_v2 : std::abs(start.sigma_v2);
  Vector b = PlacedByRole(layout, {{BlockRole::Index, start.coefficients}});
  b[scale.first] = start.sigma_u2 / (start.sigma_u2 + sv2);
  b[scale.first + 1] = start.sigma_u2 + sv2;
  const FrontierData data = problem.data();
  const IndexLikelihood likelihood(problem.sample, BatteseCoelliMeanDensity(data, problem.mean));
  FrontierResult result{.title = "Battese Coelli 95 Stoch. Frontier Model",
                        .fit = FitForm(engine, request, problem, likelihood, b),
                        .layout = layout,
                        .kind = PredictionKind::BatteseCoelliFrontier,
                        .has_bounds = true};
  const VectorView e = result.fit.estimates;
  const double gamma = e[scale.first];
  const double variance = e[scale.first + 1];
  // Gamma is the share of su^2 in su^2 + sv^2. With gamma = 0.8 and a variance of 5, su^2 is 4,
  // sv^2 is 1 and LMDA is 2. LMDA needs gamma below 1, or sv^2 is not positive.
  const double su2 = gamma * variance;
  const double sv2_fit = (1 - gamma) * variance;
  result.notes = {"Battese/Coelli 1995 truncated normal model"};
  const std::vector<std::string> lines = VarianceLines(su2, sv2_fit);
  result.notes.insert(result.notes.end(), lines.begin(), lines.end());
  result.notes.push_back(OrientationLine(problem.spec.sign));
  result.scalars.lmda = {"LMDA", std::sqrt(su2 / sv2_fit)};
  result.scalars.s = std::sqrt(variance);
  result.scalars.others = {{"SIGMAU", std::sqrt(su2)}, {"SIGMAV", std::sqrt(sv2_fit)}};
  const Vector means = IndexesOf(problem.mean, mean.of(e));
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
  // Without the panel and its groups, the first fit treats each observation as a unit of its own.
  first.spec.panel = FrontierPanel::None;
  first.sample.groups = {};
  const bool panel = problem.spec.panel != FrontierPanel::None;
  const bool het = !problem.u_variance.empty() || !problem.v_variance.empty();
  // The changed form also ends the recursion: neither of these two forms calls
  // FitCrossSectionFrontier again.
  first.spec.form = het ? FrontierForm::Heteroscedastic : FrontierForm::HalfNormal;
  // With the lists, which begin with ONE, their constants are the scales, so they come first.
  SeriesList v_list = problem.v_variance;
  SeriesList u_list = problem.u_variance;
  if (het) {
    // Only the local lists lose their constants; the problem of the first fit keeps them, since
    // the heteroscedastic form needs them. Each list gives up its first series whenever either was
    // given, so both must then begin with ONE.
    v_list.erase(v_list.begin());
    u_list.erase(u_list.begin());
  }
  std::vector<ParameterBlock> blocks{{"Variance parameters for compound error",
                                      {{"lnSIGMAv", "LNSIGMAV"}, {"lnSIGMAu", "LNSIGMAU"}},
                                      BlockRole::Scale}};
  // A list that held only ONE is empty by now and gets no block.
  if (!v_list.empty()) {
    blocks.push_back({"Heteroscedasticity in V in Rayleigh model", ListParameters(v_list, "G"),
                      BlockRole::Variance});
  }
  if (!u_list.empty()) {
    blocks.push_back({"Heteroscedasticity in U in Rayleigh model", ListParameters(u_list, "D"),
                      BlockRole::SecondVariance});
  }
  const ParameterLayout layout = problem.Layout(std::move(blocks));
  // The scale of v comes first and that of u second, the opposite of the order in the
  // heteroscedastic truncated form.
  const ParameterRange scale = layout.range(BlockRole::Scale);
  const ParameterRange v_range = layout.find(BlockRole::Variance).value_or(ParameterRange{});
  const ParameterRange u_range = layout.find(BlockRole::SecondVariance).value_or(ParameterRange{});
  Vector b;
  {
    // The silence lasts as long as this named object, so the braces bring the output back before
    // the line about the starting values. An unnamed object would end it at once.
    const auto quiet = engine.out().Silence();
    constexpr size_t kHalfNormalIterations = 100;
    // The limited request replaces the one the first problem would make for itself, which is why
    // the version that takes a request is called here.
    const FitRequest on_the_way = first.Request(options).OnTheWay(kHalfNormalIterations);
    const FrontierResult start = FitCrossSectionFrontier(engine, options, first, on_the_way);
    const VectorView s = start.fit.estimates;
    b = PlacedByRole(layout, {{BlockRole::Index, start.layout.range(BlockRole::Index).of(s)}});
    if (het) {
      // Half of the coefficients of the variances, which are those of the standard deviations.
      const ParameterRange sv = start.layout.range(BlockRole::Variance);
      const ParameterRange su = start.layout.range(BlockRole::SecondVariance);
      b[scale.first] = 0.5 * s[sv.first];
      b[scale.first + 1] = 0.5 * s[su.first];
      // Place 0 of each list in the first fit is the constant, already used for the scale, so the
      // slopes are read from place 1 on. Halving turns a log variance into a log standard
      // deviation, as with ln 4 = 1.386 and ln 2 = 0.693.
      for (size_t j = 0; j < v_range.count; ++j) b[v_range.first + j] = 0.5 * s[sv.first + 1 + j];
      for (size_t j = 0; j < u_range.count; ++j) b[u_range.first + j] = 0.5 * s[su.first + 1 + j];
    } else {
      const ParameterRange start_scale = start.layout.range(BlockRole::Scale);
      const double lambda = s[start_scale.first];
      const double sigma = s[start_scale.first + 1];
      // The half normal fit reports lambda and sigma, so su and sv = su / lambda are recovered
      // from them before the logs are taken.
      const double su = lambda * sigma / std::sqrt(1 + lambda * lambda);
      b[scale.first] = std::log(su / lambda);
      b[scale.first + 1] = std::log(su);
    }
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
      .layout = layout,
      .kind = PredictionKind::RayleighFrontier,
      .keeps_all_parameters = het,
      .by_group = panel,
      .predicts_as_cross_section = true};
  const VectorView e = result.fit.estimates;
  const size_t n = problem.sample.size();
  const Vector gv = IndexOrZeros(v_list, v_range.of(e), n);
  const Vector du = IndexOrZeros(u_list, u_range.of(e), n);
  Vector sv(n);
  Vector su(n);
  for (size_t i = 0; i < n; ++i) {
    sv[i] = std::exp(e[scale.first] + gv[i]);
    su[i] = std::exp(e[scale.first + 1] + du[i]);
  }
  // The averages are over the units: a firm's scales are those of its last period.
  Vector unit_sv = sv;
  Vector unit_su = su;
  if (panel) {
    unit_sv.clear();
    unit_su.clear();
    for (size_t g = 0; g < problem.sample.groups.size(); ++g) {
      // The end of a group is one past its last observation: a firm in places 0 to 4 has the end 5
      // and uses place 4. A group must therefore hold at least one observation.
      const size_t last = problem.sample.groups[g].end - 1;
      unit_sv.push_back(sv[last]);
      unit_su.push_back(su[last]);
    }
  }
  // With one entry per firm, a firm with many periods counts no more than one with few. The
  // standard deviations are averaged here, and squared only afterwards.
  const double mean_sv = Mean(unit_sv);
  const double mean_su = Mean(unit_su);
  // For a Rayleigh u, su^2 is the parameter of the distribution and not its variance, which is (2
  // - pi / 2) su^2; hence the extra argument.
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
    // The last observation of the unit, in line with the scales used for the averages above.
    const size_t i = unit.observations.back();
    const double t = static_cast<double>(unit.residuals.size());
    double mean_residual = 0;
    // With one residual this is the residual itself and the variance of v stays undivided, so the
    // same closure serves cross section and panel. With T = 4 and sv = 2, the variance of the mean
    // noise is 4 / 4 = 1.
    for (const double r : unit.residuals) mean_residual += r / t;
    Posterior posterior =
        NormalPosterior(sign * mean_residual, 0, su[i] * su[i], sv[i] * sv[i] / t);
    // The Rayleigh density is the kernel of the half normal times u, so the centre and spread
    // found for the half normal still hold and only the law changes.
    posterior.law = Posterior::Law::Rayleigh;
    return posterior;
  };
  return result;
}

}  // namespace

MomentStart HalfNormalStart(const FrontierProblem& problem) {
  const LeastSquaresStage& ls = problem.least_squares;
  // With S = 1 and a third moment of -0.218, the product is 1 and su^2 is 1. Residuals skewed the
  // other way would give a negative base, whose fractional power is NaN; the floor of 1e-12 gives
  // su^2 = 1e-8 instead, a start with almost no inefficiency.
  const double su2 = std::pow(
      std::max(-problem.spec.sign * ls.third_moment * kThirdMomentFactor, 1e-12), 2.0 / 3.0);
  // Not kept positive: a large su^2 can exceed what the second moment allows. Callers must take
  // the absolute value before a root or a log of it.
  const double sv2 = ls.second_moment - kHalfNormalVariance * su2;
  return {.coefficients = Shifted(problem, std::sqrt(su2) * kRootTwoOverPi),
          .sigma_u2 = su2,
          .sigma_v2 = sv2};
}

FrontierResult FitCrossSectionFrontier(Engine& engine, const ModelOptions& options,
                                       const FrontierProblem& problem) {
  // Fits with the request that the problem itself makes from the options.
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
  // Any form without a case above is fitted as the half normal, so a new form needs its case in
  // the switch.
  return HalfNormal(engine, request, problem);
}

VectorView EarlierFrontierEstimates(Engine& engine, size_t coefficients) {
  const Matrix* b = engine.matrices().GetNamedMatrix("B");
  // A longer B is accepted, since callers ask for the leading coefficients only. The code after
  // the test relies on Fail not returning, as the pointer may be null. The view returned refers to
  // the stored B and must be used before B is replaced.
  if (!b || b->size() < coefficients) {
    Fail(engine, Message::PanelBadFrontierMean,
         "B vector is too short. Did you fit frontier for B0?");
  }
  return b->elements();
}

EarlierFrontierScales EarlierFrontierScalesOf(Engine& engine) {
  const auto positive = [&](std::string_view name) {
    const std::optional<double> value = engine.scalars().GetResultScalar(name);
    // The negated comparison rejects a NaN as well as zero and negative values.
    if (!value || !(*value > 0)) {
      Fail(engine, Message::PanelBadFrontierMean,
           "Did not find SIGMAU or SIGMAV from previous estimates");
    }
    return *value;
  };
  return {.su = positive("SIGMAU"), .sv = positive("SIGMAV")};
}

VectorView EarlierTruncatedFrontierEstimates(Engine& engine, size_t coefficients, size_t means) {
  const Matrix* b = engine.matrices().GetNamedMatrix("B");
  // B must hold the coefficients, the means, lambda and sigma in that order, as the truncated form
  // reports them. With 3 coefficients and 1 mean it needs 6 elements, with lambda at place 4 and
  // sigma at place 5, counting from 0. The length is tested first because the tests below read
  // those places.
  if (!b || b->size() < coefficients + means + 2) {
    Fail(engine, Message::PanelBadFrontierMean,
         "Expected to find B from previous FRON..;PAR command.");
  }
  const VectorView given = b->elements();
  if (!(given[coefficients + means] > 0)) {
    Fail(engine, Message::PanelBadFrontierMean, "Starting value for LAMBDA=su/sv is not positive.");
  }
  if (!(given[coefficients + means + 1] > 0)) {
    Fail(engine, Message::PanelBadFrontierMean,
         "Starting value for SIGMA=sqr(s2u+s2v) is not positive.");
  }
  return given;
}

VectorView EarlierTimeDecayFrontierEstimates(Engine& engine, const TermList& rhs,
                                             const FrontierSpec& spec) {
  // Held by reference, because the view returned points into the estimates stored in the engine; a
  // local copy would be gone by the time the caller reads it.
  const EarlierTimeDecayFrontier& earlier = engine.table<EarlierTimeDecayFrontier>();
  if (earlier.estimates.empty()) {
    Fail(engine, Message::PanelBadFrontierMean, "This model must be fit first w/o latent classes.");
  }
  // The estimates are matched to parameters by place alone, so the three lists must be the same,
  // in the same order.
  if (earlier.rhs != rhs || earlier.mean != spec.mean || earlier.decay != spec.decay) {
    Fail(engine, Message::PanelBadFrontierMean,
         "Model spec. must be identical to the initial estimator.");
  }
  return earlier.estimates;
}

}  // namespace rorode
