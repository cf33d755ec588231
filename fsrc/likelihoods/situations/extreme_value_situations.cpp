/*
 * Computes choice probabilities where each alternative's extreme value error has its own scale, by
 * a one-dimensional quadrature over the error of the alternative in question. Scales first turns
 * the parameters into one scale per row, and Probability then integrates for one row, with slopes
 * if asked. LogProbability carries those slopes over to the utilities and parameters, while
 * Probabilities needs the values alone. The parameters are a theta for each alternative, then the
 * coefficients g of the scale covariates.
 */
#include "likelihoods/situations/extreme_value_situations.h"

#include <algorithm>
#include <cmath>

#include "criteria/criterion.h"
#include "numerics/linear_algebra.h"

namespace rorode {

ExtremeValueSituations::ExtremeValueSituations(const ChoiceData& data, QuadratureRule rule,
                                               double largest_utility, Matrix scale_covariates)
    : data_(data),
      rule_(std::move(rule)),
      largest_utility_(largest_utility),
      scale_covariates_(std::move(scale_covariates)) {
  // Taken once, as each probability uses them at every node; the nodes must be above 0.
  for (const double x : rule_.nodes) log_nodes_.push_back(std::log(x));
}

void ExtremeValueSituations::Check(VectorView parameters) const {
  // Only the thetas must be positive; g enters through an exponential and may have either sign.
  for (const double theta : parameters.first(data_.layout.alternative_count)) {
    RequirePositiveScale(theta);
  }
}

double ExtremeValueSituations::Scales(const SituationPoint& point,
                                      std::vector<double>& scales) const {
  double factor = 1;
  if (scale_covariates_.columns() > 0) {
    const VectorView g = point.parameters.subspan(data_.layout.alternative_count);
    // Holding the exponent keeps the factor finite and above 0 at extreme g. It multiplies all
    // scales of the situation: 2 with a theta of 0.5 gives 1.
    factor = std::exp(std::clamp(Dot(scale_covariates_.row(point.situation), g), -largest_utility_,
                                 largest_utility_));
  }
  scales.resize(point.rows.size());
  for (size_t i = 0; i < scales.size(); ++i) {
    scales[i] = factor * point.parameters[data_.layout.alternative[point.rows.begin + i]];
  }
  return factor;
}

// For each node x: G = prod over j != i of exp(f_j), f_j = -exp(-e_j),
// e_j = theta_j (V_i - V_j - ln(x) / theta_i).
double ExtremeValueSituations::Probability(std::span<const double> utility,
                                           std::span<const double> scales, size_t i,
                                           std::span<double> utility_slopes,
                                           std::span<double> scale_slopes) const {
  const size_t n = utility.size();
  const bool slopes = !utility_slopes.empty();
  double probability = 0;
  for (size_t q = 0; q < rule_.size(); ++q) {
    const double c = log_nodes_[q] / scales[i];
    double sum = 0;
    for (size_t j = 0; j < n; ++j) {
      if (j == i) continue;
      const double e = std::clamp(scales[j] * (utility[i] - utility[j] - c), -largest_utility_,
                                  largest_utility_);
      sum -= std::exp(-e);
    }
    // Bounded as every utility is, so that a chosen alternative far behind the others keeps a
    // probability of exp(-U) at a node in place of none.
    const double weighted = rule_.weights[q] * std::exp(std::max(sum, -largest_utility_));
    probability += weighted;
    if (!slopes || weighted == 0) continue;
    for (size_t j = 0; j < n; ++j) {
      if (j == i) continue;
      const double e = std::clamp(scales[j] * (utility[i] - utility[j] - c), -largest_utility_,
                                  largest_utility_);
      const double f = std::exp(-e);
      // dG/dV_j = -theta_j exp(-e_j) G, and V_i takes the opposite of every such term.
      utility_slopes[j] -= weighted * scales[j] * f;
      utility_slopes[i] += weighted * scales[j] * f;
      // de_j / dtheta_j = e_j / theta_j. theta_i acts through c = ln(x) / theta_i alone, which
      // gives de_j / dtheta_i = theta_j c / theta_i.
      scale_slopes[j] += weighted * f * e / scales[j];
      scale_slopes[i] += weighted * f * scales[j] * c / scales[i];
    }
  }
  return probability;
}

double ExtremeValueSituations::LogProbability(SituationPoint& point) const {
  std::vector<ObservedTerm> terms;
  ObservedTerms(data_, point.rows, terms);
  std::vector<double>& scales = *point.work;
  const double factor = Scales(point, scales);
  const size_t n = point.rows.size();
  const size_t alternatives = data_.layout.alternative_count;
  Vector utility_slopes(n);
  Vector scale_slopes(n);
  // The slopes of one term's ln P.
  Vector in_utilities(n);
  Vector in_parameters(point.parameter_gradient.size());
  double log_likelihood = 0;
  for (const ObservedTerm& term : terms) {
    // Probability adds to its slopes, so those of the previous term must go first.
    std::ranges::fill(utility_slopes, 0.0);
    std::ranges::fill(scale_slopes, 0.0);
    std::ranges::fill(in_parameters, 0.0);
    const double p = Probability(point.utility, scales, term.row, utility_slopes, scale_slopes);
    log_likelihood += term.amount * std::log(p);
    double spread = 0;  // sum over the rows of theta_j d ln P / d theta_j
    for (size_t j = 0; j < n; ++j) {
      in_utilities[j] = utility_slopes[j] / p;
      const size_t a = data_.layout.alternative[point.rows.begin + j];
      // The slope is in factor * theta, so the chain rule brings in the factor. Alternatives that
      // are not in the situation keep 0.
      in_parameters[a] += factor * scale_slopes[j] / p;
      spread += scales[j] * scale_slopes[j] / p;
    }
    for (size_t m = 0; m < scale_covariates_.columns(); ++m) {
      // g moves all scales in proportion, by the covariate times each scale, so the one sum
      // `spread` serves every covariate.
      in_parameters[alternatives + m] += spread * scale_covariates_(point.situation, m);
    }
    AddScaled(point.gradient, term.amount, in_utilities);
    AddScaled(point.parameter_gradient, term.amount, in_parameters);
    // The outer product takes the slopes of a single term, which is why they are kept apart from
    // the sums over terms.
    SubtractOuterProduct(point, in_utilities, in_parameters, term.amount);
  }
  return log_likelihood;
}

void ExtremeValueSituations::Probabilities(const SituationPoint& point,
                                           std::span<double> probabilities) const {
  std::vector<double> scales;
  Scales(point, scales);
  for (size_t i = 0; i < point.rows.size(); ++i) {
    // Empty spans ask for no slopes. Each probability is a quadrature of its own, so they add up
    // to 1 only as closely as the rule allows.
    probabilities[i] = Probability(point.utility, scales, i, {}, {});
  }
}

}  // namespace rorode
