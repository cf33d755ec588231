#include "likelihoods/limited/transformed_tobit_effect.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "numerics/probability/normal.h"

namespace rorode {
namespace {

constexpr double kLargestResidual = 10;
constexpr double kLargestLogScale = 15;
// Below this |theta| the outcome is not transformed.
constexpr double kSmallestTheta = 1e-6;

enum Index { kMean, kLogScale, kTheta };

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

// The transformed outcomes of the last rows at the last theta, which the points of a random effect
// take again and again.
struct TransformedRows : UnitModel::Workspace {
  Block rows;
  double theta = std::numeric_limits<double>::quiet_NaN();
  std::vector<Transformed> values;
};

}  // namespace

TransformedTobitRows::TransformedTobitRows(Series y, SeriesList x, SeriesList w)
    : y_(std::move(y)),
      indexes_{LinearIndex(std::move(x)), LinearIndex(std::move(w)), LinearIndex::Scalar()} {}

std::unique_ptr<UnitModel::Workspace> TransformedTobitRows::MakeWorkspace() const {
  return std::make_unique<TransformedRows>();
}

double TransformedTobitRows::LogLikelihood(IndexBatch& batch, double /*effect*/,
                                           Workspace* workspace) const {
  const Block rows = batch.observations();
  const size_t count = rows.size();
  const Matrix& at = batch.indexes();
  const double theta = at(kTheta, 0);
  TransformedRows own;
  auto* kept = dynamic_cast<TransformedRows*>(workspace);
  if (kept == nullptr) kept = &own;
  if (kept->rows.begin != rows.begin || kept->rows.end != rows.end || !(kept->theta == theta)) {
    kept->rows = rows;
    kept->theta = theta;
    kept->values.resize(count);
    for (size_t t = 0; t < count; ++t) kept->values[t] = Transform(y_[rows.begin + t], theta);
  }
  Matrix& first = batch.first();
  double log_likelihood = 0;
  for (size_t t = 0; t < count; ++t) {
    const double index = at(kLogScale, t);
    const bool scale_held = std::abs(index) > kLargestLogScale;
    const RowTerm row = RowAt(y_[rows.begin + t], kept->values[t], at(kMean, t),
                              std::clamp(index, -kLargestLogScale, kLargestLogScale), scale_held);
    first(kMean, t) = row.by_mean;
    first(kLogScale, t) = row.by_log_scale;
    first(kTheta, t) = row.by_theta;
    log_likelihood += row.log_f;
  }
  return log_likelihood;
}

}  // namespace rorode
