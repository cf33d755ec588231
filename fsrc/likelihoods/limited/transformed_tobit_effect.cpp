#include "likelihoods/limited/transformed_tobit_effect.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "numerics/probability/normal.h"
#include "numerics/random/halton.h"

namespace rorode {
namespace {

constexpr double kLargestResidual = 10;
constexpr double kLargestLogScale = 15;
// Below this |theta| the outcome is not transformed.
constexpr double kSmallestTheta = 1e-6;

enum Index { kMean, kLogScale, kSigma, kTheta };

// ln f of one row at the mean m, and its slopes in m, ln s and theta.
struct RowTerm {
  double log_f = 0;
  double by_mean = 0;
  double by_log_scale = 0;
  double by_theta = 0;
};

// What a positive outcome is after the transform, with the log of the transform's Jacobian and
// their slopes in theta.
struct Transformed {
  double value = 0;
  double log_jacobian = 0;
  double value_by_theta = 0;
  double log_jacobian_by_theta = 0;
};

Transformed Transform(double y, double theta) {
  if (std::abs(theta) <= kSmallestTheta) return {.value = y};
  const double ty = theta * y;
  const double root = std::sqrt(1 + ty * ty);
  const double value = std::asinh(ty) / theta;
  return {.value = value,
          .log_jacobian = -std::log(root),
          .value_by_theta = (y / root - value) / theta,
          .log_jacobian_by_theta = -ty * y / (root * root)};
}

RowTerm RowAt(double y, const Transformed& g, double mean, double log_scale, bool scale_held) {
  const double scale = std::exp(log_scale);
  if (!(y > 0)) {
    const double a = -mean / scale;
    const NormalLogCdf p = LogNormalCdfWithMills(a);
    return {.log_f = p.log_cdf,
            .by_mean = -p.mills / scale,
            .by_log_scale = scale_held ? 0 : -a * p.mills};
  }
  const double raw = (g.value - mean) / scale;
  const bool held = std::abs(raw) > kLargestResidual;
  const double e = std::clamp(raw, -kLargestResidual, kLargestResidual);
  const double by_e = held ? 0 : -e;
  constexpr double kLogRootTwoPi = 0.918938533204672742;
  return {.log_f = g.log_jacobian - e * e / 2 - kLogRootTwoPi - log_scale,
          .by_mean = -by_e / scale,
          .by_log_scale = scale_held ? 0 : -by_e * e - 1,
          .by_theta = g.log_jacobian_by_theta + by_e * g.value_by_theta / scale};
}

}  // namespace

TransformedTobitWithEffect::TransformedTobitWithEffect(Series y, SeriesList x, SeriesList w,
                                                       const GroupLayout& groups, size_t draws,
                                                       std::int64_t base)
    : y_(std::move(y)),
      indexes_{LinearIndex(std::move(x)), LinearIndex(std::move(w)), LinearIndex::Scalar(),
               LinearIndex::Scalar()},
      draws_(draws),
      individual_of_(y_.size()) {
  const size_t individuals = groups.empty() ? y_.size() : groups.size();
  normal_draws_ = Matrix(individuals, draws_);
  for (size_t i = 0; i < individuals; ++i) {
    const Block rows = groups.empty() ? Block{i, i + 1} : groups[i];
    for (size_t t = rows.begin; t < rows.end; ++t) individual_of_[t] = i;
    for (size_t r = 0; r < draws_; ++r) {
      const auto index = static_cast<std::int64_t>(i * draws_ + r) + kHaltonBurnIn + 1;
      normal_draws_(i, r) = InverseNormalCdf(MirrorDigits(index, base));
    }
  }
}

double TransformedTobitWithEffect::LogLikelihood(IndexBatch& batch, double /*effect*/,
                                                 Workspace* /*workspace*/) const {
  const Block rows = batch.observations();
  const size_t count = rows.size();
  const Matrix& at = batch.indexes();
  const VectorView u = normal_draws_.row(individual_of_[rows.begin]);
  const double sigma = at(kSigma, 0);
  const double theta = at(kTheta, 0);
  std::vector<Transformed> transformed(count);
  std::vector<double> log_scale(count);
  std::vector<bool> scale_held(count);
  for (size_t t = 0; t < count; ++t) {
    transformed[t] = Transform(y_[rows.begin + t], theta);
    const double index = at(kLogScale, t);
    scale_held[t] = std::abs(index) > kLargestLogScale;
    log_scale[t] = std::clamp(index, -kLargestLogScale, kLargestLogScale);
  }
  const auto row_at = [&](size_t t, size_t r) {
    return RowAt(y_[rows.begin + t], transformed[t], at(kMean, t) + sigma * u[r], log_scale[t],
                 scale_held[t]);
  };
  // ln of the mean over the draws of the product over the rows, and the posterior weight of each
  // draw, by which its slopes are averaged.
  Vector weights(draws_);
  for (size_t r = 0; r < draws_; ++r) {
    for (size_t t = 0; t < count; ++t) weights[r] += row_at(t, r).log_f;
  }
  const double log_likelihood = NormalizeLogTerms(weights) - std::log(static_cast<double>(draws_));
  Matrix& first = batch.first();
  for (size_t t = 0; t < count; ++t) {
    for (size_t m = 0; m < first.rows(); ++m) first(m, t) = 0;
    for (size_t r = 0; r < draws_; ++r) {
      if (weights[r] == 0) continue;
      const RowTerm row = row_at(t, r);
      first(kMean, t) += weights[r] * row.by_mean;
      first(kLogScale, t) += weights[r] * row.by_log_scale;
      first(kSigma, t) += weights[r] * u[r] * row.by_mean;
      first(kTheta, t) += weights[r] * row.by_theta;
    }
  }
  return log_likelihood;
}

}  // namespace rorode
