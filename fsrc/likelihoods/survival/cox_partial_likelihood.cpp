#include "likelihoods/survival/cox_partial_likelihood.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace rorode {
namespace {

constexpr double kLargestIndex = 600;

double BoundedExp(double index) {
  return std::exp(std::clamp(index, -kLargestIndex, kLargestIndex));
}

// Adds w (1, x, x x') to the sums of a risk set.
void AddToSums(double w, std::span<const double> x, double& s0, Vector& s1, SymmetricMatrix* s2) {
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
  value.value += exits * std::log(s0) - exit_index_sum;
  const size_t n = s1.size();
  for (size_t k = 0; k < n; ++k) value.gradient[k] += exits * s1[k] / s0 - exit_sums[k];
  if (!s2) return;
  for (size_t k = 0; k < n; ++k) {
    const double mean_k = s1[k] / s0;
    for (size_t m = 0; m <= k; ++m) {
      value.curvature(k, m) += exits * ((*s2)(k, m) / s0 - mean_k * s1[m] / s0);
    }
  }
}

}  // namespace

CoxPartialLikelihood::CoxPartialLikelihood(CoxSpells spells) : spells_(std::move(spells)) {
  const size_t n = spells_.size();
  // Centring at the weighted means makes exp(x'b) moderate near the estimates.
  const size_t k = spells_.x.size();
  means_.assign(k, 0);
  double total = 0;
  for (size_t i = 0; i < n; ++i) total += spells_.weight(i);
  for (size_t m = 0; m < k; ++m) {
    double sum = 0;
    for (size_t i = 0; i < n; ++i) sum += spells_.weight(i) * spells_.x[m][i];
    means_[m] = total > 0 ? sum / total : 0;
  }

  // One stable sort by stratum, then exit; at a tie the exits come first.
  order_.resize(n);
  std::iota(order_.begin(), order_.end(), 0);
  std::ranges::stable_sort(order_, [&](size_t a, size_t b) {
    if (spells_.stratum[a] != spells_.stratum[b]) return spells_.stratum[a] < spells_.stratum[b];
    if (spells_.exit[a] != spells_.exit[b]) return spells_.exit[a] < spells_.exit[b];
    return spells_.ended[a] > spells_.ended[b];
  });
  for (size_t p = 0; p < n;) {
    const size_t i = order_[p];
    TieGroup group{p, p, spells_.stratum[i], spells_.exit[i]};
    while (group.last + 1 < n && spells_.stratum[order_[group.last + 1]] == group.stratum &&
           spells_.exit[order_[group.last + 1]] <= group.time + kCoxTieTolerance) {
      ++group.last;
    }
    groups_.push_back(group);
    p = group.last + 1;
  }
  if (!spells_.entry.empty()) {
    entry_order_.resize(n);
    std::iota(entry_order_.begin(), entry_order_.end(), 0);
    std::ranges::stable_sort(entry_order_, [&](size_t a, size_t b) {
      if (spells_.stratum[a] != spells_.stratum[b]) return spells_.stratum[a] < spells_.stratum[b];
      return spells_.entry[a] > spells_.entry[b];
    });
  }
}

size_t CoxPartialLikelihood::distinct_exit_times() const {
  return static_cast<size_t>(std::ranges::count_if(groups_, [&](const TieGroup& group) {
    for (size_t p = group.first; p <= group.last; ++p) {
      if (spells_.ended[order_[p]]) return true;
    }
    return false;
  }));
}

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
  for (size_t m = 0; m < k; ++m) values[m] = spells_.x[m][j] - means_[m];
  if (spells_.time_varying > 0) spells_.time_varying_values(j, r, values.subspan(k));
}

std::pair<size_t, size_t> CoxPartialLikelihood::GroupsWithin(size_t stratum, double after,
                                                             double until) const {
  const auto in_stratum = std::ranges::equal_range(groups_, stratum, {}, &TieGroup::stratum);
  const auto begin = in_stratum.begin();
  const auto end = in_stratum.end();
  const auto first =
      std::upper_bound(begin, end, after, [](double t, const TieGroup& g) { return t < g.time; });
  const auto last = std::upper_bound(first, end, until + kCoxTieTolerance / 2,
                                     [](double t, const TieGroup& g) { return t < g.time; });
  return {static_cast<size_t>(first - groups_.begin()),
          static_cast<size_t>(last - groups_.begin())};
}

CriterionValue CoxPartialLikelihood::Evaluate(VectorView b, Curvature wanted) const {
  const bool hessian = wanted != Curvature::None;
  CriterionValue value =
      spells_.time_varying > 0 ? ByRiskSets(b, hessian, nullptr) : Sweep(b, hessian, nullptr);
  return value;
}

