/*
 * Works out ln f, the mean and their derivatives for three log-linear count models. An evaluation
 * first forms ln lambda from the linear indexes and the log exposure, takes its exp, and then
 * fills in derivatives with respect to the indexes, not the coefficients. The Poisson and negative
 * binomial models do this for one point or for a batch, and both routes go through the same
 * formulas, so a change to one must be made in the other. The latent class model works point by
 * point and leaves the derivatives of its log density to dual numbers.
 */
#include "likelihoods/counts/loglinear_count_densities.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "criteria/link.h"
#include "likelihoods/counts/count_laws.h"
#include "numerics/lanes.h"

namespace rorode {
namespace {

// An empty log_exposure stands for an exposure of 1 everywhere, hence the 0.
double LogMean(const DensityPoint& at, const Series& log_exposure) {
  return at.index() + (log_exposure.empty() ? 0 : log_exposure[at.observation()]);
}

// ln lambda = x'b + ln exposure of each observation of the batch.
Vector LogMeans(IndexBatch& batch, const Series& log_exposure) {
  // Row 0 holds x'b. It is copied because the exposure is added in place below.
  const std::span<const double> index = batch.indexes().row(0);
  Vector log_mean(index.begin(), index.end());
  if (log_exposure.empty()) return log_mean;
  const Block rows = batch.observations();
  // Positions in the batch start at 0 but the exposure is stored by observation, so t is shifted
  // by the start of the block: in a block that begins at 100, t = 3 reads log_exposure[103].
  for (size_t t = 0; t < log_mean.size(); ++t) log_mean[t] += log_exposure[rows.begin + t];
  return log_mean;
}

// The log exposure is a constant added to x'b, so differentiating the exp in x'b gives the mean
// back, once and twice.
double ExposedMean(DensityPoint& at, const Series& log_exposure) {
  const double mean = Exp(LogMean(at, log_exposure));
  at.first() = mean;
  at.second() = mean;
  return mean;
}

}  // namespace

// e^ln lambda by the exp of numerics/lanes.h, the same on every processor.
double PoissonDensity::LogDensity(DensityPoint& at) const {
  const double y = y_[at.observation()];
  const double log_mean = LogMean(at, log_exposure_);
  const double mean = Exp(log_mean);
  // The derivatives are in ln lambda. With y = 3 and ln lambda = 0 the mean is 1, so they are 2
  // and -1, and the value is 0 - 1 - ln 6, about -2.79.
  at.first() = y - mean;
  at.second() = -mean;
  return y * log_mean - mean - LogFactorial(y);
}

// The unnamed flag is ignored: the second derivatives cost nothing beyond the mean and are written
// whether wanted or not.
void PoissonDensity::LogDensities(IndexBatch& batch, std::span<double> values, bool) const {
  const Vector log_mean = LogMeans(batch, log_exposure_);
  const std::span<double> first = batch.first().row(0);
  const std::span<double> second = batch.second(0, 0);
  // The row of second derivatives serves as the workspace for the means, which saves a vector.
  ExpOfEach(log_mean, second);
  const size_t begin = batch.observations().begin;
  for (size_t t = 0; t < values.size(); ++t) {
    const double y = y_[begin + t];
    // Has to be read before second[t] is overwritten with -mean two lines on.
    const double mean = second[t];
    first[t] = y - mean;
    second[t] = -mean;
    values[t] = y * log_mean[t] - mean - LogFactorial(y);
  }
}

double PoissonDensity::Mean(DensityPoint& at) const { return ExposedMean(at, log_exposure_); }

void PoissonDensity::Means(IndexBatch& batch, std::span<double> values) const {
  ExpOfEach(LogMeans(batch, log_exposure_), values);
}

// d lambda / d x'b and its second derivative are lambda itself.
void PoissonDensity::MeansWithDerivatives(IndexBatch& batch, std::span<double> values, bool) const {
  // Has to come first, as both derivative rows are copied from the finished values.
  Means(batch, values);
  std::ranges::copy(values, batch.first().row(0).begin());
  std::ranges::copy(values, batch.second(0, 0).begin());
}

double NegativeBinomialDensity::Mean(DensityPoint& at) const {
  return ExposedMean(at, log_exposure_);
}

void NegativeBinomialDensity::Means(IndexBatch& batch, std::span<double> values) const {
  ExpOfEach(LogMeans(batch, log_exposure_), values);
}

namespace {

// ln f of an NB2 count y, given ln theta, ln lambda, lambda, ln(1 + lambda / theta) and
// ln Γ(theta + y) - ln Γ(theta), with its derivatives in ln lambda and in theta.
struct NegativeBinomialTerm {
  double value;
  double first[2];
  double second[3];  // (0, 0), (1, 0), (1, 1)
};

// growth is ln(1 + lambda / theta) and rising holds ln Γ(theta + y) - ln Γ(theta) with its two
// derivatives in theta. The callers pass them in because a batch can make them more cheaply than
// row by row.
NegativeBinomialTerm NegativeBinomialAt(double y, double theta, double log_theta, double log_mean,
                                        double mean, double growth, const Derivatives& rising) {
  const double inverse = 1 / (theta + mean);
  // The derivatives of the terms in theta + y and y / theta collapse into this one ratio. With
  // theta = 2, lambda = 1 and y = 3 it is 2/3, so the derivative in ln lambda is 2 * 2/3 = 4/3 and
  // the cross derivative 1 * 2/3 * 1/3 = 2/9.
  const double residual = (y - mean) * inverse;
  return {rising.value - LogFactorial(y) - (theta + y) * growth + y * (log_mean - log_theta),
          {theta * residual, rising.first - growth - residual},
          {-theta * mean * (theta + y) * inverse * inverse, mean * residual * inverse,
           rising.second + (mean / theta + residual) * inverse}};
}

}  // namespace

double NegativeBinomialDensity::LogDensity(DensityPoint& at) const {
  const double y = y_[at.observation()];
  // Index 1 is the scalar theta. It has to be positive for its log and the division, which Check
  // demands of the parameters.
  const double theta = at.index(1);
  const double log_mean = LogMean(at, log_exposure_);
  const double mean = Exp(log_mean);
  const NegativeBinomialTerm term = NegativeBinomialAt(
      y, theta, Log(theta), log_mean, mean, LogOnePlus(mean / theta), LogRisingFactorial(theta, y));
  at.first(0) = term.first[0];
  at.first(1) = term.first[1];
  at.second(0, 0) = term.second[0];
  at.second(1, 0) = term.second[1];
  at.second(1, 1) = term.second[2];
  return term.value;
}

// The same for a block of rows, with the exp and the logs of its rows four at a time. theta is one
// parameter, the same in every row, so that ln Γ(theta + y) - ln Γ(theta) of a small count is made
// once.
void NegativeBinomialDensity::LogDensities(IndexBatch& batch, std::span<double> values,
                                           bool) const {
  const size_t n = values.size();
  const Vector log_mean = LogMeans(batch, log_exposure_);
  const VectorView theta = batch.indexes().row(1);
  Vector mean(n), growth(n);
  ExpOfEach(log_mean, mean);
  // growth first holds lambda / theta and is then replaced in place by ln(1 + lambda / theta).
  for (size_t t = 0; t < n; ++t) growth[t] = mean[t] / theta[t];
  LogOnePlusOfEach(growth, growth);
  // One log does for the whole batch since theta does not vary by row. An empty batch has no
  // theta[0] to read.
  const double log_theta = n > 0 ? Log(theta[0]) : 0;
  constexpr size_t kRemembered = 64;
  // Filled on the first use of a count and dropped at the end of the call, so no entry can outlive
  // the theta it was made with.
  std::array<std::optional<Derivatives>, kRemembered> small_counts;
  const size_t begin = batch.observations().begin;
  for (size_t t = 0; t < n; ++t) {
    const double y = y_[begin + t];
    const auto whole = static_cast<size_t>(y);
    // Only whole counts from 0 to 63 may use the table. A y of 2.5 is cut to 2, and without the
    // comparison back it would take the terms of 2.
    const bool small = y >= 0 && y < kRemembered && static_cast<double>(whole) == y;
    if (small && !small_counts[whole]) small_counts[whole] = LogRisingFactorial(theta[t], y);
    const NegativeBinomialTerm term =
        NegativeBinomialAt(y, theta[t], log_theta, log_mean[t], mean[t], growth[t],
                           small ? *small_counts[whole] : LogRisingFactorial(theta[t], y));
    values[t] = term.value;
    batch.first()(0, t) = term.first[0];
    batch.first()(1, t) = term.first[1];
    batch.second(0, 0)[t] = term.second[0];
    batch.second(1, 0)[t] = term.second[1];
    batch.second(1, 1)[t] = term.second[2];
  }
}

ClassPoissonDensity::ClassPoissonDensity(Series y, SeriesList common, SeriesList own,
                                         Series log_exposure, SeriesList split, LinkCdf link)
    : Density([&] {
        // The order fixes the numbering used below: 0 for the common slopes, 1 for the class's own
        // and 2 for the split, which is left out when there are no z.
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
  // Both slope parts enter ln lambda with a weight of 1, which is why their derivatives are equal
  // throughout.
  return at.index(0) + at.index(1) + (log_exposure_.empty() ? 0 : log_exposure_[at.observation()]);
}

// With its derivatives in ln lambda and in z'g.
double ClassPoissonDensity::LogDensity(DensityPoint& at) const {
  const double y = y_[at.observation()];
  // Variable 0 is ln lambda as a whole and variable 1 is z'g, so two derivatives serve three
  // indexes.
  Dual<2> log_p = LogPoisson(y, Dual<2>::Variable(LogMean(at), 0));
  // WithExtraZeros takes the index of an extra zero, whereas z'g is the index of a proper count,
  // hence the minus sign. The dual number carries it into the derivative in z'g.
  if (has_split_) log_p = WithExtraZeros(y, log_p, link_, -Dual<2>::Variable(at.index(2), 1));
  at.first(0) = at.first(1) = log_p.first[0];
  if (has_split_) at.first(2) = log_p.first[1];
  return log_p.value;
}

double ClassPoissonDensity::Mean(DensityPoint& at) const {
  const double lambda = Exp(LogMean(at));
  // Without a split the probability of a proper count is the constant 1, whose derivatives are 0.
  const Derivatives counted = has_split_ ? Cdf(link_, at.index(2)) : Derivatives{1, 0, 0};
  const double mean = counted.value * lambda;
  at.first(0) = at.first(1) = mean;
  at.second(0, 0) = at.second(0, 1) = at.second(1, 1) = mean;
  if (has_split_) {
    at.first(2) = counted.first * lambda;
    // lambda is its own derivative in ln lambda, so the cross derivatives equal the first
    // derivative in z'g. With the normal link, z'g = 0 and lambda = 2, the mean is 1 and these are
    // about 0.80.
    at.second(0, 2) = at.second(1, 2) = counted.first * lambda;
    at.second(2, 2) = counted.second * lambda;
  }
  return mean;
}

}  // namespace rorode
