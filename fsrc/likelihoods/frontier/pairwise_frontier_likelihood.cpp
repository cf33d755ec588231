#include "likelihoods/frontier/pairwise_frontier_likelihood.h"

#include <algorithm>
#include <cmath>

#include "numerics/linear_algebra.h"
#include "numerics/probability/normal.h"

namespace rorode {
namespace {

constexpr double kMeanOfHalfNormal = 0.7978845608028654;  // sqrt(2 / pi)

double IndexOrZero(const SeriesList& z, VectorView b, size_t i) {
  return z.empty() ? 0 : IndexOf(z, b, i);
}

}  // namespace

PairwiseFrontierLikelihood::PairwiseFrontierLikelihood(const EstimationSample& sample,
                                                       SeriesList slopes, double sign,
                                                       SeriesList v_variance, SeriesList u_variance,
                                                       Matrix draws)
    : Likelihood(Units::Groups(sample, 8),
                 slopes.size() + 2 + v_variance.size() + u_variance.size()),
      y_(sample.y()),
      x_(std::move(slopes)),
      sign_(sign),
      v_variance_(std::move(v_variance)),
      u_variance_(std::move(u_variance)),
      draws_(std::move(draws)) {}

double PairwiseFrontierLikelihood::Pair(VectorView b, size_t t, std::span<double> score) const {
  const size_t k = x_.size();
  const size_t hv = v_variance_.size();
  const size_t hu = u_variance_.size();
  const size_t s = t - 1;
  const double sv = b[k];
  const double su = b[k + 1];
  const VectorView gv = b.subspan(k + 2, hv);
  const VectorView du = b.subspan(k + 2 + hv, hu);
  double dy = y_[t] - y_[s];
  for (size_t j = 0; j < k; ++j) dy -= b[j] * (x_[j][t] - x_[j][s]);
  const double ht = std::exp(IndexOrZero(v_variance_, gv, t));
  const double hs = std::exp(IndexOrZero(v_variance_, gv, s));
  const double w = std::sqrt(ht * ht + hs * hs);
  const double spread = sv * w;
  const double gt = std::exp(IndexOrZero(u_variance_, du, t));
  const double gs = std::exp(IndexOrZero(u_variance_, du, s));

  const size_t draws = draws_.columns();
  Vector z(draws);
  Vector difference(draws);
  double highest = -INFINITY;
  for (size_t r = 0; r < draws; ++r) {
    difference[r] = draws_(t, r) * gt - draws_(s, r) * gs;
    z[r] = (dy + sign_ * su * difference[r]) / spread;
    highest = std::max(highest, -z[r] * z[r] / 2);
  }
  // The mean over the draws of phi(z) / spread, in logarithms, so that no pair underflows.
  Vector share(draws);
  double total = 0;
  for (size_t r = 0; r < draws; ++r) total += share[r] = std::exp(-z[r] * z[r] / 2 - highest);
  for (double& value : share) value /= total;
  const double log_l =
      highest + std::log(total / static_cast<double>(draws)) - std::log(spread) - kLogRootTwoPi;

  double mean_z2 = 0;
  double by_su = 0;
  double mean_z = 0;
  for (size_t r = 0; r < draws; ++r) {
    mean_z += share[r] * z[r];
    mean_z2 += share[r] * z[r] * z[r];
    by_su -= share[r] * z[r] * sign_ * difference[r] / spread;
  }
  for (size_t j = 0; j < k; ++j) score[j] += mean_z * (x_[j][t] - x_[j][s]) / spread;
  score[k] += (mean_z2 - 1) / sv;
  score[k + 1] += by_su;
  for (size_t j = 0; j < hv; ++j) {
    const double slope = (v_variance_[j][t] * ht * ht + v_variance_[j][s] * hs * hs) / (w * w);
    score[k + 2 + j] += slope * (mean_z2 - 1);
  }
  for (size_t j = 0; j < hu; ++j) {
    double by_coefficient = 0;
    for (size_t r = 0; r < draws; ++r) {
      const double moved =
          draws_(t, r) * gt * u_variance_[j][t] - draws_(s, r) * gs * u_variance_[j][s];
      by_coefficient -= share[r] * z[r] * sign_ * su * moved / spread;
    }
    score[k + 2 + hv + j] += by_coefficient;
  }
  return log_l;
}

TileFunction PairwiseFrontierLikelihood::At(VectorView b) const {
  RequirePositiveScale(b[x_.size()]);
  return EachUnit([=, this](Unit& unit) {
    const Block rows = units().observations(unit.number);
    double log_l = 0;
    for (size_t t = rows.begin + 1; t < rows.end; ++t) log_l += Pair(b, t, unit.score);
    return log_l;
  });
}

SymmetricMatrix PairwiseFrontierLikelihood::PairOuterProducts(VectorView b) const {
  const size_t n = parameter_count();
  SymmetricMatrix sum(n);
  Vector score(n);
  for (size_t g = 0; g < units().size(); ++g) {
    const Block rows = units().observations(g);
    const double weight = units().weights().empty() ? 1.0 : units().weights()[g];
    for (size_t t = rows.begin + 1; t < rows.end; ++t) {
      std::ranges::fill(score, 0.0);
      Pair(b, t, score);
      for (size_t i = 0; i < n; ++i) {
        for (size_t j = 0; j <= i; ++j) sum(i, j) += weight * score[i] * score[j];
      }
    }
  }
  return sum;
}

Vector PairwiseFrontierLikelihood::FixedEffects(VectorView b) const {
  const size_t k = x_.size();
  const VectorView du = b.subspan(k + 2 + v_variance_.size(), u_variance_.size());
  Vector effects(units().size());
  for (size_t g = 0; g < units().size(); ++g) {
    const Block rows = units().observations(g);
    for (size_t i = rows.begin; i < rows.end; ++i) {
      effects[g] += y_[i] - IndexOf(x_, b, i) +
                    sign_ * std::abs(b[k + 1]) * std::exp(IndexOrZero(u_variance_, du, i)) *
                        kMeanOfHalfNormal;
    }
    effects[g] /= static_cast<double>(rows.size());
  }
  return effects;
}

}  // namespace rorode
