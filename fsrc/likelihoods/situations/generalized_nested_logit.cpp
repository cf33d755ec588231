/*
 * Works out ln L, its gradient and the choice probabilities of one situation at a time, with
 * nearly all the arithmetic on logarithms. Evaluate holds the model itself; LogProbability and
 * Probabilities gather the rows of a situation into a Situation and call it. Wherever parameters
 * or their slopes are stored, the order is the nest scales, the allocation constants and then the
 * coefficients of the characteristic, and offset_, built once by the constructor, finds an
 * alternative's place in that order. The gradient is exact, while the Hessian comes from repeated
 * calls of Evaluate at shifted points.
 */
#include "likelihoods/situations/generalized_nested_logit.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "criteria/criterion.h"

namespace rorode {

namespace {

// Both bounds are themselves allowed. Evaluate divides by the scale and by its square, so the
// lower one must stay above zero.
constexpr double kSmallestScale = 0.01;
constexpr double kLargestScale = 100;
// The relative step of the central differences of the score that give the Hessian.
constexpr double kCurvatureStep = 1e-5;

// Taking out the largest term keeps every exponent at or below zero, so large terms do not
// overflow: 1000 and 1000 give 1000 + ln 2. With no terms, or with every term minus infinity, the
// result is minus infinity; going on would subtract infinity from itself and give NaN.
double LogSumExp(std::span<const double> terms) {
  double largest = -HUGE_VAL;
  for (const double t : terms) largest = std::max(largest, t);
  if (largest == -HUGE_VAL) return largest;
  double sum = 0;
  for (const double t : terms) sum += std::exp(t - largest);
  return largest + std::log(sum);
}

}  // namespace

size_t GeneralizedNestedLogitData::allocation_count() const {
  size_t count = 0;
  for (const auto& nests : nests_of) count += nests.size();
  return count;
}

// With 2 nests and two alternatives that belong to 1 and 2 of them there are 3 allocations, hence
// 2 + 3 = 5 parameters, or 2 + 6 = 8 with a characteristic.
size_t GeneralizedNestedLogitData::parameter_count() const {
  return nest_count + (characteristic ? 2 : 1) * allocation_count();
}

// The place of the allocation constant; its coefficient of the characteristic stands
// allocation_count() further on. With 2 nests and alternatives in 1 and 2 nests, allocation(1, 1)
// is 2 + 1 + 1 = 4.
size_t GeneralizedNestedLogitData::allocation(size_t j, size_t m) const {
  size_t at = nest_count;
  for (size_t k = 0; k < j; ++k) at += nests_of[k].size();
  return at + m;
}

struct GeneralizedNestedLogitSituations::Situation {
  std::vector<size_t> alternative;  // of each row
  Vector amounts;                   // of choosers of each row
  double characteristic = 0;
};

GeneralizedNestedLogitSituations::GeneralizedNestedLogitSituations(const ChoiceData& data,
                                                                   GeneralizedNestedLogitData nests)
    : data_(data), nests_(std::move(nests)) {
  // The same positions as allocation(j, 0), summed once so that Evaluate need not count them again
  // for each row.
  size_t at = nests_.nest_count;
  for (const auto& of : nests_.nests_of) {
    offset_.push_back(at);
    at += of.size();
  }
}

void GeneralizedNestedLogitSituations::Check(VectorView parameters) const {
  for (size_t b = 0; b < nests_.nest_count; ++b) {
    // Written as a negated range so that a NaN, which fails both comparisons, is rejected too.
    if (!(parameters[b] >= kSmallestScale && parameters[b] <= kLargestScale)) {
      throw NotComputable{};
    }
  }
}

std::vector<Vector> GeneralizedNestedLogitSituations::Weights(VectorView parameters,
                                                              double characteristic) const {
  const size_t allocations = nests_.allocation_count();
  std::vector<Vector> weights;
  for (size_t j = 0; j < nests_.nests_of.size(); ++j) {
    // Adding one number to all of an alternative's theta leaves its weights unchanged, so only
    // differences between its nests matter. Values 0 and ln 3 give weights 1/4 and 3/4; a single
    // nest gets weight 1 whatever its theta.
    Vector theta(nests_.nests_of[j].size());
    for (size_t m = 0; m < theta.size(); ++m) {
      theta[m] = parameters[offset_[j] + m];
      if (nests_.characteristic)
        theta[m] += parameters[offset_[j] + m + allocations] * characteristic;
    }
    const double log_sum = LogSumExp(theta);
    for (double& t : theta) t = std::exp(t - log_sum);
    weights.push_back(std::move(theta));
  }
  return weights;
}

// ln L = sum over the rows of A_i ln P_i. Its derivatives go through y_ib = l_b (ln a_ib + V_i):
// with q_ib = P(i | b) P(b) / P_i the share of nest b in P_i, R_ib = A_i q_ib, Q_b = sum of R_ib
// and A = sum of A_i,
//   d ln L = sum_ib (R_ib + c_b P(i | b)) dy_ib - sum_b (ln S_b / l_b^2) (Q_b - A P(b)) dl_b,
//   c_b = Q_b (1 / l_b - 1) - A P(b) / l_b.
double GeneralizedNestedLogitSituations::Evaluate(const Situation& situation, VectorView utility,
                                                  VectorView parameters, std::span<double> gradient,
                                                  std::span<double> probabilities) const {
  const size_t n = situation.alternative.size();
  const size_t nests = nests_.nest_count;
  const size_t allocations = nests_.allocation_count();
  const VectorView scale = parameters.first(nests);
  const std::vector<Vector> weights = Weights(parameters, situation.characteristic);
  // y of each row's m-th nest, and the members of each nest.
  std::vector<Vector> y(n);
  // Pairs of a row and the position m of the nest in that row's own list. Only rows of the
  // situation are entered, which is how absent alternatives drop out of every sum below.
  std::vector<std::vector<std::pair<size_t, size_t>>> members(nests);
  for (size_t i = 0; i < n; ++i) {
    const size_t j = situation.alternative[i];
    const auto& of = nests_.nests_of[j];
    y[i].resize(of.size());
    for (size_t m = 0; m < of.size(); ++m) {
      y[i][m] = scale[of[m]] * (std::log(weights[j][m]) + utility[i]);
      members[of[m]].push_back({i, m});
    }
  }
  // A nest with no member present keeps minus infinity, so it adds nothing to log_top. No row
  // refers to it, so its log_s is not read in a difference.
  Vector log_s(nests, -HUGE_VAL);
  Vector log_d(nests, -HUGE_VAL);
  Vector terms;
  for (size_t b = 0; b < nests; ++b) {
    if (members[b].empty()) continue;
    terms.clear();
    for (const auto& [i, m] : members[b]) terms.push_back(y[i][m]);
    log_s[b] = LogSumExp(terms);
    log_d[b] = log_s[b] / scale[b];
  }
  const double log_top = LogSumExp(log_d);
  // ln of P(i | b) P(b) for each row and its nests, and ln P_i.
  std::vector<Vector> joint(n);
  Vector log_p(n);
  for (size_t i = 0; i < n; ++i) {
    const auto& of = nests_.nests_of[situation.alternative[i]];
    joint[i].resize(of.size());
    for (size_t m = 0; m < of.size(); ++m) {
      // The first two terms are ln P(i | b), the last two ln P(b).
      joint[i][m] = y[i][m] - log_s[of[m]] + log_d[of[m]] - log_top;
    }
    log_p[i] = LogSumExp(joint[i]);
    if (!probabilities.empty()) probabilities[i] = std::exp(log_p[i]);
  }
  double log_likelihood = 0;
  double total = 0;
  for (size_t i = 0; i < n; ++i) {
    // Skipping rows without choosers also avoids 0 times minus infinity, a NaN, when such a row's
    // probability has underflowed.
    if (situation.amounts[i] == 0) continue;
    log_likelihood += situation.amounts[i] * log_p[i];
    total += situation.amounts[i];
  }
  if (gradient.empty()) return log_likelihood;

  // The slopes are added to what the span holds, so the caller must pass it zeroed, with room for
  // the rows first and the model's parameters after them.
  const std::span<double> by_utility = gradient.first(n);
  const std::span<double> by_parameter = gradient.subspan(n);
  Vector q_total(nests, 0.0);
  std::vector<Vector> r(n);
  for (size_t i = 0; i < n; ++i) {
    r[i].resize(joint[i].size());
    if (situation.amounts[i] == 0) continue;
    const auto& of = nests_.nests_of[situation.alternative[i]];
    for (size_t m = 0; m < of.size(); ++m) {
      r[i][m] = situation.amounts[i] * std::exp(joint[i][m] - log_p[i]);
      q_total[of[m]] += r[i][m];
    }
  }
  Vector c(nests, 0.0);
  for (size_t b = 0; b < nests; ++b) {
    if (members[b].empty()) continue;
    // The slope in the scale is split in two: here the part with y held fixed, and in the loop
    // below the part that passes through y. With A = 1, P(b) = 0.5, Q_b = 1 and a scale of 2, c is
    // 1 (0.5 - 1) - 0.25 = -0.75.
    const double p_nest = std::exp(log_d[b] - log_top);
    c[b] = q_total[b] * (1 / scale[b] - 1) - total * p_nest / scale[b];
    by_parameter[b] -= log_s[b] / (scale[b] * scale[b]) * (q_total[b] - total * p_nest);
  }
  for (size_t i = 0; i < n; ++i) {
    const size_t j = situation.alternative[i];
    const auto& of = nests_.nests_of[j];
    for (size_t m = 0; m < of.size(); ++m) {
      const size_t b = of[m];
      // The slope of ln L in y_ib. A row nobody chose still has one through c, because it stands
      // in the sums of its nests.
      const double w = r[i][m] + c[b] * std::exp(y[i][m] - log_s[b]);
      by_utility[i] += w * scale[b];
      by_parameter[b] += w * (std::log(weights[j][m]) + utility[i]);
      // d ln a_m / d theta_k = K(m, k) - a_k.
      for (size_t k = 0; k < of.size(); ++k) {
        const double d = w * scale[b] * ((k == m) - weights[j][k]);
        // offset_ counts from the first parameter, nest scales included; taking them off gives the
        // place within a block of allocations, which serves for both the constants and the
        // coefficients.
        const size_t place = offset_[j] + k - nests;
        by_parameter[nests + place] += d;
        if (nests_.characteristic) {
          by_parameter[nests + allocations + place] += d * situation.characteristic;
        }
      }
    }
  }
  return log_likelihood;
}

double GeneralizedNestedLogitSituations::LogProbability(SituationPoint& point) const {
  const size_t n = point.rows.size();
  const size_t g = nests_.parameter_count();
  Situation situation;
  situation.characteristic =
      nests_.characteristic ? nests_.characteristic_values[point.situation] : 0;
  const std::span<const double> amounts = AmountsOf(data_.responses);
  for (size_t i = 0; i < n; ++i) {
    const size_t alternative = data_.layout.alternative[point.rows.begin + i];
    situation.alternative.push_back(alternative);
    // Evaluate sees only the product of count and weight, so a weighted chooser acts as that many
    // choosers.
    double amount = amounts[point.rows.begin + i];
    if (!data_.alternative_weights.empty()) amount *= data_.alternative_weights[alternative];
    situation.amounts.push_back(amount);
  }
  Vector gradient(n + g, 0.0);
  const double log_likelihood = Evaluate(situation, point.utility, point.parameters, gradient, {});
  for (size_t i = 0; i < n; ++i) point.gradient[i] += gradient[i];
  for (size_t p = 0; p < g; ++p) point.parameter_gradient[p] += gradient[n + p];
  if (!point.hessian) return log_likelihood;
  // The Hessian by central differences of the exact score, in the utilities and the parameters.
  Vector utility(point.utility.begin(), point.utility.end());
  Vector parameters(point.parameters.begin(), point.parameters.end());
  Vector above(n + g);
  Vector below(n + g);
  Matrix curvature(n + g, n + g);
  for (size_t a = 0; a < n + g; ++a) {
    // A reference into the local copies, so that one loop steps utilities and parameters alike and
    // Evaluate sees the step.
    double& x = a < n ? utility[a] : parameters[a - n];
    const double kept = x;
    // The step grows with the value but does not vanish at zero: 1e-5 at 0 and 4e-5 at 3.
    const double h = kCurvatureStep * (1 + std::abs(kept));
    std::ranges::fill(above, 0.0);
    std::ranges::fill(below, 0.0);
    x = kept + h;
    Evaluate(situation, utility, parameters, above, {});
    x = kept - h;
    Evaluate(situation, utility, parameters, below, {});
    // Restored from the kept value, since adding and subtracting h could leave a rounding error
    // for the later columns.
    x = kept;
    for (size_t c = 0; c < n + g; ++c) curvature(a, c) = (above[c] - below[c]) / (2 * h);
  }
  // Differencing leaves (a, c) and (c, a) slightly unequal; their mean goes into the lower
  // triangle alone.
  for (size_t a = 0; a < n + g; ++a) {
    for (size_t c = 0; c <= a; ++c) {
      (*point.hessian)(a, c) += (curvature(a, c) + curvature(c, a)) / 2;
    }
  }
  return log_likelihood;
}

void GeneralizedNestedLogitSituations::Probabilities(const SituationPoint& point,
                                                     std::span<double> probabilities) const {
  Situation situation;
  situation.characteristic =
      nests_.characteristic ? nests_.characteristic_values[point.situation] : 0;
  for (size_t i = 0; i < point.rows.size(); ++i) {
    situation.alternative.push_back(data_.layout.alternative[point.rows.begin + i]);
    // Probabilities do not depend on the amounts. Zeros make ln L zero, and the empty gradient
    // ends Evaluate before any slopes are formed.
    situation.amounts.push_back(0);
  }
  Evaluate(situation, point.utility, point.parameters, {}, probabilities);
}

}  // namespace rorode
