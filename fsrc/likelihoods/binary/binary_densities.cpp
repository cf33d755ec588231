#include "likelihoods/binary/binary_densities.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "criteria/dual.h"
#include "numerics/lanes.h"
#include "numerics/quadrature.h"

namespace rorode {
namespace {

constexpr LinkCdf kNormal = LinkCdf::Normal;

std::vector<LinearIndex> TwoIndexes(SeriesList x, SeriesList z, bool with_correlation) {
  std::vector<LinearIndex> indexes{std::move(x), std::move(z)};
  if (with_correlation) indexes.push_back(LinearIndex::Scalar());
  return indexes;
}

// The index of the marginal probability: the latent variance is 1 / (1 - rho).
template <class T>
T MarginalIndex(T xb, T rho) {
  return xb * Sqrt(1 - rho);
}

// P(y = 1) averaged over the effect, E[F(x'b + s z)] with s^2 = rho / (1 - rho): F(x'b sqrt(1 -
// rho)) for the probit, whose sum of two normals is normal, and by Hermite's rule for the other
// links, for which that index is not the mean.
template <class T>
T MarginalProbability(LinkCdf link, T xb, T rho) {
  if (link == kNormal || !(rho.value > 0)) return Cdf(link, MarginalIndex(xb, rho));
  static const QuadratureRule rule = NormalExpectationRule(48);
  const T spread = Sqrt(rho / (1 - rho));
  T sum(0.0);
  for (size_t p = 0; p < rule.size(); ++p)
    sum += Cdf(link, xb + spread * rule.nodes[p]) * rule.weights[p];
  return sum;
}

}  // namespace

// The links of a block form take whole blocks, outcomes and shares alike, and a single observation,
// as a mixture over an effect takes them, as in a block.
void BinaryDensity::LogDensities(IndexBatch& batch, std::span<double> values,
                                 bool wants_second) const {
  if (!HasBlockForm(link_)) return Density::LogDensities(batch, values, wants_second);
  const Block rows = batch.observations();
  const VectorView y = y_.values().subspan(rows.begin, rows.size());
  LogBernoulli(link_, y, batch.indexes().row(0), values, batch.first().row(0), batch.second(0, 0));
}

// The rows of a unit of a mixture at one point of the effect, which the index holds, as a block.
double BinaryDensity::TotalLogDensity(IndexBatch& batch, double effect, bool wants_second,
                                      double start) const {
  if (!HasBlockForm(link_)) return Density::TotalLogDensity(batch, effect, wants_second, start);
  Vector values(batch.size());
  LogDensities(batch, values, wants_second);
  double total = start;
  for (const double value : values) total += value;
  return total;
}

double BinaryDensity::LogDensity(DensityPoint& at) const {
  const double y = y_[at.observation()];
  const double t = at.index();
  const Derivatives d =
      HasBlockForm(link_) ? LogBernoulliAsInBlocks(link_, y, t) : LogBernoulli(link_, y, t);
  at.first() = d.first;
  at.second() = d.second;
  return d.value;
}

double BinaryDensity::Mean(DensityPoint& at) const {
  if (!HasBlockForm(link_)) return Differentiate<1>(at, [&](auto xb) { return Cdf(link_, xb); });
  const Derivatives d = CdfAsInBlocks(link_, at.index());
  at.first() = d.first;
  at.second() = d.second;
  return d.value;
}

// F(x'b) of each row, as Mean gives it.
void BinaryDensity::Means(IndexBatch& batch, std::span<double> values) const {
  const VectorView index = batch.indexes().row(0);
  if (HasBlockForm(link_)) {
    std::vector<double> density(values.size());
    return Cdf(link_, index, values, density);
  }
  for (size_t i = 0; i < values.size(); ++i) values[i] = Cdf(link_, index[i]).value;
}

// The same with f and f' in the places of the derivatives.
void BinaryDensity::MeansWithDerivatives(IndexBatch& batch, std::span<double> values,
                                         bool wants_second) const {
  if (!HasBlockForm(link_)) return Density::MeansWithDerivatives(batch, values, wants_second);
  const VectorView index = batch.indexes().row(0);
  const std::span<double> density = batch.first().row(0);
  const std::span<double> slope = batch.second(0, 0);
  Cdf(link_, index, values, density);
  for (size_t i = 0; i < values.size(); ++i) {
    slope[i] = CdfSlope(link_, index[i], values[i], density[i]);
  }
}

namespace {

// The places of a function's derivatives in x'b and in z'g, one element for each row.
struct TwoIndexDerivatives {
  std::span<double> first_b, first_g, second_bb, second_gb, second_gg;

