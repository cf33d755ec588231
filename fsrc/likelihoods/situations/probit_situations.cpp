/*
 * Simulates the log probability that given rows are chosen and carries its slopes back to the
 * utilities and the covariance parameters. The parameters are one flat vector, cut into blocks by
 * the offsets of Blocks. LogProbabilityOf builds the covariance of the random terms, turns it into
 * that of the differences from the chosen rows, calls the GHK simulator, and then runs the same
 * steps backwards for the slopes. LogProbability weights the result by the observed amounts and
 * adds it to the point, and Probabilities asks for values without slopes. Both use the uniforms
 * drawn once in the constructor.
 */
#include "likelihoods/situations/probit_situations.h"

#include <algorithm>
#include <cmath>

#include "criteria/criterion.h"
#include "numerics/factorization.h"
#include "numerics/linear_algebra.h"

namespace rorode {
namespace {

// Where the correlation of alternatives a and b (a != b) stands in its block.
size_t CorrelationAt(size_t a, size_t b) {
  // The pairs are stored as a strict lower triangle by rows: (1, 0) at 0, (2, 0) at 1, (2, 1) at
  // 2, (3, 0) at 3. Equal indices would land on the place of (a + 1, 0), so the diagonal must be
  // dealt with before the call.
  if (a < b) std::swap(a, b);
  return a * (a - 1) / 2 + b;
}

// Where each block of the parameters begins.
struct Blocks {
  // A block that the model lacks has no length, so its offset equals that of the next. With 3
  // alternatives and both panel terms the blocks begin at 0, 3, 6, 9 and 12 and end at 15; without
  // a panel the last four offsets and the end are all 6.
  Blocks(size_t alternatives, const std::optional<ProbitPanel>& panel) {
    const size_t pairs = alternatives * (alternatives - 1) / 2;
    correlations = alternatives;
    effects = correlations + pairs;
    effect_correlations = effects + (panel && panel->effects ? alternatives : 0);
    autocorrelations = effect_correlations + (panel && panel->effects ? pairs : 0);
    end = autocorrelations + (panel && panel->autocorrelation ? alternatives : 0);
  }
  size_t correlations, effects, effect_correlations, autocorrelations, end;
};

// A covariance matrix of deviations d and correlations q: d_a d_b q_ab.
struct CovarianceBlock {
  size_t deviations;
  size_t correlations;

