/*
 * Computes a frontier's log likelihood, score, outer products of scores and group effects from the
 * differences between neighbouring rows of a group. At sums Pair over a group's rows from the
 * second on, while PairOuterProducts calls the same Pair but keeps each pair's score apart. Pair
 * differentiates a closed density in six scalars by dual numbers, then chains those slopes to the
 * coefficients by hand, so the dual size does not grow with the covariates. FixedEffects works on
 * levels instead, and recovers what differencing removed.
 */
#include "likelihoods/frontier/pairwise_frontier_likelihood.h"

#include <algorithm>
#include <cmath>

#include "criteria/dual.h"
#include "numerics/linear_algebra.h"
#include "numerics/probability/normal.h"

namespace rorode {
namespace {

constexpr double kMeanOfHalfNormal = 0.7978845608028654;  // sqrt(2 / pi)

// An empty list gives 0, so its factor exp(0) is 1 and sv or su applies unscaled.
double IndexOrZero(const SeriesList& z, VectorView b, size_t i) {
  return z.empty() ? 0 : IndexOf(z, b, i);
}

}  // namespace

// The base class is built before the members, so the list sizes are read before the lists are
// moved.
PairwiseFrontierLikelihood::PairwiseFrontierLikelihood(const EstimationSample& sample,
                                                       SeriesList slopes, double sign,
                                                       SeriesList v_variance, SeriesList u_variance)
    : Likelihood(Units::Groups(sample, 8),
                 slopes.size() + 2 + v_variance.size() + u_variance.size()),
      y_(sample.y()),
      x_(std::move(slopes)),
      sign_(sign),
      v_variance_(std::move(v_variance)),
      u_variance_(std::move(u_variance)) {}

double PairwiseFrontierLikelihood::Pair(VectorView b, size_t t, std::span<double> score) const {
  const size_t k = x_.size();
  const size_t hv = v_variance_.size();
  const size_t hu = u_variance_.size();
  const size_t s = t - 1;
  const VectorView gv = b.subspan(k + 2, hv);
  // With 3 slopes, 2 v covariates and 1 u covariate, sv is b[3], su b[4], g b[5..6] and d b[7].
  const VectorView du = b.subspan(k + 2 + hv, hu);
  double dy = y_[t] - y_[s];
  // A regressor with the same value in both rows drops out here, and the pair adds nothing to its
  // score.
  for (size_t j = 0; j < k; ++j) dy -= b[j] * (x_[j][t] - x_[j][s]);
  const double ht = std::exp(IndexOrZero(v_variance_, gv, t));
  const double hs = std::exp(IndexOrZero(v_variance_, gv, s));
  const double gt_value = std::exp(IndexOrZero(u_variance_, du, t));
  const double gs_value = std::exp(IndexOrZero(u_variance_, du, s));
  const double w_value = std::sqrt(ht * ht + hs * hs);

  // S e = S dv - m u(t) + k u(s), with m = su gt and k = su gs, has a closed density: given
  // u(s) = a, S e - k a is the composed error of a frontier with w^2 = sw^2 + m^2, and the
  // integral over the half normal a is a bivariate normal probability. With s^2 = w^2 + k^2,
  // f(e) = 4 / s phi(e / s) Phi2(c / t, alpha / r, beta / r).
  using D = Dual<6>;
  const D e = D::Variable(sign_ * dy, 0);
  const D sv = D::Variable(b[k], 1);
  const D su = D::Variable(b[k + 1], 2);
  const D w = D::Variable(w_value, 3);
  const D gt = D::Variable(gt_value, 4);
  const D gs = D::Variable(gs_value, 5);
  const D noise = sv * w;
  const D later = su * gt;
  const D earlier = su * gs;
  const D composed = Sqrt(Square(noise) + Square(later));
  const D total = Sqrt(Square(composed) + Square(earlier));
  const D tau = composed / total;  // of the earlier inefficiency, given e
  const D centre = e * earlier / Square(total);
  const D lambda = later / noise;
  const D alpha = -lambda * (e - earlier * centre) / composed;
  const D beta = lambda * earlier * tau / composed;
  const D root = Sqrt(1 + Square(beta));
  // With sv = su = 1, no covariates and e = 0, composed is sqrt(3), total 2, beta 0.354 and the
  // correlation beta / root 1/3, so Phi2 is 0.304 and f = 2 * 0.399 * 0.304 = 0.243. With su = 0,
  // Phi2 is 1/4, which cancels the 4 and leaves the normal density of the noise.
  const D log_l = std::log(4.0) - Log(total) + LogStandardNormalDensity(e / total) +
                  LogBivariateNormalCdf(centre / tau, alpha / root, beta / root);

  const auto& g = log_l.first;
  for (size_t j = 0; j < k; ++j) score[j] -= sign_ * g[0] * (x_[j][t] - x_[j][s]);
  score[k] += g[1];
  score[k + 1] += g[2];
  // From w^2 = ht^2 + hs^2, the slope of w in a coefficient is (z(t) ht^2 + z(s) hs^2) / w.
  for (size_t j = 0; j < hv; ++j) {
    score[k + 2 + j] +=
        g[3] * (v_variance_[j][t] * ht * ht + v_variance_[j][s] * hs * hs) / w_value;
  }
  for (size_t j = 0; j < hu; ++j) {
    score[k + 2 + hv + j] +=
        g[4] * gt_value * u_variance_[j][t] + g[5] * gs_value * u_variance_[j][s];
  }
  return log_l.value;
}

TileFunction PairwiseFrontierLikelihood::At(VectorView b) const {
  RequirePositiveScale(b[x_.size()]);
  return EachUnit([=, this](Unit& unit) {
    const Block rows = units().observations(unit.number);
    double log_l = 0;
    // Four rows give three pairs; a group of one row gives none and adds 0 to the likelihood and
    // the score.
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
      // Pair adds to what it is given, so without this the score would carry over from earlier
      // pairs.
      std::ranges::fill(score, 0.0);
      Pair(b, t, score);
      for (size_t i = 0; i < n; ++i) {
        // The weight enters once, not squared, and only cells with j <= i are filled.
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
      // The mean of y - x'b lies S E[u] below a(i), so that is added back: 0.399 for a production
      // frontier with su = 0.5 and no covariates.
      effects[g] += y_[i] - IndexOf(x_, b, i) +
                    sign_ * std::abs(b[k + 1]) * std::exp(IndexOrZero(u_variance_, du, i)) *
                        kMeanOfHalfNormal;
    }
    effects[g] /= static_cast<double>(rows.size());
  }
  return effects;
}

}  // namespace rorode
