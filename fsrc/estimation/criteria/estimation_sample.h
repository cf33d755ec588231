// The data of one estimation, gathered once (estimation/gather_sample.h) and dense.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "criteria/group_layout.h"
#include "criteria/series.h"
#include "format/unset_allocator.h"

namespace rorode {

// The rows of the data set that a sample's observations came from. Growing the list leaves the new
// rows for the caller to write, so that a long list is first written on the threads that fill it.
using RowList = std::vector<size_t, format::UnsetAllocator<size_t>>;

// Observations are numbered from 0 in sample order. Any further variable that a model needs is a
// Series of the same length, which GatherSeries supplies.
struct EstimationSample {
  RowList rows;  // The row of the data set that each observation came from.
  SeriesList lhs;
  SeriesList x;        // ;Rhs
  SeriesList z;        // ;Rh2 or ;Inst
  Series weights;      // Already scaled. Empty when the sample is not weighted.
  GroupLayout groups;  // Empty unless the sample is a panel.
  std::optional<ClusterLayout> clusters;

  size_t size() const { return rows.size(); }
  const Series& y() const { return lhs.front(); }
  bool weighted() const { return !weights.empty(); }
  double weight(size_t i) const { return weighted() ? weights[i] : 1.0; }

  // Weighted sums and means over the sample.
  double SumOfWeights() const;
  double Sum(VectorView values) const;
  double Mean(VectorView values) const;
  Vector Means(const SeriesList& list) const;

  // The same observations with another equation, for start values and auxiliary fits.
  EstimationSample WithEquation(Series dependent, SeriesList regressors) const;

  // The observations that pass a test, and the sample that they make.
  std::vector<size_t> Where(const std::function<bool(size_t)>& passes) const;
  EstimationSample Select(std::span<const size_t> observations) const;
};

}  // namespace rorode
