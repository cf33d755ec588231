// How the observations of a sample fall into the groups of a panel, and into clusters.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "criteria/series.h"
#include "numerics/matrix.h"
#include "numerics/parallel.h"

namespace rorode {

// Groups of consecutive observations, none of them empty.
class GroupLayout {
 public:
  GroupLayout() = default;

  // Sizes of zero are passed over.
  static GroupLayout OfSizes(std::span<const size_t> sizes);
  // A group begins wherever the value changes.
  static GroupLayout OfRuns(VectorView identifiers);
  // The last group is smaller if `size` does not divide `observations`.
  static GroupLayout Balanced(size_t observations, size_t size);

  size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  // The observations of a group.
  Block operator[](size_t group) const { return {group == 0 ? 0 : ends_[group - 1], ends_[group]}; }

  size_t observation_count() const { return empty() ? 0 : ends_.back(); }
  size_t smallest_size() const;
  size_t largest_size() const;

  // The layout of the given observations, which are in ascending order. Emptied groups vanish.
  GroupLayout Select(std::span<const size_t> observations) const;

 private:
  std::vector<size_t> ends_;
};

// Each observation's value of the series at the last observation of its group, where a panel's
// group keeps the variables of a firm.
Series AtLastOfGroup(const GroupLayout& groups, const Series& series);
SeriesList AtLastOfGroup(const GroupLayout& groups, const SeriesList& list);
// The same at the first observation of its group.
SeriesList AtFirstOfGroup(const GroupLayout& groups, const SeriesList& list);
// T(i) - t: how many observations follow each one in its group.
Series PeriodsToLast(const GroupLayout& groups);
// Each observation's mean of the series over its group, and the size of its group: what a firm's
// rows say together.
SeriesList MeansOfGroup(const GroupLayout& groups, const SeriesList& list);
Series SizesOfGroup(const GroupLayout& groups);

// How the command defined its clusters, its strata or its population: by a number or a variable.
struct ClusterDefinition {
  size_t number = 0;
  std::string variable;

  bool given() const { return number > 0 || !variable.empty(); }
};

// What the notes below a table of estimates say of a clustered sample.
struct ClusterSummary {
  size_t observation_count = 0;
  size_t cluster_count = 0;
  size_t stratum_count = 1;
  ClusterDefinition clusters;
  ClusterDefinition strata;
  ClusterDefinition population;
};

// Clusters within strata, both numbered from 0. A cluster's observations need not be adjacent.
struct ClusterLayout {
  std::vector<size_t> cluster_of_observation;
  std::vector<size_t> stratum_of_cluster;
  // For each stratum, 1 - clusters sampled / clusters in the population; 1 if that is unknown.
  Vector population_factors;
  ClusterSummary summary;

  // One stratum, with the groups as its clusters.
  static ClusterLayout OfGroups(const GroupLayout& groups);

  // The layout of the given observations. Emptied clusters vanish.
  ClusterLayout Select(std::span<const size_t> observations) const;
};

}  // namespace rorode