  double At(VectorView theta, size_t a, size_t b) const {
    const double da = theta[deviations + a];
    if (a == b) return da * da;
    return da * theta[deviations + b] * theta[correlations + CorrelationAt(a, b)];
  }
  // Adds weight times the slopes of element (a, b).
  void AddSlopes(VectorView theta, size_t a, size_t b, double weight,
                 std::span<double> slopes) const {
    const double da = theta[deviations + a];
    if (a == b) {
      // The diagonal is a squared deviation and has no correlation, hence one slope, 2 d_a.
      slopes[deviations + a] += 2 * da * weight;
      return;
    }
    const double db = theta[deviations + b];
    const size_t at = correlations + CorrelationAt(a, b);
    slopes[deviations + a] += db * theta[at] * weight;
    slopes[deviations + b] += da * theta[at] * weight;
    slopes[at] += da * db * weight;
  }
};

}  // namespace

void TurnEffectDeviations(size_t alternatives, size_t first, Vector& parameters,
                          SymmetricMatrix& covariance) {
  // The autocorrelations come last, so leaving them out of this panel moves none of the offsets
  // used below.
  const Blocks blocks(alternatives, ProbitPanel{.effects = true});
  Vector sign(parameters.size(), 1.0);
  for (size_t j = 0; j < alternatives; ++j) {
    if (parameters[first + blocks.effects + j] < 0) sign[first + blocks.effects + j] = -1;
  }
  for (size_t j = 1; j < alternatives; ++j) {
    for (size_t m = 0; m < j; ++m) {
      // A correlation changes sign when exactly one of its two deviations does. With c = (-0.5,
      // 0.8) and q = 0.3 the result is (0.5, 0.8) and -0.3, and c_j c_m q stays at -0.12.
      sign[first + blocks.effect_correlations + CorrelationAt(j, m)] =
          sign[first + blocks.effects + j] * sign[first + blocks.effects + m];
    }
  }
  for (size_t k = 0; k < parameters.size(); ++k) {
    parameters[k] *= sign[k];
    // With S the diagonal matrix of the signs, the covariance of the turned estimates is S Cov S;
    // its lower triangle is enough. An empty covariance leaves just the parameters to turn.
    if (covariance.empty()) continue;
    const std::span<double> row = covariance.lower_row(k);
    for (size_t l = 0; l <= k; ++l) row[l] *= sign[k] * sign[l];
  }
}

// The data are held by reference and must outlive the model. uniforms_ is declared after draws_
// and dimensions_ and is made from their values after the floor of 1, so the order of the members
// matters.
ProbitSituations::ProbitSituations(const ChoiceData& data, size_t draws, size_t dimensions,
                                   std::optional<ProbitPanel> panel)
    : data_(data),
      panel_(panel),
      draws_(std::max<size_t>(draws, 1)),
      dimensions_(std::max<size_t>(dimensions, 1)),
      uniforms_(GhkSimulator::MakeUniforms(draws_, dimensions_, RandomGenerator())) {}

size_t ProbitSituations::parameter_count() const {
  return Blocks(data_.layout.alternative_count, panel_).end;
}

void ProbitSituations::Check(VectorView parameters) const {
  const Blocks blocks(data_.layout.alternative_count, panel_);
  for (size_t k = 0; k < blocks.end; ++k) {
    const double value = parameters[k];
    // The deviations of the lasting effect may take either sign: C depends on them only through
    // c_j c_m q_jm, so that a fit can reach an effect of nothing.
    if (k < blocks.correlations) {
      RequirePositiveScale(value);
    } else if (k < blocks.effects || k >= blocks.effect_correlations) {
      // This takes in both blocks of correlations and the autocorrelations. The values are looked
      // at one by one; whether together they give a usable covariance matrix shows when Omega is
      // factored in LogProbabilityOf.
      RequireCorrelation(value);
    } else if (!std::isfinite(value)) {
      throw NotComputable{Obstacle::ScaleNotPositive};
    }
  }
}

// Row c_t of each situation t is chosen when e_m - e_c < V_c - V_m for every other row m of t:
// the differences have covariance Omega = A Sigma A', A with +1 in the column of c_t and -1 in
// that of m in the row of m.
double ProbitSituations::LogProbabilityOf(const SituationPoint& point,
                                          std::span<const size_t> chosen,
                                          std::span<double> utility_slopes,
                                          std::span<double> parameter_slopes) const {
  const size_t n = point.rows.size();
  const VectorView theta = point.parameters;
  const Blocks blocks(data_.layout.alternative_count, panel_);
  const CovarianceBlock within{0, blocks.correlations};
  const CovarianceBlock effects{blocks.effects, blocks.effect_correlations};
  const bool with_effects = panel_ && panel_->effects;
  const bool autocorrelated = panel_ && panel_->autocorrelation;
  // Situations are numbered from 0 within the point, because `chosen` is indexed that way and the
  // lags need just their differences.
  std::vector<size_t> period(n);
  std::vector<size_t> alternative(n);
  for (size_t t = 0; t < point.situations.size(); ++t) {
    const Block rows = data_.layout.situations[point.situations.begin + t];
    for (size_t r = rows.begin; r < rows.end; ++r) {
      period[r - point.rows.begin] = t;
      alternative[r - point.rows.begin] = data_.layout.alternative[r];
    }
  }
  // The differences: a chosen row and another row of its situation.
  std::vector<std::pair<size_t, size_t>> differences;
  for (size_t m = 0; m < n; ++m) {
    const size_t c = chosen[period[m]];
    if (m != c) differences.emplace_back(c, m);
  }
  const size_t d = differences.size();
  // With one alternative present in every situation the choice is certain: ln P is 0 and the
  // slopes stay as they were.
  if (d == 0) return 0;
  const auto lag = [&](size_t x, size_t y) {
    return period[x] > period[y] ? period[x] - period[y] : period[y] - period[x];
  };
  const auto later = [&](size_t x, size_t y) { return alternative[period[x] > period[y] ? x : y]; };
  Matrix sigma(n, n);
  for (size_t x = 0; x < n; ++x) {
    for (size_t y = 0; y <= x; ++y) {
      const size_t a = alternative[x];
      const size_t b = alternative[y];
      double value = 0;
      // Rows of different situations are uncorrelated unless a panel term links them. With rho =
      // 0.5 and two situations between their numbers, the autocorrelated part is 0.25 Sigma(a, b).
      if (period[x] == period[y]) {
        value = within.At(theta, a, b);
      } else if (autocorrelated) {
        value = std::pow(theta[blocks.autocorrelations + later(x, y)], lag(x, y)) *
                within.At(theta, a, b);
      }
      if (with_effects) value += effects.At(theta, a, b);
      sigma(x, y) = sigma(y, x) = value;
    }
  }
  SymmetricMatrix omega(d);
  Vector limits(d);
  for (size_t u = 0; u < d; ++u) {
    const auto [cu, mu] = differences[u];
    limits[u] = point.utility[cu] - point.utility[mu];
    for (size_t v = 0; v <= u; ++v) {
      const auto [cv, mv] = differences[v];
      // The covariance of (e_mu - e_cu) and (e_mv - e_cv), multiplied out. For independent terms
      // of variance 1 within one situation it gives 2 on the diagonal and 1 off it, as the chosen
      // row is shared.
      omega(u, v) = sigma(cu, cv) - sigma(cu, mv) - sigma(mu, cv) + sigma(mu, mv);
    }
  }
  const std::optional<GhkSimulator> simulator = GhkSimulator::For(omega, uniforms_);
  if (!simulator) throw NotComputable{Obstacle::CorrelationOutOfRange};
  const GhkSimulator::LogOrthant orthant =
      simulator->LogOrthantWithSlopes(limits, Vector(d, 1.0), point.situation);
  // Without spans for the slopes the value is all that is wanted. A log probability of minus
  // infinity or NaN has no usable slopes, and the comparison is written so that NaN stops here
  // too.
  if (utility_slopes.empty() || !(orthant.log_probability > -HUGE_VAL)) {
    return orthant.log_probability;
  }

  // A limit is V_c - V_m, so its slope goes to the chosen row with a plus and to the other with a
  // minus.
  for (size_t u = 0; u < d; ++u) {
    utility_slopes[differences[u].first] += orthant.limit_slopes[u];
    utility_slopes[differences[u].second] -= orthant.limit_slopes[u];
  }
  // The slopes in Omega, then in Sigma = A' dOmega A, then in the parameters.
  const SymmetricMatrix in_omega = CholeskyAdjoint(simulator->factor(), orthant.factor_slopes);
  Matrix in_sigma(n, n);
  for (size_t u = 0; u < d; ++u) {
    const auto [cu, mu] = differences[u];
    for (size_t v = 0; v < d; ++v) {
      const auto [cv, mv] = differences[v];
      const double w = in_omega(u, v);
      in_sigma(cu, cv) += w;
      in_sigma(cu, mv) -= w;
      in_sigma(mu, cv) -= w;
      in_sigma(mu, mv) += w;
    }
  }
  // The whole square is walked, not a triangle: an off-diagonal covariance stands at (x, y) and at
  // (y, x), and the weights of both belong to the same parameters.
  for (size_t x = 0; x < n; ++x) {
    for (size_t y = 0; y < n; ++y) {
      const double w = in_sigma(x, y);
      if (w == 0) continue;
      const size_t a = alternative[x];
      const size_t b = alternative[y];
      if (period[x] == period[y]) {
        within.AddSlopes(theta, a, b, w, parameter_slopes);
      } else if (autocorrelated) {
        const size_t k = lag(x, y);
        const size_t at = blocks.autocorrelations + later(x, y);
        const double rho = theta[at];
        within.AddSlopes(theta, a, b, w * std::pow(rho, k), parameter_slopes);
        // The slope of rho^k is k rho^(k - 1): for rho = 0.5 and k = 3 it is 0.75. The situations
        // differ here, so k is at least 1 and k - 1 can't wrap.
        parameter_slopes[at] +=
            w * static_cast<double>(k) * std::pow(rho, k - 1) * within.At(theta, a, b);
      }
      if (with_effects) effects.AddSlopes(theta, a, b, w, parameter_slopes);
    }
  }
  return orthant.log_probability;
}

double ProbitSituations::LogProbability(SituationPoint& point) const {
  const size_t n = point.rows.size();
  Vector utility_slopes(n);
  Vector parameter_slopes(point.parameters.size());
  double log_likelihood = 0;
  // A situation whose probability the simulation takes for nothing stays in the sample, at the
  // floor; the sequence of an individual's choices has none.
  const auto add = [&](std::span<const size_t> chosen, double amount, bool floored) {
    // LogProbabilityOf adds to the slopes, so what the previous term left must be cleared first.
    std::ranges::fill(utility_slopes, 0.0);
    std::ranges::fill(parameter_slopes, 0.0);
    const double log_p = LogProbabilityOf(point, chosen, utility_slopes, parameter_slopes);
    // At the floor the term is a constant, about -69.08 times its amount, so it adds nothing to
    // the gradient or the Hessian. The negated comparison sends NaN to the floor as well.
    if (floored && !(log_p > std::log(kSmallestProbability))) {
      log_likelihood += amount * std::log(kSmallestProbability);
      return;
    }
    log_likelihood += amount * log_p;
    AddScaled(point.gradient, amount, utility_slopes);
    AddScaled(point.parameter_gradient, amount, parameter_slopes);
    // The outer product of the slopes stands in for the second derivatives, which the simulator
    // does not give.
    SubtractOuterProduct(point, utility_slopes, parameter_slopes, amount);
  };
  std::vector<ObservedTerm> terms;
  // The number of situations decides, not the panel: an individual with a single situation on a
  // panel also comes here, with observed amounts and the floor.
  if (point.situations.size() == 1) {
    ObservedTerms(data_, point.rows, terms);
    for (const ObservedTerm& term : terms) add(std::span(&term.row, 1), term.amount, true);
  } else {
    // The sequence of an individual's choices.
    std::vector<size_t> chosen;
    for (size_t s = point.situations.begin; s < point.situations.end; ++s) {
      ObservedTerms(data_, data_.layout.situations[s], terms);
      // The row of a term counts from its situation and is moved to count from the point. front()
      // needs at least one observed term in the situation.
      chosen.push_back(data_.layout.situations[s].begin - point.rows.begin + terms.front().row);
    }
    add(chosen, 1, false);
  }
  return log_likelihood;
}

void ProbitSituations::Probabilities(const SituationPoint& point,
                                     std::span<double> probabilities) const {
  for (size_t s = point.situations.begin; s < point.situations.end; ++s) {
    const Block rows = data_.layout.situations[s];
    const size_t at = rows.begin - point.rows.begin;
    // A point for the situation alone, even where the caller's point holds several. It carries no
    // gradient or Hessian, which the call below does not touch when the slope spans are empty.
    const SituationPoint own{.situation = s,
                             .rows = rows,
                             .situations = {s, s + 1},
                             .utility = point.utility.subspan(at, rows.size()),
                             .parameters = point.parameters};
    // The simulation leaves their sum off 1 by its error: they are shares of it.
    double sum = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
      sum += probabilities[at + i] = std::exp(LogProbabilityOf(own, std::span(&i, 1), {}, {}));
    }
    for (size_t i = 0; i < rows.size(); ++i) probabilities[at + i] /= sum;
  }
}

}  // namespace rorode
