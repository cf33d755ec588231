#include "tarnex/generalized_mixed_logit.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "criteria/criterion.h"
#include "criteria/mixed_likelihood.h"
#include "numerics/linear_algebra.h"
#include "tarnex/attendance_mixed_logit.h"

namespace rorode {
namespace {

// Of the mixed logit without a scale, whose coefficients are those of its random parameters at
// the point.
const ScaleHeterogeneity kNoScale{};

}  // namespace

// The coefficients at one point, and what the chain rule needs of them.
struct GeneralizedMixedLogit::Point {
  Vector beta;        // the coefficients of the utilities
  Vector means;       // b of each random parameter (v b for the laws that scale the mean), or of
                      // each coefficient when every one is scaled
  Vector mean_slope;  // d means / d b: v for the laws that scale the mean, else 1
  Vector random;      // eta of each random parameter
  Vector slope;       // d beta / d (sigma b + G eta) of each random parameter
  Vector terms;       // v of each random parameter
  Vector skew_terms;  // |w| of each skew normal one
  // Without a scale, the factor exp(theta(k)'h(i)) of ;Hfr on the spread of each random parameter
  // (not on its Cholesky terms), and the term s(k) v(k) times it.
  Vector spread_factor;
  Vector shifted;
  double tau = 0;
  double w = 0;
  // The normaliser X of ln sigma = tau w - X and its slope m, dX / d ln tau = tau m: tau^2/2 and
  // tau, or with ;Center ln of the mean of exp(tau w) over the individual's draws and the mean of w
  // weighted by those terms. Formed at an individual's first point, for all of them.
  double normaliser = 0;
  double normaliser_slope = 0;
  double sigma = 1;
  double scale = 1;  // sigma, or of the willingness to pay space form sigma (a + s d)
  double d = 0;      // the draw of that form's scale
  double gamma = 0;
  AttentionAtPoint attention;  // of ;Attendance
};

GeneralizedMixedLogit::GeneralizedMixedLogit(Units individuals, const SituationLikelihood& logit,
                                             const RandomParameters& random, Draws draws,
                                             IndividualShifters shifters)
    : Likelihood(std::move(individuals), logit.parameter_count() + random.parameters.size()),
      logit_(logit),
      random_(random),
      draws_(std::move(draws)),
      shifters_(std::move(shifters)),
      coefficients_(logit.parameter_count()),
      skewed_(random.skewed()) {}

void GeneralizedMixedLogit::FormPoint(VectorView b, size_t unit, size_t p, Point& point) const {
  const size_t k_all = coefficients_;
  const size_t n = random_.count();
  const ScaleHeterogeneity& scale = random_.scale ? *random_.scale : kNoScale;
  const std::vector<size_t>& skewed = skewed_;
  if (!random_.scale) {
    FormCoefficients(b, unit, p, scale, point);
    ApplyAttention(b, unit, p, point);
    return;
  }
  // The ;Hft shifters move tau in the generalised mixed logit, the scale itself in the scaled one.
  double log_tau = b[k_all + random_.tau()];
  double shift = 0;
  for (size_t j = 0; j < scale.tau_shifters.size(); ++j) {
    shift += b[k_all + random_.tau_shift(j)] * shifters_.taus(unit, j);
  }
  if (!scale.scaled_logit) log_tau += shift;
  point.tau = std::exp(log_tau);
  // The draws: those of the random parameters, the |w| of the skew normal ones, w, then the d of
  // the willingness to pay space form.
  const size_t w_at = n + skewed.size();
  point.w = draws_.terms(unit, w_at)[p];
  if (p == 0) {
    point.normaliser = point.tau * point.tau / 2;
    point.normaliser_slope = point.tau;
    if (scale.centered) {
      const std::span<const double> w = draws_.terms(unit, w_at);
      const double largest = point.tau * *std::ranges::max_element(w);
      double sum = 0;
      double weighed = 0;
      for (const double value : w) {
        const double e = std::exp(point.tau * value - largest);
        sum += e;
        weighed += value * e;
      }
      point.normaliser = largest + std::log(sum / static_cast<double>(w.size()));
      point.normaliser_slope = weighed / sum;
    }
  }
  double log_sigma = point.tau * point.w - point.normaliser;
  // ;SCV: the random terms, held to [-2, 2], move the scale.
  constexpr double kLargestTerm = 2;
  for (size_t k = 0; scale.covariances && k < n; ++k) {
    log_sigma += b[k_all + random_.scale_covariance(k)] *
                 std::clamp(draws_.terms(unit, k)[p], -kLargestTerm, kLargestTerm);
  }
  if (scale.scaled_logit) log_sigma += shift;
  for (size_t g = 0; g < random_.spread_shifters.size(); ++g) {
    log_sigma += b[k_all + random_.spread_shift(0, g)] * shifters_.scales(unit, g);
  }
  point.sigma = std::exp(log_sigma);
  if (!std::isfinite(point.sigma) || !std::isfinite(point.tau)) throw NotComputable{};
  point.gamma = scale.scaled_logit ? 0.0 : b[k_all + random_.gamma()];
  point.scale = point.sigma;
  if (const std::optional<ScaleHeterogeneity::WtpSpace>& wtp = scale.wtp_space) {
    point.d = wtp->letter == 'C' ? 0.0 : draws_.terms(unit, w_at + 1)[p];
    point.scale *= b[k_all + random_.wtp_mean()] + b[k_all + random_.wtp_spread()] * point.d;
  }
  FormCoefficients(b, unit, p, scale, point);
  ApplyAttention(b, unit, p, point);
}

void GeneralizedMixedLogit::ApplyAttention(VectorView b, size_t unit, size_t p,
                                           Point& point) const {
  point.attention.log_answers = 0;
  if (!random_.attendance) return;
  // The attentions are the last dimensions of the draws.
  const size_t n = random_.attendance->items.size();
  const size_t first = draws_.dimensions() - n;
  Vector w(n);
  for (size_t j = 0; j < n; ++j) w[j] = draws_.terms(unit, first + j)[p];
  point.attention.Form(random_, b, coefficients_, w, shifters_.answers.row(unit),
                       shifters_.attention.row(unit), point.beta);
}

void GeneralizedMixedLogit::AttentionChainRule(VectorView b, const Point& point, size_t unit,
                                               std::span<double> g, std::span<double> score) const {
  if (!random_.attendance) return;
  point.attention.Chain(random_, b, coefficients_, shifters_.attention.row(unit), point.beta, g,
                        score);
}

void GeneralizedMixedLogit::FormCoefficients(VectorView b, size_t unit, size_t p,
                                             const ScaleHeterogeneity& scale, Point& point) const {
  const size_t k_all = coefficients_;
  const size_t n = random_.count();
  const std::vector<size_t>& skewed = skewed_;
  const double weight = point.gamma + (1 - point.gamma) * point.scale;
  point.beta.assign(b.begin(), b.begin() + static_cast<ptrdiff_t>(k_all));
  if (scale.every_coefficient) {
    point.means = point.beta;
    for (size_t k = 0; k < k_all; ++k) {
      if (scale.is_scaled(k)) point.beta[k] *= point.scale;
    }
    return;
  }
  point.means.assign(n, 0.0);
  point.mean_slope.assign(n, 1.0);
  point.random.assign(n, 0.0);
  point.slope.assign(n, 1.0);
  point.terms.assign(n, 0.0);
  for (size_t k = 0; k < n; ++k) point.terms[k] = draws_.terms(unit, k)[p];
  point.skew_terms.assign(skewed.size(), 0.0);
  for (size_t j = 0; j < skewed.size(); ++j) point.skew_terms[j] = draws_.terms(unit, n + j)[p];
  point.spread_factor.assign(n, 1.0);
  point.shifted.assign(n, 0.0);
  const size_t g = random_.spread_shifters.size();
  for (size_t k = 0; !random_.scale && g > 0 && k < n; ++k) {
    double exponent = 0;
    for (size_t m = 0; m < g; ++m) {
      exponent += b[k_all + random_.spread_shift(k, m)] * shifters_.scales(unit, m);
    }
    point.spread_factor[k] = std::exp(exponent);
  }
  for (size_t k = 0; k < n; ++k) {
    const RandomParameter& parameter = random_.random[k];
    const double v = point.terms[k];
    double mean = b[k];
    for (size_t m = 0; m < random_.mean_shifters.size(); ++m) {
      mean += b[k_all + random_.mean_shift(k, m)] * shifters_.means(unit, m);
    }
    // A random constant of ;RPASC is not scaled.
    const bool scaled = scale.is_scaled(k);
    const double sigma = scaled ? point.scale : 1.0;
    if (parameter.law.form == CoefficientForm::Scaled) {
      point.means[k] = v * mean;
      point.mean_slope[k] = v;
      point.beta[k] = sigma * point.means[k];
      continue;
    }
    point.means[k] = mean;
    double eta = 0;
    if (parameter.law.has_spread) {
      eta = parameter.spread_factor.value_or(1.0) * b[k_all + random_.spread(k)] * v;
    }
    eta *= point.spread_factor[k];
    point.shifted[k] = eta;
    for (size_t m = 0; random_.correlated && m < k; ++m) {
      eta += b[k_all + random_.cholesky(k, m)] * point.terms[m];
    }
    if (const auto j = std::ranges::find(skewed, k); j != skewed.end()) {
      const auto at = static_cast<size_t>(j - skewed.begin());
      eta += b[k_all + random_.skewness(at)] * point.skew_terms[at];
    }
    point.random[k] = eta;
    const CoefficientValue value =
        FormCoefficient(parameter.law.form, sigma * mean + (scaled ? weight : 1.0) * eta);
    point.beta[k] = value.value;
    point.slope[k] = value.slope;
  }
}

void GeneralizedMixedLogit::ChainRule(const Point& point, size_t unit, std::span<const double> g,
                                      std::span<double> score) const {
  const size_t k_all = coefficients_;
  const ScaleHeterogeneity& scale = random_.scale ? *random_.scale : kNoScale;
  const double sigma = point.scale;
  // d ln L / d scale, and d ln L / d gamma.
  double q = 0;
  if (scale.every_coefficient) {
    for (size_t k = 0; k < k_all; ++k) {
      if (!scale.is_scaled(k)) {
        score[k] += g[k];
        continue;
      }
      score[k] += g[k] * sigma;
      q += g[k] * point.means[k];
    }
  } else {
    const size_t n = random_.count();
    const std::vector<size_t>& skewed = skewed_;
    const double weight = point.gamma + (1 - point.gamma) * sigma;
    double weighed = 0;
    for (size_t k = n; k < k_all; ++k) score[k] += g[k];
    for (size_t k = 0; k < n; ++k) {
      const double d = g[k] * point.slope[k];
      if (d == 0) continue;
      const bool scaled = scale.is_scaled(k);
      const double of_mean = d * (scaled ? sigma : 1.0) * point.mean_slope[k];
      score[k] += of_mean;
      for (size_t m = 0; m < random_.mean_shifters.size(); ++m) {
        score[k_all + random_.mean_shift(k, m)] += of_mean * shifters_.means(unit, m);
      }
      const RandomParameter& parameter = random_.random[k];
      if (parameter.law.form != CoefficientForm::Scaled) {
        const double of_random = scaled ? weight : 1.0;
        const double of_spread = of_random * point.spread_factor[k];
        if (parameter.law.has_spread) {
          score[k_all + random_.spread(k)] +=
              d * of_spread * parameter.spread_factor.value_or(1.0) * point.terms[k];
        }
        for (size_t m = 0; random_.correlated && m < k; ++m) {
          score[k_all + random_.cholesky(k, m)] += d * of_random * point.terms[m];
        }
        for (size_t m = 0; !random_.scale && m < random_.spread_shifters.size(); ++m) {
          score[k_all + random_.spread_shift(k, m)] +=
              d * of_random * point.shifted[k] * shifters_.scales(unit, m);
        }
        if (const auto j = std::ranges::find(skewed, k); j != skewed.end()) {
          const auto at = static_cast<size_t>(j - skewed.begin());
          score[k_all + random_.skewness(at)] += d * of_random * point.skew_terms[at];
        }
      }
      if (!scaled) continue;
      q += d * (point.means[k] + (1 - point.gamma) * point.random[k]);
      weighed += d * point.random[k];
    }
    if (!random_.scale) return;
    if (!scale.scaled_logit) score[k_all + random_.gamma()] += (1 - sigma) * weighed;
  }
  const double of_scale = sigma * q;
  if (scale.wtp_space) {
    score[k_all + random_.wtp_mean()] += point.sigma * q;
    score[k_all + random_.wtp_spread()] += point.sigma * point.d * q;
  }
  for (size_t g_at = 0; g_at < random_.spread_shifters.size(); ++g_at) {
    score[k_all + random_.spread_shift(0, g_at)] += of_scale * shifters_.scales(unit, g_at);
  }
  constexpr double kLargestTerm = 2;
  for (size_t k = 0; scale.covariances && k < random_.count(); ++k) {
    score[k_all + random_.scale_covariance(k)] +=
        of_scale * std::clamp(point.terms[k], -kLargestTerm, kLargestTerm);
  }
  const double of_tau = point.tau * (point.w - point.normaliser_slope) * of_scale;
  score[k_all + random_.tau()] += of_tau;
  const double of_shift = scale.scaled_logit ? of_scale : of_tau;
  for (size_t j = 0; j < scale.tau_shifters.size(); ++j) {
    score[k_all + random_.tau_shift(j)] += of_shift * shifters_.taus(unit, j);
  }
}

double GeneralizedMixedLogit::UnitLogLikelihood(VectorView b, Unit& unit,
                                                SituationLikelihood::Work& work,
                                                Vector* posterior) const {
  const size_t points = draws_.points();
  const size_t width = parameter_count();
  Vector terms(points);
  Vector scores(points * width);
  Vector g(coefficients_);
  Point point;
  const VectorView log_weights = draws_.log_weights();
  for (size_t p = 0; p < points; ++p) {
    FormPoint(b, unit.number, p, point);
    std::ranges::fill(g, 0.0);
    terms[p] = log_weights[p] + point.attention.log_answers +
               logit_.UnitLogLikelihood(unit.number, point.beta, g, nullptr, work);
    const std::span<double> score = std::span(scores).subspan(p * width, width);
    AttentionChainRule(b, point, unit.number, g, score);
    ChainRule(point, unit.number, g, score);
  }
  const double log_likelihood = MixOverPoints(
      terms, [&](size_t p) { return VectorView(scores).subspan(p * width, width); }, unit.score);
  if (posterior) *posterior = std::move(terms);
  return log_likelihood;
}

TileFunction GeneralizedMixedLogit::At(VectorView b) const {
  return [this, b](Tile& tile) {
    SituationLikelihood::Work work;
    EachUnit([&](Unit& unit) { return UnitLogLikelihood(b, unit, work, nullptr); })(tile);
  };
}

Vector GeneralizedMixedLogit::Posterior(VectorView b, size_t unit) const {
  Unit own{.number = unit, .score = Vector(parameter_count())};
  SituationLikelihood::Work work;
  Vector posterior;
  UnitLogLikelihood(b, own, work, &posterior);
  return posterior;
}

Matrix GeneralizedMixedLogit::CoefficientsAtPoints(VectorView b, size_t unit) const {
  Matrix values(coefficients_, draws_.points());
  Point point;
  for (size_t p = 0; p < draws_.points(); ++p) {
    FormPoint(b, unit, p, point);
    for (size_t k = 0; k < coefficients_; ++k) values(k, p) = point.beta[k];
  }
  return values;
}

Matrix GeneralizedMixedLogit::WtpAtPoints(VectorView b, size_t unit) const {
  Matrix values(random_.count(), draws_.points());
  Point point;
  for (size_t p = 0; p < draws_.points(); ++p) {
    FormPoint(b, unit, p, point);
    for (size_t k = 0; k < random_.count(); ++k) values(k, p) = point.means[k] + point.random[k];
  }
  return values;
}

Vector GeneralizedMixedLogit::ScalesAtPoints(VectorView b, size_t unit) const {
  Vector scales(draws_.points());
  Point point;
  for (size_t p = 0; p < draws_.points(); ++p) {
    FormPoint(b, unit, p, point);
    scales[p] = point.sigma;
  }
  return scales;
}

}  // namespace rorode
