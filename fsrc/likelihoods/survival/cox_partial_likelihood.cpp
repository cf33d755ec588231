/*
 * Computes minus the log of the Cox partial likelihood with its gradient and second derivatives,
 * and from the same risk sets the baseline hazard and the score residuals. The constructor sorts
 * the spells by stratum and exit time, joins near-equal exits into tie groups and cuts the groups
 * into blocks; the const methods then only read those tables. Evaluate takes Sweep, which
 * accumulates risk sums from the latest time down, or ByRiskSets, which rebuilds every risk set
 * when covariates vary with time. Either can also record the risk set of each tie group, and
 * Baseline and ScoreResiduals start from that record.
 */
#include "likelihoods/survival/cox_partial_likelihood.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>

#include "numerics/linear_algebra.h"
#include "numerics/parallel.h"

namespace rorode {
namespace {

// Since exp() of a double overflows a little above 709, a bound of 600 (about 4e260) leaves room
// for weights and for adding up many spells, and exp(-600) is still above zero.
constexpr double kLargestIndex = 600;

double BoundedExp(double index) {
  return std::exp(std::clamp(index, -kLargestIndex, kLargestIndex));
}

// Adds w (1, x, x x') to the sums of a risk set.
void AddToSums(double w, std::span<const double> x, double& s0, Vector& s1, SymmetricMatrix* s2) {
  // A negative w takes a spell out again, which is how Sweep drops those that had not yet entered.
  // Only the lower triangle of s2 is kept.
  s0 += w;
  for (size_t k = 0; k < x.size(); ++k) s1[k] += w * x[k];
  if (!s2) return;
  for (size_t k = 0; k < x.size(); ++k) {
    const double wx = w * x[k];
    std::span<double> row = s2->lower_row(k);
    for (size_t m = 0; m <= k; ++m) row[m] += wx * x[m];
  }
}

// F, G and H of one tie group: D ln S0 - sum w x'b over its exits, and its derivatives.
void AddTieGroup(double exits, double exit_index_sum, VectorView exit_sums, double s0,
                 VectorView s1, const SymmetricMatrix* s2, CriterionValue& value) {
  // All exits of a tie group share one risk sum (Breslow's treatment of ties). Two exits of weight
  // 1 with S0 = 4 and indexes adding to 0.5 give 2 ln 4 - 0.5 = 2.27. The caller must have made
  // sure that s0 is above zero, for the logarithm and the division.
  value.value += exits * std::log(s0) - exit_index_sum;
  const size_t n = s1.size();
  const double inverse = 1 / s0;
  // Up to 16 parameters the means stay on the stack, which spares an allocation for each tie
  // group.
  std::array<double, 16> small_means{};
  Vector large_means(n > small_means.size() ? n : 0);
  const std::span<double> means = n > small_means.size() ? std::span<double>(large_means)
                                                         : std::span<double>(small_means).first(n);
  for (size_t k = 0; k < n; ++k) {
    means[k] = s1[k] * inverse;
    value.gradient[k] += exits * means[k] - exit_sums[k];
  }
  if (!s2) return;
  const double scaled = exits * inverse;
  // Adds D (S2 / S0 - mean mean'), the exits times the covariance of the covariates within the
  // risk set. For one covariate that is 0 and 1 at equal risk this is D (0.5 - 0.25).
  for (size_t k = 0; k < n; ++k) {
    const std::span<double> row = value.curvature.lower_row(k);
    const VectorView sums = s2->lower_row(k);
    const double mean_k = exits * means[k];
    for (size_t m = 0; m <= k; ++m) row[m] += scaled * sums[m] - mean_k * means[m];
  }
}

}  // namespace

CoxPartialLikelihood::CoxPartialLikelihood(CoxSpells spells) : spells_(std::move(spells)) {
  const size_t n = spells_.size();
  const size_t k = spells_.x.size();
  // Centring at the weighted means makes exp(x'b) moderate near the estimates.
  means_.assign(k, 0);
  double total = 0, scale = 0;
  for (size_t i = 0; i < n; ++i) total += spells_.weight(i), scale += std::abs(spells_.exit[i]);
  for (size_t m = 0; m < k; ++m) {
    double sum = 0;
    for (size_t i = 0; i < n; ++i) sum += spells_.weight(i) * spells_.x[m][i];
    // With no positive total weight the means stay zero and the covariates are used uncentred.
    means_[m] = total > 0 ? sum / total : 0;
  }
  constexpr double kRounding = 1.4901161193847656e-08;  // the root of the machine epsilon
  // The tolerance grows with the mean absolute exit time but never falls below kRounding: a mean
  // of 100 gives about 1.5e-6, a mean of 0.2 gives 1.5e-8.
  tie_tolerance_ = kRounding * std::max(1.0, n > 0 ? scale / static_cast<double>(n) : 0.0);

  // One sort by stratum, then exit, with the exits first at a tie and the spells in their order
  // after that; none when the spells come in that order already.
  struct Key {
    double exit;
    uint64_t censored_and_spell;  // the censoring in the highest bit
    auto operator<=>(const Key&) const = default;
  };
  // The flag makes any censored spell sort after the exits at an equal time: at time 5, spell 2
  // that ended has key 2 and comes before censored spell 0 with key 2^63. Times that differ only
  // within the tolerance still sort by time, so a tie group may mix the two, and later loops test
  // each place for itself.
  constexpr uint64_t kCensored = uint64_t{1} << 63;
  std::vector<std::vector<Key>> by_stratum;
  for (size_t i = 0; i < n; ++i) {
    const size_t s = spells_.stratum[i];
    // Strata serve as indexes here, so the outer vector is as long as the highest stratum number;
    // numbers without spells leave empty entries that add nothing to the order.
    if (s >= by_stratum.size()) by_stratum.resize(s + 1);
    by_stratum[s].push_back({spells_.exit[i], (spells_.ended[i] ? 0 : kCensored) | i});
  }
  order_.reserve(n);
  std::vector<double> exits;
  exits.reserve(n);
  for (std::vector<Key>& keys : by_stratum) {
    if (!std::ranges::is_sorted(keys)) std::ranges::sort(keys);
    for (const Key& key : keys) {
      order_.push_back(key.censored_and_spell & ~kCensored);
      exits.push_back(key.exit);
    }
  }
  // A tie group runs on while each exit is within the tolerance of the one before it.
  std::vector<size_t> group_of(n);
  // Ties chain: with tolerance t, exits at 1, 1 + 0.8t and 1 + 1.6t form one group although its
  // ends are further apart than t. The group takes its first and smallest exit as its time, and
  // never crosses a stratum.
  for (size_t p = 0; p < n;) {
    const size_t stratum = spells_.stratum[order_[p]];
    TieGroup group{p, p, stratum, exits[p]};
    while (group.last + 1 < n && spells_.stratum[order_[group.last + 1]] == stratum &&
           exits[group.last + 1] <= exits[group.last] + tie_tolerance_) {
      ++group.last;
    }
    for (size_t q = p; q <= group.last; ++q) group_of[q] = groups_.size();
    groups_.push_back(group);
    p = group.last + 1;
  }

  // The covariates by rows, then in the sorted order: a row is a cache line or so.
  Matrix rows(n, k);
  for (size_t m = 0; m < k; ++m) {
    const Series& x = spells_.x[m];
    for (size_t i = 0; i < n; ++i) rows(i, m) = x[i] - means_[m];
  }
  sorted_x_ = Matrix(n, k);
  sorted_weights_.resize(n);
  sorted_ended_.resize(n);
  for (size_t p = 0; p < n; ++p) {
    const size_t i = order_[p];
    std::ranges::copy(rows.row(i), sorted_x_.row(p).begin());
    sorted_weights_[p] = spells_.weight(i);
    sorted_ended_[p] = spells_.ended[i];
  }

  if (!spells_.entry.empty()) {
    // Spell p leaves the risk set on the way down at the last group of its stratum whose time is
    // not above its entry, if that group is below its own.
    std::vector<std::vector<size_t>> leaving(groups_.size());
    // GroupsWithin adds half the tolerance to its upper bound, so half is taken off first and the
    // bound is the entry itself. With groups at 2, 4, 6 and 8, a spell that enters at 4 and exits
    // at 8 leaves at the group of time 4, and so is at risk at 6 and 8 only.
    for (size_t p = 0; p < n; ++p) {
      const size_t i = order_[p];
      const auto [first, last] =
          GroupsWithin(spells_.stratum[i], -std::numeric_limits<double>::infinity(),
                       spells_.entry[i] - tie_tolerance_ / 2);
      if (last > first && last - 1 < group_of[p]) leaving[last - 1].push_back(p);
    }
    // The places leaving at group g are leaving_[leaving_first_[g]] up to, but not including,
    // leaving_[leaving_first_[g + 1]], hence one more offset than groups. The offsets stay empty
    // without entry times, which Sweep takes as the sign that no spell leaves.
    leaving_first_.push_back(0);
    for (const std::vector<size_t>& places : leaving) {
      leaving_.insert(leaving_.end(), places.begin(), places.end());
      leaving_first_.push_back(leaving_.size());
    }
  }

  // Blocks of some thousands of spells, cut only between groups and strata.
  constexpr size_t kBlockSpells = 16384;
  // The cuts depend on the data alone and not on the number of threads. A tie group is never
  // split, so one larger than kBlockSpells becomes a block by itself.
  for (size_t g = 0; g < groups_.size();) {
    size_t last = g;
    while (last + 1 < groups_.size() && groups_[last + 1].stratum == groups_[g].stratum &&
           groups_[last + 1].last - groups_[g].first < kBlockSpells) {
      ++last;
    }
    blocks_.emplace_back(g, last + 1);
    g = last + 1;
  }
}

size_t CoxPartialLikelihood::distinct_exit_times() const {
  // Groups in which every spell is censored are not counted.
  return static_cast<size_t>(std::ranges::count_if(groups_, [&](const TieGroup& group) {
    for (size_t p = group.first; p <= group.last; ++p) {
      if (spells_.ended[order_[p]]) return true;
    }
    return false;
  }));
}

// Covers the fixed covariates only, and returns the indexes in the order of the spells, not in the
// sorted order.
Vector CoxPartialLikelihood::CentredIndexes(VectorView b) const {
  Vector indexes(spells_.size(), 0);
  for (size_t m = 0; m < spells_.x.size(); ++m) {
    const double bm = b[m];
    const double shift = bm * means_[m];
    const Series& x = spells_.x[m];
    for (size_t i = 0; i < indexes.size(); ++i) indexes[i] += bm * x[i] - shift;
  }
  return indexes;
}

void CoxPartialLikelihood::CovariatesOf(size_t j, size_t r, std::span<double> values) const {
  const size_t k = spells_.x.size();
  // The fixed covariates come first and centred, then the time-varying ones as they are given;
  // this is the order of the coefficients in b, and values needs room for both.
  for (size_t m = 0; m < k; ++m) values[m] = spells_.x[m][j] - means_[m];
  if (spells_.time_varying > 0) spells_.time_varying_values(j, r, values.subspan(k));
}

std::pair<size_t, size_t> CoxPartialLikelihood::GroupsWithin(size_t stratum, double after,
                                                             double until) const {
  // Gives the half-open range of groups with after < time <= until, the upper bound widened by
  // half the tolerance. The binary searches rely on groups_ being in order of stratum and then
  // time. A stratum without groups gives an empty range.
  const auto in_stratum = std::ranges::equal_range(groups_, stratum, {}, &TieGroup::stratum);
  const auto begin = in_stratum.begin();
  const auto end = in_stratum.end();
  const auto first =
      std::upper_bound(begin, end, after, [](double t, const TieGroup& g) { return t < g.time; });
  // Searching from first, not begin, keeps the range from running backwards when until is below
  // after.
  const auto last = std::upper_bound(first, end, until + tie_tolerance_ / 2,
                                     [](double t, const TieGroup& g) { return t < g.time; });
  return {static_cast<size_t>(first - groups_.begin()),
          static_cast<size_t>(last - groups_.begin())};
}

CriterionValue CoxPartialLikelihood::Evaluate(VectorView b, Curvature wanted) const {
  // Any curvature other than None gets the same exact second derivatives.
  const bool hessian = wanted != Curvature::None;
  CriterionValue value =
      spells_.time_varying > 0 ? ByRiskSets(b, hessian, nullptr) : Sweep(b, hessian, nullptr);
  return value;
}

CriterionValue CoxPartialLikelihood::Sweep(VectorView b, bool hessian,
                                           std::vector<RiskSet>* sets) const {
  const size_t k = spells_.x.size();
  const size_t n = spells_.size();
  if (sets) sets->assign(groups_.size(), {});
  // Each spell's index and weighted risk, in the sorted order.
  Vector eta(n), risk(n);
  // The risks are worked out once for both passes below, which visit each spell again.
  ParallelBlocks(n, [&](Block spells) {
    for (size_t p = spells.begin; p < spells.end; ++p) {
      eta[p] = Dot(sorted_x_.row(p), b.first(k));
      risk[p] = sorted_weights_[p] * BoundedExp(eta[p]);
    }
  });

  struct Sums {
    double s0 = 0;
    Vector s1;
    SymmetricMatrix s2;
  };
  const auto zero = [&] { return Sums{0, Vector(k, 0), SymmetricMatrix(hessian ? k : 0)}; };
  const auto add = [&](size_t p, double sign, Sums& sums) {
    AddToSums(sign * risk[p], sorted_x_.row(p), sums.s0, sums.s1, hessian ? &sums.s2 : nullptr);
  };
  const auto add_group = [&](size_t g, Sums& sums) {
    // Moving down to group g brings in the spells that end there and takes out those whose entry
    // is not below its time. A block's total can therefore be negative, as it may take out spells
    // that a block above brought in.
    for (size_t p = groups_[g].first; p <= groups_[g].last; ++p) add(p, 1, sums);
    if (leaving_first_.empty()) return;
    for (size_t q = leaving_first_[g]; q < leaving_first_[g + 1]; ++q) add(leaving_[q], -1, sums);
  };

  // What each block adds to the risk sets of the blocks below it.
  std::vector<Sums> totals(blocks_.size());
  // The first pass totals each block alone, so that the second can start every block without
  // waiting for its neighbours. With blocks 0, 1 and 2 in one stratum, block 0 starts from the
  // totals of 1 and 2, and block 2 from zero.
  ParallelFor(blocks_.size(), [&](size_t c) {
    Sums sums = zero();
    for (size_t g = blocks_[c].first; g < blocks_[c].second; ++g) add_group(g, sums);
    totals[c] = std::move(sums);
  });

  std::vector<CriterionValue> values(blocks_.size());
  ParallelFor(blocks_.size(), [&](size_t c) {
    // The sums of the blocks above this one in its stratum.
    Sums sums = zero();
    const size_t stratum = groups_[blocks_[c].first].stratum;
    for (size_t above = c + 1;
         above < blocks_.size() && groups_[blocks_[above].first].stratum == stratum; ++above) {
      sums.s0 += totals[above].s0;
      sums.s1 += totals[above].s1;
      if (hessian) {
        for (size_t e = 0; e < sums.s2.packed().size(); ++e) {
          sums.s2.packed()[e] += totals[above].s2.packed()[e];
        }
      }
    }
    CriterionValue value{0, Vector(k, 0), hessian ? SymmetricMatrix(k) : SymmetricMatrix()};
    Vector exit_sums(k);
    // Runs from the last group of the block to the first. The group must be added before its sums
    // are read, because its own spells are at risk at its time.
    for (size_t g = blocks_[c].second; g-- > blocks_[c].first;) {
      add_group(g, sums);
      double exits = 0, exit_index_sum = 0;
      std::ranges::fill(exit_sums, 0);
      for (size_t p = groups_[g].first; p <= groups_[g].last; ++p) {
        // A spell censored in the tie group counts in the risk set but not among the exits.
        if (!sorted_ended_[p]) continue;
        const double w = sorted_weights_[p];
        exits += w;
        exit_index_sum += w * eta[p];
        AddScaled(exit_sums, w, sorted_x_.row(p));
      }
      // Recorded for groups without exits too, so that sets stays parallel to groups_.
      if (sets) {
        RiskSet& set = (*sets)[g];
        set.sum = sums.s0;
        set.exits = exits;
        set.mean.resize(k);
        for (size_t m = 0; m < k; ++m) set.mean[m] = sums.s0 > 0 ? sums.s1[m] / sums.s0 : 0;
      }
      if (exits > 0 && sums.s0 > 0) {
        AddTieGroup(exits, exit_index_sum, exit_sums, sums.s0, sums.s1,
                    hessian ? &sums.s2 : nullptr, value);
      }
    }
    values[c] = std::move(value);
  });
  // Each block wrote only its own slot, so the parts are added here in block order without
  // locking.
  CriterionValue value{0, Vector(k, 0), hessian ? SymmetricMatrix(k) : SymmetricMatrix()};
  for (const CriterionValue& part : values) {
    value.value += part.value;
    value.gradient += part.gradient;
    if (!hessian) continue;
    for (size_t e = 0; e < value.curvature.packed().size(); ++e) {
      value.curvature.packed()[e] += part.curvature.packed()[e];
    }
  }
  return value;
}

CriterionValue CoxPartialLikelihood::ByRiskSets(VectorView b, bool hessian,
                                                std::vector<RiskSet>* sets) const {
  // Covariates that change with time change every member's risk from one group to the next, so no
  // sums carry over. The work grows with the number of groups times the size of their risk sets.
  const size_t n = parameter_count();
  CriterionValue value{0, Vector(n, 0), hessian ? SymmetricMatrix(n) : SymmetricMatrix()};
  if (sets) sets->assign(groups_.size(), {});
  Vector x(n), s1(n), exit_sums(n);
  SymmetricMatrix s2(hessian ? n : 0);
  std::vector<double> indexes;
  std::vector<size_t> members;
  for (size_t g = 0; g < groups_.size(); ++g) {
    const TieGroup& group = groups_[g];
    const size_t reference = ReferenceOf(group);
    // The risk set: the spells of the stratum that end at or after this time and have entered.
    size_t stratum_end = group.last + 1;
    // The order within a stratum is by exit, so all places from the group's first to the stratum's
    // end have exits not before this time; only the entry is left to test.
    while (stratum_end < order_.size() && spells_.stratum[order_[stratum_end]] == group.stratum) {
      ++stratum_end;
    }
    members.clear();
    indexes.clear();
    // Every index is clamped to at least this value, so it is a valid start for the maximum.
    double largest = -kLargestIndex;
    for (size_t p = group.first; p < stratum_end; ++p) {
      const size_t j = order_[p];
      if (!spells_.entry.empty() && spells_.entry[j] >= group.time) continue;
      CovariatesOf(j, reference, x);
      double index = 0;
      for (size_t m = 0; m < n; ++m) index += b[m] * x[m];
      // Keeps the place in the sorted order, not the spell, so that the next loop can tell members
      // of the tie group by comparing with group.last.
      members.push_back(p);
      indexes.push_back(std::clamp(index, -kLargestIndex, kLargestIndex));
      largest = std::max(largest, indexes.back());
    }
    // Shifting every index by the largest changes nothing but keeps exp() in range.
    double s0 = 0, exits = 0, exit_index_sum = 0;
    std::ranges::fill(s1, 0);
    std::ranges::fill(exit_sums, 0);
    if (hessian) std::ranges::fill(s2.packed(), 0);
    for (size_t q = 0; q < members.size(); ++q) {
      const size_t j = order_[members[q]];
      CovariatesOf(j, reference, x);
      const double w = spells_.weight(j);
      // The largest index contributes exp(0) = 1 times its weight, so the sum cannot overflow
      // through the exponentials.
      AddToSums(w * std::exp(indexes[q] - largest), x, s0, s1, hessian ? &s2 : nullptr);
      if (members[q] > group.last || !spells_.ended[j]) continue;
      exits += w;
      // The exits' indexes must be shifted as well: with exits of weight 2 and a largest index of
      // 3, D ln S0 and this sum both fall by 6 and the criterion is unchanged.
      exit_index_sum += w * (indexes[q] - largest);
      for (size_t m = 0; m < n; ++m) exit_sums[m] += w * x[m];
    }
    if (sets) {
      RiskSet& set = (*sets)[g];
      // The shift is undone, since the recorded sums must be comparable across groups that had
      // different largest indexes. The means are ratios and need no correction.
      set.sum = s0 * std::exp(largest);
      set.exits = exits;
      set.mean.resize(n);
      for (size_t m = 0; m < n; ++m) set.mean[m] = s0 > 0 ? s1[m] / s0 : 0;
    }
    if (exits > 0 && s0 > 0) {
      AddTieGroup(exits, exit_index_sum, exit_sums, s0, s1, hessian ? &s2 : nullptr, value);
    }
  }
  return value;
}

std::vector<BaselineStep> CoxPartialLikelihood::Baseline(VectorView b) const {
  std::vector<RiskSet> sets;
  if (spells_.time_varying > 0) {
    ByRiskSets(b, false, &sets);
  } else {
    Sweep(b, false, &sets);
  }
  // The sums were of centred indexes; exp(x'b) = exp(centred) exp(mean'b).
  double shift = 0;
  if (spells_.time_varying == 0) {
    for (size_t m = 0; m < spells_.x.size(); ++m) shift += b[m] * means_[m];
  }
  std::vector<BaselineStep> steps;
  steps.reserve(groups_.size());
  double cumulated = 0;
  for (size_t g = 0; g < groups_.size(); ++g) {
    const TieGroup& group = groups_[g];
    // The hazard cumulates within a stratum and starts again at the next.
    if (g == 0 || groups_[g - 1].stratum != group.stratum) cumulated = 0;
    BaselineStep step{.stratum = group.stratum, .time = group.time, .exits = sets[g].exits};
    for (size_t p = group.first; p <= group.last; ++p) step.censored += !spells_.ended[order_[p]];
    step.risk_sum = sets[g].sum * std::exp(shift);
    // One exit from a risk sum of 4 and then one from a sum of 2 give integrated hazards of 0.25
    // and 0.75. A group with censoring only still gets a step, with the hazard unchanged.
    if (step.risk_sum > 0) cumulated += step.exits / step.risk_sum;
    step.integrated_hazard = cumulated;
    steps.push_back(step);
  }
  return steps;
}

Matrix CoxPartialLikelihood::ScoreResiduals(VectorView b) const {
  const size_t n = parameter_count();
  std::vector<RiskSet> sets;
  if (spells_.time_varying > 0) {
    ByRiskSets(b, false, &sets);
  } else {
    Sweep(b, false, &sets);
  }
  // One row for each spell, in the original order. The spell's own weight does not multiply its
  // row; weights enter only through the exits and sums of the risk sets.
  Matrix residuals(spells_.size(), n);
  // The increments of the baseline hazard, of the centred risk sums.
  std::vector<double> steps(groups_.size(), 0);
  for (size_t g = 0; g < groups_.size(); ++g) {
    // These sums and the risks below are both of centred indexes, so the centring cancels in their
    // product and no factor exp(mean'b) is needed.
    if (sets[g].sum > 0) steps[g] = sets[g].exits / sets[g].sum;
  }
  const Vector eta = CentredIndexes(b);
  // Indexed by spell here, unlike the table of the same name in the constructor, which is indexed
  // by sorted place.
  std::vector<size_t> group_of(spells_.size());
  for (size_t g = 0; g < groups_.size(); ++g) {
    for (size_t p = groups_[g].first; p <= groups_[g].last; ++p) group_of[order_[p]] = g;
  }
  Vector x(n);
  for (size_t i = 0; i < spells_.size(); ++i) {
    const size_t own = group_of[i];
    std::span<double> u = residuals.row(i);
    // A spell that ended contributes its covariates less the risk-set mean at its own exit; a
    // censored one has only the terms subtracted below.
    if (spells_.ended[i]) {
      CovariatesOf(i, ReferenceOf(groups_[own]), x);
      for (size_t m = 0; m < n; ++m) u[m] = x[m] - sets[own].mean[m];
    }
    const double entry =
        spells_.entry.empty() ? -std::numeric_limits<double>::infinity() : spells_.entry[i];
    // The groups at which the spell was at risk, those after its entry and up to its exit, its own
    // included.
    const auto [first, last] = GroupsWithin(spells_.stratum[i], entry, spells_.exit[i]);
    for (size_t g = first; g < last; ++g) {
      if (steps[g] == 0) continue;
      CovariatesOf(i, ReferenceOf(groups_[g]), x);
      double index = eta[i];
      // The prepared index covers fixed covariates only, so with time-varying ones it is formed
      // again from the values at this group.
      if (spells_.time_varying > 0) {
        index = 0;
        for (size_t m = 0; m < n; ++m) index += b[m] * x[m];
      }
      const double risk = BoundedExp(index);
      // The expected part: a risk of 2, a distance of 0.5 from the mean and a hazard step of 0.25
      // take 0.25 off the residual.
      for (size_t m = 0; m < n; ++m) u[m] -= risk * (x[m] - sets[g].mean[m]) * steps[g];
    }
  }
  return residuals;
}

}  // namespace rorode
