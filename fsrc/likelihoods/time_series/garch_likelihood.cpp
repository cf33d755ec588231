/*
 * Computes a normal log-likelihood whose variance follows a recursion over the sample, together
 * with the scores, the path of variances and the information matrix. One private walk runs the
 * recursion and carries the derivatives of every lag by all the parameters along with its value.
 * The likelihood, the path and the information differ only in the visitor that they pass to this
 * walk. All offsets rely on one layout of b: the mean coefficients, the optional coefficient of
 * the variance, the constant, the p lag coefficients and then the q.
 */
#include "likelihoods/time_series/garch_likelihood.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "numerics/linear_algebra.h"
#include "numerics/probability/normal.h"

namespace rorode {

GarchLikelihood::GarchLikelihood(const EstimationSample& sample, GarchOrders orders)
    : Likelihood(Units::Observations(sample),
                 sample.x.size() + orders.in_mean + 1 + orders.p + orders.q),
      y_(sample.y()),
      x_(sample.x),
      orders_(orders) {}

// With the variance in the mean, h must already hold its final value and slopes, since both enter
// e.
void GarchLikelihood::SetDisturbance(size_t t, VectorView b, const Differentiated& h,
                                     Differentiated& e) const {
  const size_t k = x_.size();
  e.value = y_[t] - IndexOf(x_, b, t);
  // Callers reuse e from one observation to the next, so the old slopes have to be cleared.
  e.slopes.assign(b.size(), 0);
  for (size_t j = 0; j < k; ++j) e.slopes[j] = -x_[j][t];
  if (!orders_.in_mean) return;
  e.value -= b[k] * h.value;
  e.slopes[k] = -h.value;
  // The other half of the product rule: the term -b[k] h also moves through every parameter that
  // moves h.
  AddScaled(e.slopes, -b[k], h.slopes);
}

GarchLikelihood::Differentiated GarchLikelihood::Presample(VectorView b, GarchPath& path) const {
  constexpr double kLeastDecay = 0.01;
  const size_t a0 = mean_count();
  path.sum_of_deltas = Sum(b.subspan(a0 + 1, orders_.p));
  const double decay = 1 - path.sum_of_deltas;
  // The negated comparison refuses a NaN as well as a decay that is too small.
  if (!(decay >= kLeastDecay)) throw NotComputable{Obstacle::ScaleNotPositive};
  const double slack = decay - Sum(b.last(orders_.q));
  path.is_stationary = slack > 0;

  // With a constant of 0.2, deltas of 0.6 and alphas of 0.2 the slack is 0.2 and the equilibrium
  // 1. With alphas of 0.5 the slack is -0.1, so the decay of 0.4 divides instead and gives 0.5.
  const double divisor = path.is_stationary ? slack : decay;
  Differentiated equilibrium{b[a0] / divisor, Vector(b.size())};
  equilibrium.slopes[a0] = 1 / divisor;
  // The derivative of a0 / (1 - s) by a coefficient in s is a0 / (1 - s)^2. The alphas keep slopes
  // of zero when they are not in the divisor.
  std::fill_n(equilibrium.slopes.begin() + a0 + 1, orders_.p + (path.is_stationary ? orders_.q : 0),
              equilibrium.value / divisor);
  path.equilibrium_variance = equilibrium.value;

  const auto n = static_cast<double>(y_.size());
  Differentiated mean_square{0, Vector(b.size())};
  Differentiated e;
  for (size_t t = 0; t < y_.size(); ++t) {
    SetDisturbance(t, b, equilibrium, e);
    mean_square.value += e.value * e.value / n;
    AddScaled(mean_square.slopes, 2 * e.value / n, e.slopes);
  }
  path.presample_variance = mean_square.value;
  return mean_square;
}

template <class Visit>
GarchPath GarchLikelihood::Walk(VectorView b, Visit visit) const {
  GarchPath path;
  const size_t a0 = mean_count();
  // The lagged variances and then the lagged squares, as their coefficients stand in b.
  std::vector<Differentiated> lags(orders_.p + orders_.q, Presample(b, path));
  // Turns (h1, h2, h3) into (h3, h1, h2) and returns the first place, so that the caller
  // overwrites the oldest lag. The count must be at least 1.
  const auto newest = [&](size_t first, size_t count) -> Differentiated& {
    std::rotate(&lags[first], &lags[first + count - 1], &lags[first] + count);
    return lags[first];
  };
  Differentiated h;
  Differentiated e;
  for (size_t t = 0; t < y_.size(); ++t) {
    h.value = b[a0];
    h.slopes.assign(b.size(), 0);
    h.slopes[a0] = 1;
    for (size_t j = 0; j < lags.size(); ++j) {
      h.value += b[a0 + 1 + j] * lags[j].value;
      // The direct effect of the coefficient is the lag itself; the next line adds the effect
      // through the earlier recursion.
      h.slopes[a0 + 1 + j] += lags[j].value;
      AddScaled(h.slopes, b[a0 + 1 + j], lags[j].slopes);
    }
    // Must precede the visit, because the visitors divide by h.
    RequirePositiveScale(h.value);
    SetDisturbance(t, b, h, e);
    visit(t, e, h);
    path.disturbances.push_back(e.value);
    path.variances.push_back(h.value);

    // The lags move only after h and e are finished, as both were built from the old ones.
    if (orders_.p > 0) newest(0, orders_.p) = h;
    if (orders_.q == 0) continue;
    Differentiated& square = newest(orders_.p, orders_.q) = e;
    square.value *= e.value;
    Scale(square.slopes, 2 * e.value);
  }
  return path;
}

// The recursion cannot be cut into tiles, so it is run here and the tiles read its results.
TileFunction GarchLikelihood::At(VectorView b) const {
  // The returned function shares ownership of the scores and the path, which therefore outlive
  // this call.
  const auto scores = std::make_shared<Matrix>(y_.size(), b.size());
  const auto path = std::make_shared<GarchPath>(
      Walk(b, [&](size_t t, const Differentiated& e, const Differentiated& h) {
        // The log density has derivative -e/h by e and (e^2/h^2 - 1/h)/2 by h. With e = 2 and h =
        // 2 these are -1 and 0.25.
        const double ratio = e.value / h.value;
        AddScaled(scores->row(t), -ratio, e.slopes);
        AddScaled(scores->row(t), (ratio * ratio - 1 / h.value) / 2, h.slopes);
      }));
  return EachUnit([scores, path](Unit& unit) {
    std::ranges::copy(scores->row(unit.number), unit.score.begin());
    const double deviation = std::sqrt(path->variances[unit.number]);
    return LogStandardNormalDensity(path->disturbances[unit.number] / deviation) -
           std::log(deviation);
  });
}

GarchPath GarchLikelihood::PathAt(VectorView b) const {
  return Walk(b, [](size_t, const Differentiated&, const Differentiated&) {});
}

SymmetricMatrix GarchLikelihood::Information(VectorView b) const {
  SymmetricMatrix information(b.size());
  Walk(b, [&](size_t, const Differentiated& e, const Differentiated& h) {
    AddOuterProduct(information, 1 / h.value, e.slopes);
    AddOuterProduct(information, 0.5 / (h.value * h.value), h.slopes);
  });
  // The walk also gathers products between mean and variance parameters; the block diagonal form
  // drops them, as their expectation is zero here.
  if (orders_.in_mean) return information;
  return BlockDiagonal(SubMatrix(information, 0, mean_count()),
                       SubMatrix(information, mean_count(), b.size() - mean_count()));
}

}  // namespace rorode
