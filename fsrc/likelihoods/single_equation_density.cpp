/*
 * Computes the log density of one-index models and its first two derivatives in t = x'b. The
 * constructor stores the terms free of b once; LogDensity then adds them to a kernel, which is one
 * of two shared forms or, for Power, a sum built on one.
 */
#include "likelihoods/single_equation_density.h"

#include <cmath>

#include "criteria/link.h"
#include "numerics/probability/special_functions.h"

namespace rorode {
namespace {

double ConstantTerm(LoglinearLaw law, double y, double size) {
  if (law == LoglinearLaw::Poisson) {
    // Passing over y = 0 avoids 0 * ln 0, which is NaN, where the exposure is 0.
    return (y > 0 && size != 1 ? y * std::log(size) : 0) - LogFactorial(y);
  }
  // At y = 0 and y = size the binomial coefficient is 1 and its logarithm 0. For 2 of 5 it is ln
  // 10.
  if (law == LoglinearLaw::Binomial && y >= 1 && y < size) {
    return LogFactorial(size) - LogFactorial(y) - LogFactorial(size - y);
  }
  return 0;
}

// y t - n ln(1 + e^t)
Derivatives LogisticKernel(double y, double n, double t) {
  // ln(1 - F(t)) = -ln(1 + e^t). With y = 1, n = 2 and t = 0 the result is {-2 ln 2, 0, -0.5}.
  const Derivatives failure = LogComplement(LinkCdf::Logistic, t);
  return {y * t + n * failure.value, y + n * failure.first, n * failure.second};
}

// a t - c e^t
Derivatives ExponentialKernel(double a, double c, double t) {
  const double term = c * std::exp(t);
  return {a * t - term, a - term, -term};
}

Derivatives Kernel(LoglinearLaw law, double y, double size, double t) {
  switch (law) {
    case LoglinearLaw::Poisson:
      return ExponentialKernel(y, size, t);
    case LoglinearLaw::Geometric:
      // The probability is theta^y / (1 + theta)^(y + 1), hence y + 1 in the place of the trials.
      return LogisticKernel(y, y + 1, t);
    case LoglinearLaw::Binomial:
      return LogisticKernel(y, size, t);
    case LoglinearLaw::Exponential:
      return ExponentialKernel(1, y, t);
    case LoglinearLaw::Rayleigh:
      return ExponentialKernel(1, y * y / 2, t);
    case LoglinearLaw::Power:
      break;
  }
  // With y = 0 and n = -1 the kernel is +ln(1 + e^t). The other term, e^t ln y, is its own first
  // and second derivative.
  const Derivatives scale = LogisticKernel(0, -1, t);
  const double term = std::exp(t) * std::log(y);
  return {scale.value + term, scale.first + term, scale.second + term};
}

}  // namespace

SingleEquationDensity::SingleEquationDensity(LoglinearLaw law, Series y, SeriesList x, Series size)
    : Density({std::move(x)}), law_(law), y_(std::move(y)), size_(std::move(size)) {
  // The body must read y_ and size_, since the arguments have been moved from.
  Vector constants(y_.size());
  ParallelBlocks(y_.size(), [&](Block block) {
    for (size_t i = block.begin; i < block.end; ++i) {
      constants[i] = ConstantTerm(law_, y_[i], size_.empty() ? 1 : size_[i]);
    }
  });
  constants_ = Series("", std::move(constants));
}

double SingleEquationDensity::LogDensity(DensityPoint& at) const {
  const size_t i = at.observation();
  const Derivatives d = Kernel(law_, y_[i], size_.empty() ? 1 : size_[i], at.index());
  at.first() = d.first;
  at.second() = d.second;
  return d.value + constants_[i];
}

}  // namespace rorode