  static TwoIndexDerivatives Of(IndexBatch& batch) {
    return {batch.first().row(0), batch.first().row(1), batch.second(0, 0), batch.second(1, 0),
            batch.second(1, 1)};
  }
};

// g(t) of each row at t = x'b / exp(z'g), into `values`, with its derivatives in x'b and z'g, from
// those in t that of_index(t, g, g', g'') gives, whole blocks at once. Beyond its bound z'g is
// held, and t no longer depends on it.
template <class OfIndex>
void AtHeteroscedasticIndex(VectorView xb, VectorView zg, std::span<double> values,
                            const TwoIndexDerivatives& d, bool wants_second,
                            const OfIndex& of_index) {
  const size_t n = xb.size();
  std::vector<double> scale(n), index(n);
  for (size_t i = 0; i < n; ++i) scale[i] = -std::clamp(zg[i], -kLargestLogScale, kLargestLogScale);
  ExpOfEach(scale, scale);
  for (size_t i = 0; i < n; ++i) index[i] = xb[i] * scale[i];
  // The derivatives in t, in the places of those in x'b until they are replaced.
  of_index(std::span<const double>(index), values, d.first_b, d.second_bb);
  for (size_t i = 0; i < n; ++i) {
    const bool held = std::abs(zg[i]) > kLargestLogScale;
    const double s = scale[i];
    const double t = index[i];
    const double slope = d.first_b[i];
    const double curvature = d.second_bb[i];
    // dt/dz'g is -t, d2t/dx'b dz'g is -s and d2t/dz'g2 is t.
    const double t_in_g = held ? 0.0 : -t;
    d.first_b[i] = slope * s;
    d.first_g[i] = slope * t_in_g;
    if (!wants_second) continue;
    d.second_bb[i] = curvature * s * s;
    d.second_gb[i] = curvature * s * t_in_g - (held ? 0.0 : slope * s);
    d.second_gg[i] = curvature * t_in_g * t_in_g + (held ? 0.0 : slope * t);
  }
}

// The same at one point, to the last bit as in a block.
template <class OfIndex>
double AtHeteroscedasticIndex(DensityPoint& at, const OfIndex& of_index) {
  const double xb = at.index(0);
  const double zg = at.index(1);
  double value = 0;
  std::array<double, 5> places{};
  const auto place = [&](size_t k) { return std::span<double>(&places[k], 1); };
  AtHeteroscedasticIndex({&xb, 1}, {&zg, 1}, {&value, 1},
                         {place(0), place(1), place(2), place(3), place(4)}, true, of_index);
  at.first(0) = places[0];
  at.first(1) = places[1];
  at.second(0, 0) = places[2];
  at.second(1, 0) = places[3];
  at.second(1, 1) = places[4];
  return value;
}

}  // namespace

// The links of a block form take whole blocks, and a single observation as in a block; the others
// go by the numbers that carry their derivatives.
double HeteroscedasticBinaryDensity::LogDensity(DensityPoint& at) const {
  const double y = y_[at.observation()];
  if (HasBlockForm(link_)) {
    return AtHeteroscedasticIndex(at, [&](auto t, auto value, auto slope, auto curvature) {
      LogBernoulli(link_, {&y, 1}, t, value, slope, curvature);
    });
  }
  return Differentiate<2>(
      at, [&](auto xb, auto zg) { return LogBernoulli(link_, y, HeteroscedasticIndex(xb, zg)); });
}

void HeteroscedasticBinaryDensity::LogDensities(IndexBatch& batch, std::span<double> values,
                                                bool wants_second) const {
  if (!HasBlockForm(link_)) return Density::LogDensities(batch, values, wants_second);
  const Block rows = batch.observations();
  const VectorView y = y_.values().subspan(rows.begin, rows.size());
  AtHeteroscedasticIndex(batch.indexes().row(0), batch.indexes().row(1), values,
                         TwoIndexDerivatives::Of(batch), wants_second,
                         [&](auto t, auto value, auto slope, auto curvature) {
                           LogBernoulli(link_, y, t, value, slope, curvature);
                         });
}

namespace {

// F(t) of a link of a block form, with f(t) and f'(t).
void CdfWithSlope(LinkCdf link, std::span<const double> t, std::span<double> value,
                  std::span<double> density, std::span<double> slope) {
  Cdf(link, t, value, density);
  for (size_t i = 0; i < t.size(); ++i) slope[i] = CdfSlope(link, t[i], value[i], density[i]);
}

}  // namespace

double HeteroscedasticBinaryDensity::Mean(DensityPoint& at) const {
  if (HasBlockForm(link_)) {
    return AtHeteroscedasticIndex(at, [&](auto t, auto value, auto density, auto slope) {
      CdfWithSlope(link_, t, value, density, slope);
    });
  }
  return Differentiate<2>(
      at, [&](auto xb, auto zg) { return Cdf(link_, HeteroscedasticIndex(xb, zg)); });
}

void HeteroscedasticBinaryDensity::MeansWithDerivatives(IndexBatch& batch, std::span<double> values,
                                                        bool wants_second) const {
  if (!HasBlockForm(link_)) return Density::MeansWithDerivatives(batch, values, wants_second);
  AtHeteroscedasticIndex(batch.indexes().row(0), batch.indexes().row(1), values,
                         TwoIndexDerivatives::Of(batch), wants_second,
                         [&](auto t, auto value, auto density, auto slope) {
                           CdfWithSlope(link_, t, value, density, slope);
                         });
}

void HeteroscedasticBinaryDensity::Means(IndexBatch& batch, std::span<double> values) const {
  MeansWithDerivatives(batch, values, false);
}

double RandomEffectsBinaryDensity::LogDensity(DensityPoint& at) const {
  return Differentiate<2>(at, [&](auto xb, auto rho) {
    const double y = y_[at.observation()];
    if (link_ == kNormal) return LogBernoulli(link_, y, MarginalIndex(xb, rho));
    const auto p = MarginalProbability(link_, xb, rho);
    return y * Log(p) + (1 - y) * Log(1 - p);
  });
}

double RandomEffectsBinaryDensity::Mean(DensityPoint& at) const {
  return Differentiate<2>(at,
                          [&](auto xb, auto rho) { return MarginalProbability(link_, xb, rho); });
}

PartialObservabilityDensity::PartialObservabilityDensity(Series y, SeriesList x, SeriesList z,
                                                         Errors errors, Probabilities probabilities)
    : Density(TwoIndexes(std::move(x), std::move(z), errors != Errors::Independent)),
      y_(std::move(y)),
      errors_(errors),
      probabilities_(probabilities) {}

void PartialObservabilityDensity::Check(VectorView b) const {
  if (errors_ == Errors::Correlated) RequireCorrelation(b.back());
}

// A zero means that the first index fails, or that it passes and the second fails. Summing these
// keeps the digits that 1 - P would lose.
double PartialObservabilityDensity::LogDensity(DensityPoint& at) const {
  const bool one = y_[at.observation()] > 0.5;
  // ln P of the outcome seen, within the logarithms of the bounds of P(y = 1) or of 1 - P(y = 1).
  const auto bounded = [&](auto log_p) {
    if (probabilities_ == Probabilities::Exact) return log_p;
    const double least = one ? kLeastProbability : 1 - kMostProbability;
    const double most = one ? kMostProbability : 1 - kLeastProbability;
    return Clamp(log_p, std::log(least), std::log(most));
  };
  if (errors_ == Errors::Independent) {
    return Differentiate<2>(at, [&](auto xb, auto zg) {
      if (one) return bounded(LogCdf(kNormal, xb) + LogCdf(kNormal, zg));
      return bounded(LogSumExp(LogCdf(kNormal, -xb), LogCdf(kNormal, xb) + LogCdf(kNormal, -zg)));
    });
  }
  const bool unbounded = errors_ == Errors::CorrelatedUnbounded;
  return Differentiate<3>(at, [&](auto xb, auto zg, auto t) {
    auto rho = unbounded ? Tanh(t / 2) : t;
    if (probabilities_ == Probabilities::Bounded)
      rho = Clamp(rho, -kMostCorrelation, kMostCorrelation);
    if (one) return bounded(Log(BivariateNormalCdf(xb, zg, rho)));
    return bounded(Log(Cdf(kNormal, -xb) + BivariateNormalCdf(xb, -zg, -rho)));
  });
}

double EndogenousProbitDensity::LogDensity(DensityPoint& at) const {
  const size_t i = at.observation();
  return Differentiate<4>(at, [&](auto xb, auto zd, auto log_precision, auto t) {
    const auto u = Exp(log_precision) * w_[i] - zd;
    const auto rho = Tanh(t / 2);
    return LogBernoulli(kNormal, y_[i], (xb + rho * u) / Sqrt(1 - Square(rho))) +
           LogStandardNormalDensity(u) + log_precision;
  });
}

}  // namespace rorode
