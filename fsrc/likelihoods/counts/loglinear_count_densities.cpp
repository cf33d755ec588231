#include "likelihoods/counts/loglinear_count_densities.h"

#include <cmath>

#include "criteria/link.h"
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

ClassPoissonDensity::ClassPoissonDensity(Series y, SeriesList common, SeriesList own,
                                         Series log_exposure, SeriesList split, LinkCdf link)
    : Density([&] {
        std::vector<LinearIndex> indexes{LinearIndex(std::move(common)),
                                         LinearIndex(std::move(own))};
        if (!split.empty()) indexes.emplace_back(std::move(split));
        return indexes;
      }()),
      y_(std::move(y)),
      log_exposure_(std::move(log_exposure)),
      has_split_(indexes().size() == 3),
      link_(link) {}

double ClassPoissonDensity::LogMean(const DensityPoint& at) const {
  return at.index(0) + at.index(1) + (log_exposure_.empty() ? 0 : log_exposure_[at.observation()]);
}

// With its derivatives in ln lambda and in z'g.
double ClassPoissonDensity::LogDensity(DensityPoint& at) const {
  const double y = y_[at.observation()];
  Dual<2> log_p = LogPoisson(y, Dual<2>::Variable(LogMean(at), 0));
  if (has_split_) log_p = WithExtraZeros(y, log_p, link_, -Dual<2>::Variable(at.index(2), 1));
  at.first(0) = at.first(1) = log_p.first[0];
  if (has_split_) at.first(2) = log_p.first[1];
  return log_p.value;
}

double ClassPoissonDensity::Mean(DensityPoint& at) const {
  const double lambda = std::exp(LogMean(at));
  const Derivatives counted = has_split_ ? Cdf(link_, at.index(2)) : Derivatives{1, 0, 0};
  const double mean = counted.value * lambda;
  at.first(0) = at.first(1) = mean;
  at.second(0, 0) = at.second(0, 1) = at.second(1, 1) = mean;
  if (has_split_) {
    at.first(2) = counted.first * lambda;
    at.second(0, 2) = at.second(1, 2) = counted.first * lambda;
    at.second(2, 2) = counted.second * lambda;
  }
  return mean;
}

}  // namespace rorode
