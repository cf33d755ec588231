/*
 * Estimates densities and regressions with kernels, and measures how well a regression predicts
 * observations left out of it. The three estimators share SumsAt, which gives for each point the
 * kernel mass and the mass times y; they differ in what they make of these sums.
 * PrepareKernelSample and KernelGrid can supply a bandwidth and points beforehand. KernelReach has
 * to agree with KernelValue, or weight would be lost.
 */
#include "statistics/smoothing/kernel_estimate.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "common/data_area.h"
#include "numerics/parallel.h"
#include "numerics/probability/normal.h"
#include "numerics/series.h"
#include "numerics/transforms.h"

namespace rorode {
namespace {

constexpr size_t kPointsWorthAThread = 32;
constexpr double kNegligibleMass = 1e-10;

// Sums over the observations that reach one point. The second stays 0 if no y is given.
struct KernelSums {
  double mass = 0;
  double of_y = 0;
};

// How many bandwidths from its centre a kernel still has weight: beyond this, none, or less than
// 1e-16 of its peak, which no sum of doubles can tell from none.
double KernelReach(KernelShape shape) {
  switch (shape) {
    case KernelShape::Normal:
      return 8.6;
    case KernelShape::Logistic:
      return 39;
    case KernelShape::Epanechnikov:
      return std::sqrt(5.0);
    case KernelShape::Cosine:
      return 0.5;
    // The remaining shapes end at 1. A new shape that reaches farther needs a case of its own, or
    // its tails are cut off.
    default:
      return 1;
  }
}

// The kernel sums at each point. Each point adds up the observations in their own order, as a sum
// over all of them would, but only those within the kernel's reach: the points are put in order,
// and each observation finds by bisection the points that it reaches. `left_out`, if given, names
// for each point an observation that it leaves out.
std::vector<KernelSums> SumsAt(const KernelSmoother& smoother, VectorView y, VectorView points,
                               std::span<const size_t> left_out = {}) {
  // A little beyond the reach, so that rounding never drops a point at its edge.
  const double reach = KernelReach(smoother.shape) * smoother.bandwidth * (1 + 1e-9);
  const bool in_order = std::ranges::is_sorted(points);
  const std::vector<size_t> order = in_order ? std::vector<size_t>() : SortOrder(points);
  const Vector sorted = in_order ? Vector(points.begin(), points.end()) : Gather(points, order);
  const auto original = [&](size_t k) { return in_order ? k : order[k]; };

  std::vector<KernelSums> sums(points.size());
  // A block writes only to the sums of its own points, so blocks can run side by side without a
  // lock.
  const auto sum_block = [&](Block block) {
    if (block.begin == block.end) return;
    const auto first = sorted.begin() + block.begin, last = sorted.begin() + block.end;
    const double lowest = *first - reach, highest = *(last - 1) + reach;
    for (size_t j = 0; j < smoother.x.size(); ++j) {
      const double x = smoother.x[j];
      // Passes over observations that reach no point of the block, before any bisection. The
      // negated test also passes over an x that is not a number.
      if (!(x >= lowest && x <= highest)) continue;
      const double weight = smoother.weights.empty() ? 1 : smoother.weights[j];
      for (auto k = std::lower_bound(first, last, x - reach); k != last && *k <= x + reach; ++k) {
        const size_t p = k - sorted.begin();
        // left_out follows the caller's order of points, so the sorted place has to be turned back
        // first.
        if (!left_out.empty() && left_out[original(p)] == j) continue;
        double term = KernelValue(smoother.shape, (*k - x) / smoother.bandwidth);
        if (!smoother.weights.empty()) term *= weight;
        sums[p].mass += term;
        if (!y.empty()) sums[p].of_y += term * y[j];
      }
    }
  };
  ParallelBlocks(points.size(), sum_block, kPointsWorthAThread);

  const double scale = 1 / smoother.bandwidth;
  std::vector<KernelSums> scaled(points.size());
  for (size_t k = 0; k < points.size(); ++k) {
    // Dividing by the bandwidth keeps the area under a kernel the same for any bandwidth. The sums
    // also return to the caller's order here.
    scaled[original(k)] = {scale * sums[k].mass, scale * sums[k].of_y};
  }
  return scaled;
}

}  // namespace

double KernelValue(KernelShape shape, double z) {
  const double a = std::abs(z);
  switch (shape) {
    case KernelShape::Epanechnikov:
      return EpanechnikovKernel(z);
    case KernelShape::Normal:
      return StandardNormalDensity(z);
    case KernelShape::Logistic: {
      // The exponential of -|z| is at most 1, whereas that of a large positive number could
      // overflow and make the ratio undefined.
      const double e = std::exp(-a);
      return e / ((1 + e) * (1 + e));
    }
    case KernelShape::Uniform:
      return a <= 1 ? 0.5 : 0;
    case KernelShape::Beta:
      return a <= 1 ? 0.75 * (1 - a * a) : 0;
    case KernelShape::Cosine:
      return a <= 0.5 ? 1 + std::cos(2 * std::numbers::pi * a) : 0;
    case KernelShape::Triangle:
      return std::max(1 - a, 0.0);
    case KernelShape::Parzen:
      // The two pieces meet at 0.5, where both give 1/3.
      if (a <= 0.5) return 4.0 / 3 - 8 * a * a * (1 - a);
      return a <= 1 ? 8.0 / 3 * (1 - a) * (1 - a) * (1 - a) : 0;
  }
  return 0;
}

// With deviation 2, range 9 and 32 observations, this is 0.9 * min(2, 3) / 2 = 0.9.
double RuleOfThumbBandwidth(double standard_deviation, double range, size_t observations) {
  return 0.9 * std::min(standard_deviation, range / 3) / std::pow(observations, 0.2);
}

// Gives nothing for fewer than 11 valid values or for values with next to no spread. The values
// come back sorted, not in the order of x.
std::optional<KernelSample> PrepareKernelSample(VectorView x, MissingValue missing) {
  constexpr size_t kTooFew = 10;
  constexpr double kNoSpread = 1e-8;
  Vector values(x.begin(), x.end());
  std::erase_if(values, [&](double value) { return missing.Matches(value); });
  if (values.size() <= kTooFew) return std::nullopt;
  std::ranges::sort(values);
  const double s = std::sqrt(SampleMeanAndVariance(values)->variance);
  if (s <= kNoSpread) return std::nullopt;
  const double bandwidth = RuleOfThumbBandwidth(s, values.back() - values.front(), values.size());
  return KernelSample{std::move(values), s, bandwidth};
}

// The last point lies one step below largest + bandwidth. For values from 10 to 20, bandwidth 2
// and 7 points, the grid is 8, 10 and so on up to 20.
Vector KernelGrid(double smallest, double largest, double bandwidth, size_t points) {
  constexpr double kNearZero = 0.025;  // Of the largest value.
  double lower = smallest - bandwidth;
  // Positive data get no points below 0, and the grid starts at 0 if they begin close to it: with
  // 2 as the smallest value and 100 as the largest, the ratio is 0.02.
  if (smallest > 0 && (lower < 0 || smallest / largest <= kNearZero)) lower = 0;
  const double step = (largest + bandwidth - lower) / points;
  Vector grid(points);
  for (size_t p = 0; p < points; ++p) grid[p] = lower + p * step;
  return grid;
}

// Divides by the number of observations, not by the sum of the weights, so the weights need the
// mean 1 for a density that integrates to 1.
Vector KernelDensityEstimate(const KernelSmoother& smoother, VectorView points) {
  const std::vector<KernelSums> sums = SumsAt(smoother, {}, points);
  Vector densities(points.size());
  for (size_t p = 0; p < points.size(); ++p) {
    densities[p] = sums[p].mass < kNegligibleMass ? 0 : sums[p].mass / smoother.x.size();
  }
  return densities;
}

// A weighted mean of the y in reach, in which the factor for the bandwidth cancels. Points with
// hardly any mass get 0, which avoids 0 / 0.
Vector KernelRegressionEstimate(const KernelSmoother& smoother, VectorView y, VectorView points) {
  const std::vector<KernelSums> sums = SumsAt(smoother, y, points);
  Vector estimates(points.size());
  for (size_t p = 0; p < points.size(); ++p) {
    estimates[p] = sums[p].mass < kNegligibleMass ? 0 : sums[p].of_y / sums[p].mass;
  }
  return estimates;
}

// The mean squared error when each observation is predicted from the others; those with no
// neighbours in reach are dropped. With the uniform kernel, bandwidth 1, x of 0, 1, 5 and y of 2,
// 4, 9, the errors are -2 and 2, the third is dropped, and the result is 4.
double CrossValidationError(const KernelSmoother& smoother, VectorView y,
                            std::span<const size_t> observations) {
  constexpr double kIsolated = 1e-8;
  const std::vector<KernelSums> sums =
      SumsAt(smoother, y, Gather(smoother.x, observations), observations);
  Vector errors;
  for (size_t p = 0; p < observations.size(); ++p) {
    const double error =
        std::abs(sums[p].mass) > kIsolated ? y[observations[p]] - sums[p].of_y / sums[p].mass : NAN;
    if (!std::isnan(error)) errors.push_back(error);
  }
  // The result is also 0 if no observation could be predicted, so 0 need not mean a perfect fit.
  return errors.empty() ? 0 : SumOfSquares(errors) / errors.size();
}

}  // namespace rorode
