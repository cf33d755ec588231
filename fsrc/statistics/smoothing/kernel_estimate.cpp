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

constexpr size_t kPointsWorthAThread = 64;
constexpr double kNegligibleMass = 1e-10;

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
    default:
      return 1;
  }
}

// The observations in ascending order of x, so that those within a kernel's reach of a point are
// found by bisection. Sorted data are used in place, and summed in the order in which they come.
class Neighbours {
 public:
  Neighbours(const Neighbours&) = delete;
  Neighbours& operator=(const Neighbours&) = delete;
  Neighbours(const KernelSmoother& smoother, VectorView y)
      : smoother_(smoother),
        // A little beyond the reach, so that rounding never drops a row at its edge.
        reach_(KernelReach(smoother.shape) * smoother.bandwidth * (1 + 1e-9)) {
    if (std::ranges::is_sorted(smoother.x)) {
      y_ = y;
      return;
    }
    order_ = SortOrder(smoother.x);
    x_ = Gather(smoother.x, order_);
    smoother_.x = x_;
    if (!smoother.weights.empty()) {
      weights_ = Gather(smoother.weights, order_);
      smoother_.weights = weights_;
    }
    if (!y.empty()) {
      owned_y_ = Gather(y, order_);
      y_ = owned_y_;
    }
    rank_.resize(order_.size());
    for (size_t k = 0; k < order_.size(); ++k) rank_[order_[k]] = k;
  }

  // An empty y is not summed. `left_out` is an observation's place in the smoother's x.
  KernelSums SumsAt(double point, std::optional<size_t> left_out = {}) const {
    const VectorView x = smoother_.x;
    const size_t first = std::ranges::lower_bound(x, point - reach_) - x.begin();
    const size_t last = std::ranges::upper_bound(x, point + reach_) - x.begin();
    const std::optional<size_t> skipped =
        left_out && !rank_.empty() ? std::optional(rank_[*left_out]) : left_out;
    KernelSums sums;
    for (size_t j = first; j < last; ++j) {
      if (j == skipped) continue;
      double term = KernelValue(smoother_.shape, (point - x[j]) / smoother_.bandwidth);
      if (!smoother_.weights.empty()) term *= smoother_.weights[j];
      sums.mass += term;
      if (!y_.empty()) sums.of_y += term * y_[j];
    }
    const double scale = 1 / smoother_.bandwidth;
    return {scale * sums.mass, scale * sums.of_y};
  }

 private:
  KernelSmoother smoother_;
  double reach_;
  VectorView y_;
  std::vector<size_t> order_;
  std::vector<size_t> rank_;
  Vector x_;
  Vector weights_;
  Vector owned_y_;
};

template <class Function>
Vector Tabulate(size_t count, Function value) {
  Vector values(count);
  const auto fill = [&](Block block) {
    for (size_t p = block.begin; p < block.end; ++p) values[p] = value(p);
  };
  ParallelBlocks(count, fill, kPointsWorthAThread);
  return values;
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
      if (a <= 0.5) return 4.0 / 3 - 8 * a * a * (1 - a);
      return a <= 1 ? 8.0 / 3 * (1 - a) * (1 - a) * (1 - a) : 0;
  }
  return 0;
}

double RuleOfThumbBandwidth(double standard_deviation, double range, size_t observations) {
  return 0.9 * std::min(standard_deviation, range / 3) / std::pow(observations, 0.2);
}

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

Vector KernelGrid(double smallest, double largest, double bandwidth, size_t points) {
  constexpr double kNearZero = 0.025;  // Of the largest value.
  double lower = smallest - bandwidth;
  if (smallest > 0 && (lower < 0 || smallest / largest <= kNearZero)) lower = 0;
  const double step = (largest + bandwidth - lower) / points;
  Vector grid(points);
  for (size_t p = 0; p < points; ++p) grid[p] = lower + p * step;
  return grid;
}

Vector KernelDensityEstimate(const KernelSmoother& smoother, VectorView points) {
  const Neighbours neighbours(smoother, {});
  return Tabulate(points.size(), [&](size_t p) {
    const double mass = neighbours.SumsAt(points[p]).mass;
    return mass < kNegligibleMass ? 0 : mass / smoother.x.size();
  });
}

Vector KernelRegressionEstimate(const KernelSmoother& smoother, VectorView y, VectorView points) {
  const Neighbours neighbours(smoother, y);
  return Tabulate(points.size(), [&](size_t p) {
    const KernelSums sums = neighbours.SumsAt(points[p]);
    return sums.mass < kNegligibleMass ? 0 : sums.of_y / sums.mass;
  });
}

double CrossValidationError(const KernelSmoother& smoother, VectorView y,
                            std::span<const size_t> observations) {
  constexpr double kIsolated = 1e-8;
  const Neighbours neighbours(smoother, y);
  Vector errors = Tabulate(observations.size(), [&](size_t p) {
    const size_t i = observations[p];
    const KernelSums others = neighbours.SumsAt(smoother.x[i], i);
    return std::abs(others.mass) > kIsolated ? y[i] - others.of_y / others.mass : NAN;
  });
  std::erase_if(errors, [](double error) { return std::isnan(error); });
  return errors.empty() ? 0 : SumOfSquares(errors) / errors.size();
}

}  // namespace rorode
