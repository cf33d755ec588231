/*
 * Computes the log densities of outcomes that are seen, or come from one of two regimes, according
 * to a probit. Each Density lists its linear indexes in its constructor, and the lambda given to
 * Differentiate must take them in the same order; Check finds scales and correlations by counting
 * from the end of that order. The event u < -v'g is handled by turning the signs of both the index
 * and rho, so that the joint densities need just the form index + u > 0. AttritionLikelihood
 * applies the chain rule itself.
 */
#include "likelihoods/selection/selection_densities.h"

#include <utility>

#include "likelihoods/limited/normal_terms.h"

namespace rorode {
namespace {

LinearIndex Scalar() { return LinearIndex::Scalar(); }

// sigma and rho from the parameters as the density takes them.
template <DualNumber D>
std::pair<D, D> SigmaAndRho(ErrorScale scale, const D& sigma, const D& rho) {
  if (scale == ErrorScale::AsGiven) return {sigma, rho};
  return {Exp(sigma), Tanh(rho / 2)};
}

void CheckSigmaAndRho(VectorView pair) {
  RequirePositiveScale(pair[0]);
  RequireCorrelation(pair[1]);
}

// The joint density of y and the event index + u > 0, where rho is the correlation of u with y.
template <DualNumber D>
D LogJointDensity(double y, Censoring censoring, const D& index, const D& mean, const D& sigma,
                  const D& rho) {
  // P(latent y <= 0, index + u > 0): the event is -u < index, and -u has correlation -rho with the
  // error of y.
  if (censoring == Censoring::AtZero && y <= 0) {
    return LogOfProbability(BivariateNormalCdf(-mean / sigma, index, -rho));
  }
  // The density of y times the chance of the event given y. Both -u and the residual have their
  // signs turned, which leaves rho as it is.
  return LogNormalDensity(y, mean, sigma) + LogConditionalCdf(index, (mean - y) / sigma, rho);
}

// P(lower < y < upper, index + u > 0). The difference is taken in the tail that is nearer.
template <DualNumber D>
D JointCellProbability(double lower, double upper, const D& index, const D& mean, const D& sigma,
                       const D& rho) {
  // Above the mean, both values of `below` would be close to P(index + u > 0) and their difference
  // would lose its digits: at 8 and 9 standard deviations the normal upper tails are about 6e-16
  // and 1e-19. An infinite limit needs a single term.
  if (lower > mean.value || std::isinf(upper)) {
    const auto above = [&](double c) { return BivariateNormalCdf((mean - c) / sigma, index, rho); };
    return std::isinf(upper) ? above(lower) : above(lower) - above(upper);
  }
  const auto below = [&](double c) { return BivariateNormalCdf((c - mean) / sigma, index, -rho); };
  return std::isinf(lower) ? below(upper) : below(upper) - below(lower);
}

}  // namespace

// The base is built before rule_ takes over `rule`, so rule.v can still be read here.
SelectionDensity::SelectionDensity(ProbitRule rule, Series y, SeriesList x, SeriesList h,
                                   Censoring censoring, ErrorScale scale)
    : Density({rule.v, std::move(x), std::move(h), Scalar(), Scalar()}),
      rule_(std::move(rule)),
      y_(std::move(y)),
      censoring_(censoring),
      scale_(scale) {}

void SelectionDensity::Check(VectorView b) const {
  if (scale_ == ErrorScale::AsGiven) CheckSigmaAndRho(b.last(2));
}

double SelectionDensity::LogDensity(DensityPoint& at) const {
  const size_t i = at.observation();
  // Brings z = 0 into the form of z = 1. An unseen y leaves just the probability of its z: under
  // ObservedWhen::Zero that is z = 1, so the sign is 1 and the term ln Phi(v'g).
  const double sign = CountsAsOne(rule_.observed, rule_.z[i]) ? 1 : -1;
  const double held = rule_.held_index.empty() ? 0 : rule_.held_index[i];
  if (!IsObserved(rule_.observed, rule_.z[i])) {
    return Differentiate<1>(at, [&](auto vg) { return LogNormalCdf(sign * (vg + held)); });
  }
  return Differentiate<5>(at, [&](auto vg, auto xb, auto hd, auto given_sigma, auto given_rho) {
    const auto [sigma, rho] = SigmaAndRho(scale_, given_sigma, given_rho);
    return LogJointDensity(y_[i], censoring_, sign * (vg + held), xb, ScaledSigma(sigma, hd),
                           sign * rho);
  });
}

double SelectionDensity::Mean(DensityPoint& at) const {
  const size_t i = at.observation();
  const double held = rule_.held_index.empty() ? 0 : rule_.held_index[i];
  const ObservedWhen observed = rule_.observed;
  // The sign comes from the rule, not from z: where y is seen with z = 0, the mean is x'b - rho
  // sigma lambda(-v'g).
  const double sign = observed == ObservedWhen::Zero ? -1 : 1;
  return Differentiate<5>(at, [&](auto vg, auto xb, auto hd, auto given_sigma, auto given_rho) {
    using D = decltype(xb);
    if (observed == ObservedWhen::Always) return xb;
    const auto [sigma, rho] = SigmaAndRho(scale_, given_sigma, given_rho);
    return SelectedMean<D>(xb, sign * rho * ScaledSigma(sigma, hd), sign * (vg + held));
  });
}

// The means stand with regime 1 first, but the pairs of sigma and rho with regime 0 first. The
// lambda in LogDensity has to keep to this.
TwoRegimeDensity::TwoRegimeDensity(Series z, SeriesList v, Series y, SeriesList x1, SeriesList x0,
                                   Censoring censoring)
    : Density({std::move(v), std::move(x1), std::move(x0), Scalar(), Scalar(), Scalar(), Scalar()}),
      z_(std::move(z)),
      y_(std::move(y)),
      censoring_(censoring) {}

void TwoRegimeDensity::Check(VectorView b) const {
  // Just the first two of these four are read, sigma0 and rho0; the next call takes sigma1 and
  // rho1.
  CheckSigmaAndRho(b.last(4));
  CheckSigmaAndRho(b.last(2));
}

double TwoRegimeDensity::LogDensity(DensityPoint& at) const {
  const double y = y_[at.observation()];
  const bool one = CountsAsOne(ObservedWhen::Always, z_[at.observation()]);
  return Differentiate<7>(at, [&](auto vg, auto m1, auto m0, auto s0, auto r0, auto s1, auto r1) {
    return one ? LogJointDensity(y, censoring_, vg, m1, s1, r1)
               : LogJointDensity(y, censoring_, -vg, m0, s0, -r0);
  });
}

TwoPartDensity::TwoPartDensity(Series d, SeriesList v, Series y, SeriesList x, LinkCdf link,
                               bool correlated)
    : Density(correlated ? std::vector<LinearIndex>{std::move(v), std::move(x), Scalar(), Scalar()}
                         : std::vector<LinearIndex>{std::move(v), std::move(x), Scalar()}),
      d_(std::move(d)),
      y_(std::move(y)),
      link_(link),
      correlated_(correlated) {}

void TwoPartDensity::Check(VectorView b) const {
  // sigma is last, or last but one where t follows it. t needs no bound, since Tanh(t / 2) stays
  // within -1 and 1.
  RequirePositiveScale(b[b.size() - (correlated_ ? 2 : 1)]);
}

double TwoPartDensity::LogDensity(DensityPoint& at) const {
  const size_t i = at.observation();
  const bool one = d_[i] >= 0.5;
  if (!correlated_) {
    return Differentiate<3>(at, [&](auto vg, auto xb, auto sigma) {
      using D = decltype(xb);
      const D part = LogCdf(link_, one ? vg : -vg);
      return one ? part + LogNormalDensity(y_[i], xb, sigma) : part;
    });
  }
  return Differentiate<4>(at, [&](auto vg, auto xb, auto sigma, auto t) {
    using D = decltype(xb);
    if (!one) return D(LogNormalCdf(-vg));
    return LogJointDensity(y_[i], Censoring::None, vg, xb, sigma, Tanh(t / 2));
  });
}

GroupedSelectionDensity::GroupedSelectionDensity(LimitedOutcome cells, SeriesList x,
                                                 Series selected, SeriesList v)
    : Density({std::move(x), std::move(v), Scalar(), Scalar()}),
      cells_(std::move(cells)),
      selected_(std::move(selected)) {}

void GroupedSelectionDensity::Check(VectorView b) const { CheckSigmaAndRho(b.last(2)); }

double GroupedSelectionDensity::LogDensity(DensityPoint& at) const {
  const size_t i = at.observation();
  // Here x'b comes before v'g, unlike in the other densities of selection.
  return Differentiate<4>(at, [&](auto xb, auto vg, auto sigma, auto rho) {
    if (selected_[i] == 0) return LogNormalCdf(-vg);
    return LogOfProbability(
        JointCellProbability(cells_.lower[i], cells_.upper[i], vg, xb, sigma, rho));
  });
}

AttritionLikelihood::AttritionLikelihood(EstimationSample sample, Series stays, Series held_index)
    : Likelihood(Units::Observations(sample), sample.x.size() + 3),
      sample_(std::move(sample)),
      stays_(std::move(stays)),
      held_index_(std::move(held_index)) {}

TileFunction AttritionLikelihood::At(VectorView b) const {
  // Reads sigma and r12, the first two of the last three. ObservationTerm divides by sigma and
  // takes the root of 1 - r12^2, so the bounds must hold before it runs.
  CheckSigmaAndRho(b.last(3));
  RequireCorrelation(b.back());
  return EachUnit([this, b](Unit& unit) { return ObservationTerm(b, unit); });
}

double AttritionLikelihood::ObservationTerm(VectorView b, Unit& unit) const {
  enum Variable : size_t { kIndex, kFirstMean, kSecondMean, kSigma, kR12, kR23, kCount };
  using Number = Dual<kCount>;
  const size_t i = unit.number;
  const size_t k = sample_.x.size();
  const auto index = Number::Variable(held_index_[i], kIndex);
  const auto m1 = Number::Variable(IndexOf(sample_.x, b, i), kFirstMean);
  const auto m2 = Number::Variable(IndexOf(sample_.z, b, i), kSecondMean);
  const auto sigma = Number::Variable(b[k], kSigma);
  const auto r12 = Number::Variable(b[k + 1], kR12);
  const auto r23 = Number::Variable(b[k + 2], kR23);

  // Given the second period's error, the first tells nothing more of u.
  const double y1 = sample_.lhs[0][i];
  const double y2 = sample_.lhs[1][i];
  Number term = LogNormalDensity(y1, m1, sigma);
  if (IsObserved(ObservedWhen::One, stays_[i])) {
    // y2 given y1: with sigma = 2, r12 = 0.6 and y1 - m1 = 1, the mean is m2 + 0.6 and the
    // standard deviation 2 * 0.8 = 1.6.
    term += LogNormalDensity(y2, m2 + r12 * (y1 - m1), sigma * Sqrt(1 - Square(r12))) +
            LogConditionalCdf(index, (m2 - y2) / sigma, r23);
  } else {
    // y1 is linked with u only through the second period, so the correlations multiply: 0.6 and
    // 0.5 give 0.3.
    term += LogConditionalCdf(-index, (y1 - m1) / sigma, r12 * r23);
  }
  for (size_t j = 0; j < k; ++j) {
    // One b serves both periods, so its score adds their slopes; where the second is not seen, the
    // slope in m2 is 0.
    unit.score[j] =
        term.first[kFirstMean] * sample_.x[j][i] + term.first[kSecondMean] * sample_.z[j][i];
  }
  // With k = 2, sigma, r12 and r23 go to score[2], score[3] and score[4], their places in b.
  for (size_t m = kSigma; m < kCount; ++m) unit.score[k + m - kSigma] = term.first[m];
  // v'g is held as data, so its slope goes out apart from the score.
  unit.residual = term.first[kIndex];
  return term.value;
}

}  // namespace rorode
