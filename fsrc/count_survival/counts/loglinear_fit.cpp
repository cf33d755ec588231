// The fit of LOGLINEAR: least squares for the lognormal, the likelihood for the others, and the
// parameters that the table shows.

#include "count_survival/counts/loglinear_steps.h"

#include <algorithm>
#include <cmath>

#include "common/messages.h"
#include "common/model_options.h"
#include "criteria/delta_method.h"
#include "criteria/index_likelihood.h"
#include "estimation/least_squares_fit.h"
#include "format/format.h"

namespace rorode::loglinear {
namespace {

// y is lognormal: least squares of ln y, whose s^2 has m - K degrees of freedom.
Fit FitLognormal(Engine& engine, Problem& problem, std::vector<std::string>& notes,
                 RestrictedModel& restricted, double& r_squared) {
  // Least squares of ln y stands in for a search: the coefficients and s^2 come from the
  // regression, and the covariance, the log likelihood and the restricted log likelihood are
  // rebuilt from its sums. The log of each y is taken as it is, so y must be positive by now.
  const EstimationSample& sample = problem.sample;
  Vector logs(sample.size());
  for (size_t i = 0; i < logs.size(); ++i) logs[i] = std::log(problem.data.y[i]);
  const LeastSquaresFit ls =
      FitLeastSquares(engine, sample.WithEquation(Series("LOGY", logs), sample.x));
  const double m = ls.sum_of_weights;
  const double k = static_cast<double>(problem.k());
  const double s2 = ls.variance;
  const double sy2 = ls.y_standard_deviation * ls.y_standard_deviation;
  const ParameterLayout layout = problem.layout();
  const ParameterRange index = layout.range(BlockRole::Index);
  const size_t sigma = layout.range(BlockRole::Scale).first;
  Fit fit;
  fit.estimates = PlacedByRole(layout, {{BlockRole::Index, ls.coefficients}});
  fit.estimates[sigma] = std::sqrt(s2);
  fit.covariance = SymmetricMatrix(layout.size());
  const SymmetricMatrix covariance = ls.Covariance();
  // Only the lower triangle is copied, since the matrix is symmetric. The regression's indices are
  // shifted by index.first, so the block lands correctly wherever the layout puts the
  // coefficients.
  for (size_t i = 0; i < index.count; ++i) {
    for (size_t j = 0; j <= i; ++j) {
      fit.covariance(index.first + i, index.first + j) = covariance(i, j);
    }
  }
  // The large-sample variance of a normal standard deviation, s^2 / 2m. With s^2 = 4 and m = 200
  // it is 0.01, a standard error of 0.1. No covariance of sigma with the coefficients is written.
  fit.covariance(sigma, sigma) = s2 / (2 * m);
  fit.free_count = layout.size();
  // (m - k) s^2 / m turns s^2 back into the mean squared residual, at which the normal likelihood
  // peaks: with m = 100, k = 4 and s^2 = 2 it is 1.92. The likelihood is that of ln y, without the
  // Jacobian term that would make it one of y.
  fit.log_likelihood = -(m / 2) * (std::log((m - k) * s2 / m) + kGaussianConstant);
  // The same formula for a model with just a constant: the variance of ln y is taken back from m -
  // 1 to m degrees of freedom.
  restricted = {-(m / 2) * (std::log((m - 1) * sy2 / m) + kGaussianConstant), 1};
  notes.push_back("Estimator is OLS of log(y) on X");
  r_squared = ls.r_squared;
  notes.push_back(format::Text("('R squared = 1-V(e)/V(logy)  =',F10.7)", ls.r_squared));
  notes.push_back(format::Text("('Estimate of sigma(epsilon)  =',F10.7)", std::sqrt(s2)));
  return fit;
}

// The families whose likelihood has a Hessian of simple form report its inverse; the others the
// inverse of the sum of the outer products of the observations' scores (BHHH). The search keeps
// the exact Hessian either way.
bool ReportsOuterProduct(const Problem& problem) {
  switch (problem.family) {
    case SizeFamily::Weibull:
    case SizeFamily::GeneralizedGamma:
    case SizeFamily::GeneralizedBeta:
    case SizeFamily::Beta:
    case SizeFamily::InverseGaussian:
      return true;
    case SizeFamily::Binomial:
      // Without a list for the zeros, the binomial reports the inverse Hessian.
      return !problem.data.z.empty();  // zero-inflated
    default:
      return false;
  }
}

// Chooses between least squares, plain maximum likelihood and the random effects fit. `notes`,
// `restricted` and `r_squared` are outputs; only the lognormal sets r_squared, so for the others
// it keeps the caller's value.
Fit FitModel(Engine& engine, const ModelOptions& options, Problem& problem,
             std::vector<std::string>& notes, RestrictedModel& restricted, double& r_squared) {
  // The option alone is not enough: a sample without groups is fitted as if no effect had been
  // asked for, and is not refused.
  const bool random_effects = options.panel.random_effects && !problem.sample.groups.empty();
  if (random_effects && !HasRandomEffectForm(problem.family)) {
    FailNotAvailable(engine, "A random effect in this LOGLINEAR model");
  }
  if (problem.family == SizeFamily::Lognormal) {
    return FitLognormal(engine, problem, notes, restricted, r_squared);
  }
  const Start start = StartValues(problem);
  restricted = start.restricted;
  RestrictedStart free = ParseParameterRestrictions(engine, options, start.values);
  if (problem.gb2) {
    // a, p and q, of which the restricted forms fix some at 1.
    const ParameterRange shape = problem.layout().range(BlockRole::Shape);
    // In the order of the shape block, a, p, q, because the loop below pairs fixes[j] with
    // position shape.first + j.
    const bool fixes[] = {problem.gb2->fixes_a, problem.gb2->fixes_p, problem.gb2->fixes_q};
    for (size_t j = shape.first; j < shape.end(); ++j) {
      const std::string& label = free.rules[j].label;
      // The count includes rule j itself, so more than one match means that another parameter has
      // the same label and is held equal to this one.
      const bool shared = std::ranges::count_if(free.rules, [&](const ParameterRule& rule) {
                            return rule.label == label;
                          }) > 1;
      if (free.is_fixed(j) || shared || free.constraints) {
        Fail(engine, Message::SpecificationRefused,
             "Ancillary parameters of GB2 model must be unconstrained");
      }
    }
    // This has to follow the check above, which would otherwise take the 1s fixed here for
    // restrictions of the user and refuse the model. If only fixes_a is set, a stays at 1 while p
    // and q are searched.
    for (size_t j = 0; j < shape.count; ++j) {
      if (fixes[j]) free.Fix(shape.first + j, 1);
    }
    if (problem.gb2->code != 19) {
      notes.push_back(format::Text("('Restricted form of GB2 model is ',A8)", problem.gb2->name));
    }
  }
  const SizeDistributionDensity density(problem.family, problem.sample.x, problem.data);
  // Recorded in the problem, which the caller goes on using after the fit. The lognormal has
  // returned before this point.
  problem.random_effects = random_effects;
  if (!problem.random_effects) {
    FitRequest request = FitRequest::From(options);
    if (ReportsOuterProduct(problem)) request.covariance.information = Curvature::OuterProduct;
    return FitByMaximumLikelihood(engine, request, problem.sample,
                                  IndexLikelihood(problem.sample, density), free);
  }
  return FitWithRandomEffect(engine, options, problem, density, free, notes);
}

// The survival form shows sigma = 1/P and the coefficients of ln E[t] = ln P - x'b - ... for its
// durations and their scales.
Fit SurvivalParameters(const Problem& problem, const Fit& fit) {
  // Takes the fit of the search and returns a new one in the displayed parameters, with the
  // covariance carried along by the delta method; `fit` itself is unchanged.
  const ParameterLayout layout = problem.layout();
  const std::optional<size_t> constant = problem.constant;
  return Reparameterized(fit, [&layout, constant](VectorView b) {
    Vector reported(b.size());
    const ParameterRange index = layout.range(BlockRole::Index);
    const size_t shape = layout.range(BlockRole::Shape).first;
    const double p = b[shape];
    // The variance block exists only when the durations' scale has its own variables, hence find
    // and not range. An element in neither block, other than the shape, would be left at 0.
    for (const BlockRole role : {BlockRole::Index, BlockRole::Variance}) {
      if (const std::optional<ParameterRange> block = layout.find(role)) {
        for (size_t j = block->first; j < block->end(); ++j) reported[j] = -b[j];
      }
    }
    // Added after the change of sign, and to the constant alone. A constant of -1.5 with P = 2
    // becomes 1.5 + 0.693 = 2.193, and sigma becomes 0.5.
    if (constant) reported[index.first + *constant] += std::log(p);
    reported[shape] = 1 / p;
    return reported;
  });
}

}  // namespace

LoglinearFit FitLoglinear(Engine& engine, const ModelOptions& options, Problem& problem) {
  const SizeFamily family = problem.family;
  const bool survival = problem.survival;
  std::vector<std::string> notes;
  RestrictedModel restricted;
  double r_squared = 0;
  Fit working = FitModel(engine, options, problem, notes, restricted, r_squared);

  // The exponential mean: s^2 = 2F / n, with F half the sum of squares.
  if (family == SizeFamily::ExponentialMean) {
    // The search's log likelihood is minus half the sum of squares, so -50 with n = 200 gives s^2
    // = 0.5. It must be read before it is overwritten below by the normal one.
    const double n = problem.weight_sum;
    const double s2 = -2 * working.log_likelihood / n;
    // The covariance was found as if the variance were 1, so each element is multiplied by s^2.
    for (double& v : working.covariance.packed()) v *= s2;
    working.log_likelihood = -(n / 2) * (std::log(s2) + kGaussianConstant);
    restricted = {-(n / 2) * (std::log(problem.variance) + kGaussianConstant), 1};
    notes.push_back(format::Text("('Estimate of sigma(epsilon)  =',F10.7)", std::sqrt(s2)));
  }
  // The Weibull's working ancillary parameter is ln P.
  if (family == SizeFamily::Weibull) {
    const size_t shape = problem.layout().range(BlockRole::Shape).first;
    const double p = std::exp(working.estimates[shape]);
    // The new value and its derivative are both P, since the derivative of exp(u) is itself. With
    // ln P = 0.5, P is 1.649, and a standard error of 0.1 becomes about 0.165.
    working = Reparameterized(working, shape, p, p);
  }
  // The two fits are kept apart because the survival listing and plots go on from the working
  // parameters, while the table shows the reported ones.
  const Fit reported = survival ? SurvivalParameters(problem, working) : working;

  if (survival && !problem.data.observed.empty()) {
    notes.push_back(
        format::Text("('Censoring status given by ',A8)", problem.data.observed.name()));
  }
  // Restrictions can leave fewer free parameters than the restricted model counts; the cap keeps
  // the difference, the degrees of freedom of a test between them, from going negative.
  restricted.parameters = std::min(restricted.parameters, reported.free_count);
  return {std::move(working), reported, std::move(notes), restricted, r_squared};
}

}  // namespace rorode::loglinear
