/*
 * Finds the log likelihood and the mean of one count, given the value v of its heterogeneity,
 * under a second equation and a limit on what is observed. The constructor turns the model's
 * indexes into the count's distribution and the split index, and the rest only reads them.
 * LogProbability and UnlimitedMean apply the second equation, Between and LogAtLeast sum these
 * probabilities over ranges, and LogLikelihood and Mean put the limit on top. Derivatives travel
 * along in the dual numbers. The model and the observation are held by reference and have to
 * outlive the object.
 */
#include "likelihoods/counts/observed_count.h"

#include <limits>

namespace rorode {

using enum CountLimit;

template <DualNumber D>
ObservedCount<D>::ObservedCount(const CountModel& model, const CountIndexes<D>& indexes,
                                const CountCase& observed, double v)
    : model_(model),
      observed_(observed),
      counts_{model.law, indexes[BlockRole::Index], indexes[BlockRole::Dispersion],
              indexes[BlockRole::DispersionIndex], indexes[BlockRole::Power]},
      marginal_split_(indexes[BlockRole::SecondIndex]) {
  // The exposure goes in first, so that a split made from the count's index below includes it.
  counts_.index.value += observed.log_exposure;
  // With no z of its own, the second equation's index is a multiple of the count's index, taken
  // before v is added to the latter.
  if (model.second != SecondEquation::None && model.z.empty()) marginal_split_ *= counts_.index;
  split_ = marginal_split_;
  if (model.correlated) {
    const D& t = indexes[BlockRole::Correlation];
    // t is rho / sqrt(1 - rho^2), so this equals (split + rho v) / sqrt(1 - rho^2) and any t gives
    // a valid correlation. With t = 0.75, rho is 0.6, and a split of 0.4 at v = 1 becomes 0.4 *
    // 1.25 + 0.75 = 1.25, the same as (0.4 + 0.6) / 0.8.
    split_ = split_ * Sqrt(1 + Square(t)) + t * v;
  }
  if (model.reversed_split) split_ = -split_;
  if (v != 0) counts_.index += indexes[BlockRole::Heterogeneity] * v;
  // Scales lambda by the probability of being reported: 4 at a probability of 0.25 becomes 1. It
  // needs the final split_, so it stays last.
  if (model.second == SecondEquation::Underreporting) counts_.index += LogCdf(model.link, split_);
}

template <DualNumber D>
D ObservedCount<D>::LogLikelihood() const {
  const double y = observed_.y;
  const double limit = observed_.limit;
  switch (model_.IsCensored(observed_) ? model_.limit_kind : None) {
    case CensoredAbove:
      // A count censored from above is known only to be at the limit or over it; one censored from
      // below is at the limit or under it.
      return LogAtLeast(limit);
    case CensoredBelow:
      return Between(0, limit).log_probability;
    case CensoredByIndicator:
      return observed_.indicator > 0 ? LogAtLeast(y) : Between(0, y).log_probability;
    default:
      break;
  }
  const D own = LogProbability(y);
  // Truncation divides by the probability of being seen at all. With a limit of 5, truncation
  // above leaves 0 to 4 and truncation below leaves 6 and up.
  if (model_.limit_kind == TruncatedAbove) return own - Between(0, limit - 1).log_probability;
  if (model_.limit_kind == TruncatedBelow) return own - LogAtLeast(limit + 1);
  return own;
}

template <DualNumber D>
D ObservedCount<D>::Mean() const {
  if (model_.limit_kind == None || model_.limit_kind == CensoredByIndicator) return UnlimitedMean();
  const double limit = observed_.limit;
  const bool above = model_.limit_kind == CensoredAbove || model_.limit_kind == TruncatedAbove;
  // Counts strictly under the limit when it lies above, but the limit itself included when it lies
  // below, to match the ranges in LogLikelihood.
  const Range low = Between(0, above ? limit - 1 : limit);
  const D share = Exp(low.log_probability);
  switch (model_.limit_kind) {
    case CensoredAbove:
      return share * low.mean + Exp(LogAtLeast(limit)) * limit;
    case CensoredBelow:
      // The mean of max(y, limit): counts up to the limit are lifted to it. With a limit of 2, a
      // share of 0.6 whose mean is 1 and an unlimited mean of 1.8, it is 1.8 + 0.6 * (2 - 1) =
      // 2.4.
      return UnlimitedMean() + share * (limit - low.mean);
    case TruncatedAbove:
      return low.mean;
    default:
      return (UnlimitedMean() - share * low.mean) * Exp(-LogAtLeast(limit + 1));
  }
}

template <DualNumber D>
D ObservedCount<D>::LogProbability(double y) const {
  const LinkCdf link = model_.link;
  const bool chosen = observed_.indicator > 0.5;
  switch (model_.second) {
    case SecondEquation::ZeroInflation:
      return WithExtraZeros(y, counts_.LogProbability(y), link, split_);
    case SecondEquation::Hurdle:
      if (y == 0) return LogComplement(link, split_);
      // A positive count follows the law cut off at zero. Expm1 keeps the digits of 1 - P(0) when
      // P(0) is close to 1.
      return LogCdf(link, split_) + counts_.LogProbability(y) -
             Log(-Expm1(counts_.LogProbability(0)));
    case SecondEquation::Selection:
      // The count of an observation that was not selected is unseen, so only the indicator counts.
      if (!chosen) return LogComplement(link, split_);
      [[fallthrough]];
    case SecondEquation::Treatment:
      return LogBernoulli(link, chosen, split_) + counts_.LogProbability(y);
    case SecondEquation::IncidentalTruncation: {
      const D counted = LogCdf(link, split_) + counts_.LogProbability(y);
      // Without the indicator a y may come from either branch: with F = 0.8 and p = 0.25 its
      // probability is 0.2 + 0.8 * 0.25 = 0.4.
      return chosen ? counted : LogSumExp(LogComplement(link, split_), counted);
    }
    default:
      return counts_.LogProbability(y);
  }
}

template <DualNumber D>
D ObservedCount<D>::UnlimitedMean() const {
  const LinkCdf link = model_.link;
  const D mean = counts_.Mean();
  switch (model_.second) {
    case SecondEquation::ZeroInflation:
      return Complement(link, split_) * mean;
    case SecondEquation::Hurdle:
      return Cdf(link, split_) * mean / -Expm1(counts_.LogProbability(0));
    case SecondEquation::Selection:
    case SecondEquation::Treatment: {
      // The weight of v once the indicator is known.
      const bool chosen = observed_.indicator > 0.5;
      // Dividing by the indicator's probability before v is known makes the expectation over v the
      // mean given the indicator.
      return mean *
             Exp(LogBernoulli(link, chosen, split_) - LogBernoulli(link, chosen, marginal_split_));
    }
    case SecondEquation::IncidentalTruncation:
      return Cdf(link, split_) * mean;
    default:
      return mean;
  }
}

// The terms are summed relative to the largest so far, and only for as long as they matter.
template <DualNumber D>
auto ObservedCount<D>::Between(double first, double last) const -> Range {
  constexpr double kNegligible = -40;
  const double centre = std::exp(counts_.index.value);
  double largest = std::numeric_limits<double>::lowest();
  D mass;
  D moment;
  for (double step = 0; step <= last - first; ++step) {
    const double k = first + step;
    const D log_p = LogProbability(k);
    // A sum that needs too many terms gives NaN rather than a silently shortened result.
    if (step > kMostCountTerms || std::isnan(log_p.value)) return {std::nan(""), std::nan("")};
    if (log_p.value > largest) {
      // Puts the sums so far on the scale of the new largest term. When it rises from -5 to -3 in
      // logs, they shrink by e^-2.
      const double shrink = std::exp(largest - log_p.value);
      mass = mass * shrink;
      moment = moment * shrink;
      largest = log_p.value;
    } else if (k > centre && log_p.value < largest + kNegligible) {
      // Only beyond the centre, since small terms before it may still lead up to the bulk of the
      // distribution.
      break;
    }
    const D p = Exp(log_p - largest);
    mass += p;
    moment += p * k;
  }
  // The scale is added back to the log and cancels in the mean.
  return {Log(mass) + largest, moment / mass};
}

// A tail that is too small to be found as a complement falls off fast enough to be summed.
template <DualNumber D>
D ObservedCount<D>::LogAtLeast(double y) const {
  constexpr double kSmallestComplement = 1e-6;
  constexpr double kLongestTail = 2000;
  if (y <= 0) return 0;
  const D below = y == 1 ? LogProbability(0) : Between(0, y - 1).log_probability;
  // So close to 1, one minus the probability below would be mostly rounding error.
  if (below.value > -kSmallestComplement) return Between(y, y + kLongestTail).log_probability;
  return Log(-Expm1(below));
}

// The member templates are defined in this source, so a further number type needs its own line
// here and in the header.
template class ObservedCount<CountNumber<1>>;
template class ObservedCount<CountNumber<2>>;

}  // namespace rorode
