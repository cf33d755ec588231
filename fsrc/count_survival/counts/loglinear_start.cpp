// The start values of LOGLINEAR, and the log-likelihood of its model with a constant only.

#include "count_survival/counts/loglinear_steps.h"

#include <cmath>

#include "numerics/probability/special_functions.h"

namespace rorode::loglinear {

// Fills one parameter vector in the order of the problem's layout and pairs it with the
// log-likelihood and parameter count of a restricted model. The law's shapes are placed first. If
// x has a constant, the second switch then solves for it in closed form from weighted moments or
// totals and evaluates a log-likelihood there, so no search runs here. Families without a case of
// their own take the exponential's values, whatever their shapes.
Start StartValues(const Problem& problem) {
  const ParameterLayout layout = problem.layout();
  const double n = problem.weight_sum, ybar = problem.ybar, v = problem.variance;
  // The law's own parameters start at 1, or at the values of the restricted GB2 form.
  Vector shape;
  switch (problem.family) {
    case SizeFamily::Gamma:
    case SizeFamily::InverseGaussian:
      shape = {1};
      break;
    case SizeFamily::GeneralizedGamma:
      shape = {1, 1};
      break;
    case SizeFamily::GeneralizedBeta:
      shape = {problem.gb2->a, problem.gb2->p, problem.gb2->q};
      break;
    default:
      break;
  }
  // An exponential law with its rate at 1 has the log-likelihood -n ybar and no free parameter.
  Start start{
      shape.empty() ? Vector(layout.size(), 0) : PlacedByRole(layout, {{BlockRole::Shape, shape}}),
      {-n * ybar, 0}};
  Vector& b = start.values;
  const SizeDistributionDensity::Data& data = problem.data;
  // Set ahead of the return below, so that a geometric model without a constant gets this value
  // too, with 0 parameters.
  if (problem.family == SizeFamily::Geometric) {
    start.restricted.log_likelihood = n * (ybar * std::log(ybar) - (1 + ybar) * std::log1p(ybar));
  }
  if (!problem.constant) return start;
  const size_t c = *problem.constant;
  switch (problem.family) {
    case SizeFamily::Beta: {
      // The moments give alpha + beta: a mean of 0.4 and a variance of 0.04 make 0.24 / 0.04 - 1 =
      // 5, so alpha = 2 and beta = 3.
      const double scale = ybar * (1 - ybar) / v - 1;
      const double alpha = scale * ybar, beta = scale * (1 - ybar);
      b[c] = std::log(alpha);
      b[layout.range(BlockRole::SecondIndex).first + c] = std::log(beta);
      double sum = 0;
      for (size_t i = 0; i < data.y.size(); ++i) {
        const double y = data.y[i];
        sum +=
            problem.sample.weight(i) * ((alpha - 1) * std::log(y) + (beta - 1) * std::log1p(-y) +
                                        LogGamma(alpha + beta) - LogGamma(alpha) - LogGamma(beta));
      }
      start.restricted = {sum, 2};
      return start;
    }
    case SizeFamily::InverseGaussian: {
      b[c] = std::log(std::sqrt(ybar / v));
      // Replaces the shape's 1, so that p / lambda is the mean: ybar = 4 and v = 1 give lambda = 2
      // and p = 8.
      const double p = std::sqrt(ybar * ybar * ybar / v);
      b[layout.range(BlockRole::Shape).first] = p;
      double sum = 0;
      for (size_t i = 0; i < data.y.size(); ++i) {
        const double y = data.y[i];
        sum += problem.sample.weight(i) * (std::log(p) - 0.9189385332046727 - 1.5 * std::log(y) -
                                           std::pow(std::exp(b[c]) * y - p, 2) / (2 * y));
      }
      start.restricted = {sum, 2};
      return start;
    }
    case SizeFamily::Binomial: {
      double successes = 0, trials = 0;
      for (size_t i = 0; i < data.y.size(); ++i) {
        const double w = problem.sample.weight(i);
        successes += w * data.y[i], trials += w * data.trials[i];
      }
      const double p = successes / trials;
      b[c] = std::log(p / (1 - p));
      double sum = 0;
      for (size_t i = 0; i < data.y.size(); ++i) {
        const double y = std::trunc(data.y[i]), m = std::trunc(data.trials[i]);
        double term = y * std::log(p) + (m - y) * std::log1p(-p);
        // The binomial coefficient is 1 at y = 0 and at y = m, so its log is left out there.
        if (y > 0 && y < m) term += LogGamma(m + 1) - LogGamma(y + 1) - LogGamma(m - y + 1);
        sum += problem.sample.weight(i) * term;
      }
      // The zero inflation's constant, which comes first.
      if (!data.z.empty()) b[layout.range(BlockRole::SecondIndex).first] = 5;
      start.restricted = {sum, 1};
      return start;
    }
    case SizeFamily::Geometric:
      b[c] = std::log(ybar);
      start.restricted.parameters = 1;
      return start;
    case SizeFamily::Power: {
      const double t0 = -1 / problem.mean_log_y - 1;
      // A mean log of -0.25 gives t0 = 3; one of -2 gives -0.5, which has no log, so t starts near
      // 0 instead.
      b[c] = t0 > 0 ? std::log(t0) : -10;
      const double t = std::exp(b[c]);
      start.restricted = {n * (std::log1p(t) + t * problem.mean_log_y), 1};
      return start;
    }
    case SizeFamily::Rayleigh: {
      // ln(2 / mean(y^2)) is the estimate of the rate of y^2 / 2.
      b[c] = std::log(2 / problem.mean_square);
      const double rate = std::exp(b[c]);
      start.restricted = {n * (b[c] - rate * problem.mean_square / 2 + problem.mean_log_y), 1};
      return start;
    }
    default:
      b[c] = -std::log(ybar);
      start.restricted = {-n * (std::log(ybar) + 1), 1};
      return start;
  }
}

}  // namespace rorode::loglinear