CriterionValue CoxPartialLikelihood::Sweep(VectorView b, bool hessian,
                                           std::vector<RiskSet>* sets) const {
  const size_t k = spells_.x.size();
  CriterionValue value{0, Vector(k, 0), hessian ? SymmetricMatrix(k) : SymmetricMatrix()};
  const Vector eta = CentredIndexes(b);
  if (sets) sets->assign(groups_.size(), {});
  Vector x(k), s1(k), exit_sums(k);
  SymmetricMatrix s2(hessian ? k : 0);
  const bool has_entry = !entry_order_.empty();
  size_t entry_pointer = 0;
  double s0 = 0;
  size_t stratum_end_entry = 0;
  for (size_t g = groups_.size(); g-- > 0;) {
    const TieGroup& group = groups_[g];
    if (g + 1 == groups_.size() || groups_[g + 1].stratum != group.stratum) {
      s0 = 0;
      std::ranges::fill(s1, 0);
      if (hessian) std::ranges::fill(s2.packed(), 0);
      if (has_entry) {
        const auto in_stratum = std::ranges::equal_range(
            entry_order_, group.stratum, {}, [&](size_t i) { return spells_.stratum[i]; });
        entry_pointer = static_cast<size_t>(in_stratum.begin() - entry_order_.begin());
        stratum_end_entry = static_cast<size_t>(in_stratum.end() - entry_order_.begin());
      }
    }
    double exits = 0, exit_index_sum = 0;
    std::ranges::fill(exit_sums, 0);
    for (size_t p = group.first; p <= group.last; ++p) {
      const size_t i = order_[p];
      for (size_t m = 0; m < k; ++m) x[m] = spells_.x[m][i] - means_[m];
      const double w = spells_.weight(i);
      AddToSums(w * BoundedExp(eta[i]), x, s0, s1, hessian ? &s2 : nullptr);
      if (!spells_.ended[i]) continue;
      exits += w;
      exit_index_sum += w * eta[i];
      for (size_t m = 0; m < k; ++m) exit_sums[m] += w * x[m];
    }
    // Spells that enter at or after this time are not at risk at it.
    while (has_entry && entry_pointer < stratum_end_entry &&
           spells_.entry[entry_order_[entry_pointer]] >= group.time) {
      const size_t i = entry_order_[entry_pointer++];
      for (size_t m = 0; m < k; ++m) x[m] = spells_.x[m][i] - means_[m];
      AddToSums(-spells_.weight(i) * BoundedExp(eta[i]), x, s0, s1, hessian ? &s2 : nullptr);
    }
    if (sets) {
      RiskSet& set = (*sets)[g];
      set.sum = s0;
      set.exits = exits;
      set.mean.resize(k);
      for (size_t m = 0; m < k; ++m) set.mean[m] = s0 > 0 ? s1[m] / s0 : 0;
    }
    if (exits > 0 && s0 > 0) {
      AddTieGroup(exits, exit_index_sum, exit_sums, s0, s1, hessian ? &s2 : nullptr, value);
    }
  }
  return value;
}

CriterionValue CoxPartialLikelihood::ByRiskSets(VectorView b, bool hessian,
                                                std::vector<RiskSet>* sets) const {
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
    while (stratum_end < order_.size() && spells_.stratum[order_[stratum_end]] == group.stratum) {
      ++stratum_end;
    }
    members.clear();
    indexes.clear();
    double largest = -kLargestIndex;
    for (size_t p = group.first; p < stratum_end; ++p) {
      const size_t j = order_[p];
      if (!spells_.entry.empty() && spells_.entry[j] >= group.time) continue;
      CovariatesOf(j, reference, x);
      double index = 0;
      for (size_t m = 0; m < n; ++m) index += b[m] * x[m];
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
      AddToSums(w * std::exp(indexes[q] - largest), x, s0, s1, hessian ? &s2 : nullptr);
      if (members[q] > group.last || !spells_.ended[j]) continue;
      exits += w;
      exit_index_sum += w * (indexes[q] - largest);
      for (size_t m = 0; m < n; ++m) exit_sums[m] += w * x[m];
    }
    if (sets) {
      RiskSet& set = (*sets)[g];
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
    if (g == 0 || groups_[g - 1].stratum != group.stratum) cumulated = 0;
    BaselineStep step{.stratum = group.stratum, .time = group.time, .exits = sets[g].exits};
    for (size_t p = group.first; p <= group.last; ++p) step.censored += !spells_.ended[order_[p]];
    step.risk_sum = sets[g].sum * std::exp(shift);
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
  Matrix residuals(spells_.size(), n);
  // The increments of the baseline hazard, of the centred risk sums.
  std::vector<double> steps(groups_.size(), 0);
  for (size_t g = 0; g < groups_.size(); ++g) {
    if (sets[g].sum > 0) steps[g] = sets[g].exits / sets[g].sum;
  }
  const Vector eta = CentredIndexes(b);
  std::vector<size_t> group_of(spells_.size());
  for (size_t g = 0; g < groups_.size(); ++g) {
    for (size_t p = groups_[g].first; p <= groups_[g].last; ++p) group_of[order_[p]] = g;
  }
  Vector x(n);
  for (size_t i = 0; i < spells_.size(); ++i) {
    const size_t own = group_of[i];
    std::span<double> u = residuals.row(i);
    if (spells_.ended[i]) {
      CovariatesOf(i, ReferenceOf(groups_[own]), x);
      for (size_t m = 0; m < n; ++m) u[m] = x[m] - sets[own].mean[m];
    }
    const double entry =
        spells_.entry.empty() ? -std::numeric_limits<double>::infinity() : spells_.entry[i];
    const auto [first, last] = GroupsWithin(spells_.stratum[i], entry, spells_.exit[i]);
    for (size_t g = first; g < last; ++g) {
      if (steps[g] == 0) continue;
      CovariatesOf(i, ReferenceOf(groups_[g]), x);
      double index = eta[i];
      if (spells_.time_varying > 0) {
        index = 0;
        for (size_t m = 0; m < n; ++m) index += b[m] * x[m];
      }
      const double risk = BoundedExp(index);
      for (size_t m = 0; m < n; ++m) u[m] -= risk * (x[m] - sets[g].mean[m]) * steps[g];
    }
  }
  return residuals;
}

}  // namespace rorode
