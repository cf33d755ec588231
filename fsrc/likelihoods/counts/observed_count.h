// What a second equation and a limit make of the distribution of one observation's count.
#pragma once

#include <algorithm>
#include <array>
#include <stdexcept>

#include "likelihoods/counts/count_laws.h"

namespace rorode {

// The values of a model's indexes, by the roles of their blocks. Those that it lacks are 0.
template <DualNumber D>
class CountIndexes {
 public:
  D& operator[](BlockRole role) { return values_[Slot(role)]; }
  const D& operator[](BlockRole role) const { return values_[Slot(role)]; }

 private:
  static constexpr std::array kRoles{
      BlockRole::Index, BlockRole::SecondIndex, BlockRole::Dispersion,   BlockRole::DispersionIndex,
      BlockRole::Power, BlockRole::Correlation, BlockRole::Heterogeneity};

  static constexpr size_t Slot(BlockRole role) {
    const auto found = std::ranges::find(kRoles, role);
    if (found == kRoles.end()) throw std::logic_error("A count model has no block in this role");
    return static_cast<size_t>(found - kRoles.begin());
  }

  std::array<D, kRoles.size()> values_;
};

// One observation, given the value v of its heterogeneity.
template <DualNumber D>
class ObservedCount {
 public:
  ObservedCount(const CountModel& model, const CountIndexes<D>& indexes, const CountCase& observed,
                double v);

  D LogLikelihood() const;
  // The term whose expectation over v is that of what is observed.
  D Mean() const;

 private:
  struct Range {
    D log_probability;
    D mean;  // Of the counts within it.
  };

  // These four know nothing of the limit.
  D LogProbability(double y) const;
  D UnlimitedMean() const;
  Range Between(double first, double last) const;
  D LogAtLeast(double y) const;

  const CountModel& model_;
  const CountCase& observed_;
  CountDistribution<D> counts_;
  D marginal_split_;
  D split_;  // Given v.
};

extern template class ObservedCount<CountNumber<1>>;
extern template class ObservedCount<CountNumber<2>>;

}  // namespace rorode
