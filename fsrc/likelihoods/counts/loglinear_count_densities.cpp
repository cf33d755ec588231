#include "likelihoods/counts/loglinear_count_densities.h"

#include "likelihoods/counts/count_laws.h"

namespace rorode {
namespace {

double LogMean(const DensityPoint& at, const Series& log_exposure) {
  return at.index() + (log_exposure.empty() ? 0 : log_exposure[at.observation()]);
}

}  // namespace

double PoissonDensity::LogDensity(DensityPoint& at) const {
  const double y = y_[at.observation()];
  const double log_mean = LogMean(at, log_exposure_);
  const double mean = std::exp(log_mean);
  at.first() = y - mean;
  at.second() = -mean;
  return y * log_mean - mean - LogFactorial(y);
}

double PoissonDensity::Mean(DensityPoint& at) const {
  const double mean = std::exp(LogMean(at, log_exposure_));
  at.first() = mean;
  at.second() = mean;
  return mean;
}

double NegativeBinomialDensity::LogDensity(DensityPoint& at) const {
  const double y = y_[at.observation()];
  const double theta = at.index(1);
  const double log_mean = LogMean(at, log_exposure_);
  const double mean = std::exp(log_mean);
  const double inverse = 1 / (theta + mean);
  const double residual = (y - mean) * inverse;
  const double growth = std::log1p(mean / theta);
  const Derivatives rising = LogRisingFactorial(theta, y);
  at.first(0) = theta * residual;
  at.first(1) = rising.first - growth - residual;
  at.second(0, 0) = -theta * mean * (theta + y) * inverse * inverse;
  at.second(1, 0) = mean * residual * inverse;
  at.second(1, 1) = rising.second + (mean / theta + residual) * inverse;
  return rising.value - LogFactorial(y) - (theta + y) * growth + y * (log_mean - std::log(theta));
}

}  // namespace rorode
