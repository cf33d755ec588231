#include "likelihoods/situations/probit_situations.h"

#include <algorithm>
#include <cmath>

#include "criteria/criterion.h"
#include "numerics/factorization.h"
#include "numerics/linear_algebra.h"

namespace rorode {
namespace {

// Where the correlation of alternatives a and b (a != b) stands among the parameters.
size_t CorrelationAt(size_t alternatives, size_t a, size_t b) {
  if (a < b) std::swap(a, b);
  return alternatives + a * (a - 1) / 2 + b;
}

}  // namespace

ProbitSituations::ProbitSituations(const ChoiceData& data, size_t draws)
    : data_(data),
      uniforms_(GhkSimulator::MakeUniforms(std::max<size_t>(draws, 1),
                                           std::max<size_t>(data.layout.alternative_count, 2) - 1,
                                           RandomGenerator())) {}

size_t ProbitSituations::parameter_count() const {
  const size_t j = data_.layout.alternative_count;
  return j + j * (j - 1) / 2;
}

void ProbitSituations::Check(VectorView parameters) const {
  const size_t j = data_.layout.alternative_count;
  for (const double s : parameters.first(j)) RequirePositiveScale(s);
  for (const double r : parameters.subspan(j)) RequireCorrelation(r);
}

// Row i is chosen when e_m - e_i < V_i - V_m for every other row m: the differences have
// covariance Omega = A Sigma A', A with +1 in column i and -1 in column m of the row of m.
double ProbitSituations::Probability(const SituationPoint& point, size_t i,
                                     std::span<double> utility_slopes,
                                     std::span<double> parameter_slopes) const {
  const size_t n = point.rows.size();
  if (n == 1) return 1;
  const size_t alternatives = data_.layout.alternative_count;
  const auto alternative = [&](size_t row) {
    return data_.layout.alternative[point.rows.begin + row];
  };
  const VectorView theta = point.parameters;
  const auto sigma = [&](size_t x, size_t y) {
    const size_t a = alternative(x);
    const size_t b = alternative(y);
    return a == b ? theta[a] * theta[a]
                  : theta[a] * theta[b] * theta[CorrelationAt(alternatives, a, b)];
  };
  std::vector<size_t> others;
  for (size_t m = 0; m < n; ++m) {
    if (m != i) others.push_back(m);
  }
  const size_t d = n - 1;
  SymmetricMatrix omega(d);
  Vector limits(d);
  for (size_t u = 0; u < d; ++u) {
    const size_t mu = others[u];
    limits[u] = point.utility[i] - point.utility[mu];
    for (size_t v = 0; v <= u; ++v) {
      const size_t mv = others[v];
      omega(u, v) = sigma(i, i) - sigma(i, mv) - sigma(mu, i) + sigma(mu, mv);
    }
  }
  const std::optional<GhkSimulator> simulator = GhkSimulator::For(omega, uniforms_);
  if (!simulator) throw NotComputable{Obstacle::CorrelationOutOfRange};
  const GhkSimulator::Orthant orthant =
      simulator->OrthantWithSlopes(limits, Vector(d, 1.0), point.situation);
  if (utility_slopes.empty()) return orthant.probability;

  for (size_t u = 0; u < d; ++u) {
    utility_slopes[i] += orthant.limit_slopes[u];
    utility_slopes[others[u]] -= orthant.limit_slopes[u];
  }
  // The slopes in Omega, then in Sigma = A' dOmega A, then in the deviations and correlations.
  const SymmetricMatrix in_omega = CholeskyAdjoint(simulator->factor(), orthant.factor_slopes);
  Matrix in_sigma(n, n);
  for (size_t u = 0; u < d; ++u) {
    for (size_t v = 0; v < d; ++v) {
      const double w = in_omega(u, v);
      in_sigma(i, i) += w;
      in_sigma(i, others[v]) -= w;
      in_sigma(others[u], i) -= w;
      in_sigma(others[u], others[v]) += w;
    }
  }
  for (size_t x = 0; x < n; ++x) {
    const size_t a = alternative(x);
    double deviation = 2 * in_sigma(x, x) * theta[a];
    for (size_t y = 0; y < n; ++y) {
      if (y == x) continue;
      const size_t b = alternative(y);
      const size_t at = CorrelationAt(alternatives, a, b);
      const double both = in_sigma(x, y) + in_sigma(y, x);
      deviation += both * theta[b] * theta[at];
      if (y < x) parameter_slopes[at] += both * theta[a] * theta[b];
    }
    parameter_slopes[a] += deviation;
  }
  return orthant.probability;
}

double ProbitSituations::LogProbability(SituationPoint& point) const {
  std::vector<ObservedTerm> terms;
  ObservedTerms(data_, point.rows, terms);
  const size_t n = point.rows.size();
  Vector utility_slopes(n);
  Vector parameter_slopes(point.parameters.size());
  double log_likelihood = 0;
  for (const ObservedTerm& term : terms) {
    std::ranges::fill(utility_slopes, 0.0);
    std::ranges::fill(parameter_slopes, 0.0);
    const double p = Probability(point, term.row, utility_slopes, parameter_slopes);
    // A probability that the simulation takes for nothing stays in the sample, at the floor.
    if (!(p > kSmallestProbability)) {
      log_likelihood += term.amount * std::log(kSmallestProbability);
      continue;
    }
    log_likelihood += term.amount * std::log(p);
    AddScaled(point.gradient, term.amount / p, utility_slopes);
    AddScaled(point.parameter_gradient, term.amount / p, parameter_slopes);
  }
  SubtractOuterProduct(point);
  return log_likelihood;
}

void ProbitSituations::Probabilities(const SituationPoint& point,
                                     std::span<double> probabilities) const {
  for (size_t i = 0; i < point.rows.size(); ++i) probabilities[i] = Probability(point, i, {}, {});
}

}  // namespace rorode
