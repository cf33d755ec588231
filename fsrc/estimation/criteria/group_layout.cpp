/*
 * Builds and queries the partition of a sample into consecutive groups, spreads one value per
 * group over its observations, and numbers clusters. A layout stores just the end of each group,
 * and a group begins where the one before it ends. The spreading functions share EachOfGroup,
 * which calls a function once per group and writes the result to each row.
 */
#include "criteria/group_layout.h"

#include <algorithm>
#include <optional>

namespace rorode {

GroupLayout GroupLayout::OfSizes(std::span<const size_t> sizes) {
  GroupLayout layout;
  for (const size_t size : sizes) {
    // observation_count() is the last end so far, so the ends accumulate: sizes 3, 0, 2 give ends
    // 3, 5. Skipping zero keeps every group non-empty.
    if (size > 0) layout.ends_.push_back(layout.observation_count() + size);
  }
  return layout;
}

GroupLayout GroupLayout::OfRuns(VectorView identifiers) {
  GroupLayout layout;
  for (size_t end = 1; end <= identifiers.size(); ++end) {
    // The test for the end comes first, so that identifiers[end] is not read past the last
    // element. A value that returns later opens a new group: 7, 7, 4, 7 gives ends 2, 3, 4.
    if (end == identifiers.size() || identifiers[end] != identifiers[end - 1]) {
      layout.ends_.push_back(end);
    }
  }
  return layout;
}

GroupLayout GroupLayout::Balanced(size_t observations, size_t size) {
  assert(size > 0);
  GroupLayout layout;
  for (size_t begin = 0; begin < observations; begin += size) {
    // With 7 observations and size 3 the ends are 3, 6, 7.
    layout.ends_.push_back(std::min(begin + size, observations));
  }
  return layout;
}

size_t GroupLayout::smallest_size() const {
  // No group exceeds the whole, so this is a valid starting bound; without groups the result is 0.
  size_t smallest = observation_count();
  for (size_t g = 0; g < size(); ++g) smallest = std::min(smallest, (*this)[g].size());
  return smallest;
}

size_t GroupLayout::largest_size() const {
  size_t largest = 0;
  for (size_t g = 0; g < size(); ++g) largest = std::max(largest, (*this)[g].size());
  return largest;
}

GroupLayout GroupLayout::Select(std::span<const size_t> observations) const {
  // Without groups there is no end to compare with in the loop below.
  if (empty()) return {};
  std::vector<size_t> sizes(size());
  size_t group = 0;
  // `group` never moves back, so an observation out of order would be counted in a later group.
  // With ends 2, 3, 6, observations 0, 4, 5 give sizes 1, 0, 2, and OfSizes drops the zero.
  for (const size_t i : observations) {
    while (i >= ends_[group]) ++group;
    ++sizes[group];
  }
  return OfSizes(sizes);
}

namespace {

// Each observation's value of `of_group(rows)`, the rows of its group.
template <class OfGroup>
Vector EachOfGroup(const GroupLayout& groups, size_t observations, const OfGroup& of_group) {
  Vector values(observations);
  for (size_t g = 0; g < groups.size(); ++g) {
    const Block rows = groups[g];
    const double value = of_group(rows);
    for (size_t i = rows.begin; i < rows.end; ++i) values[i] = value;
  }
  return values;
}

template <class OfGroup>
SeriesList EachOfGroup(const GroupLayout& groups, const SeriesList& list, const OfGroup& of_group) {
  SeriesList spread;
  for (const Series& series : list) {
    // The new series keeps the name of its source.
    spread.emplace_back(series.name(), EachOfGroup(groups, series.size(), [&](const Block& rows) {
                          return of_group(series, rows);
                        }));
  }
  return spread;
}

}  // namespace

Series AtLastOfGroup(const GroupLayout& groups, const Series& series) {
  return AtLastOfGroup(groups, SeriesList{series}).front();
}

SeriesList AtLastOfGroup(const GroupLayout& groups, const SeriesList& list) {
  return EachOfGroup(groups, list,
                     [](const Series& series, const Block& rows) { return series[rows.end - 1]; });
}

SeriesList AtFirstOfGroup(const GroupLayout& groups, const SeriesList& list) {
  return EachOfGroup(groups, list,
                     [](const Series& series, const Block& rows) { return series[rows.begin]; });
}

Series PeriodsToLast(const GroupLayout& groups) {
  Vector values(groups.observation_count());
  for (size_t g = 0; g < groups.size(); ++g) {
    const Block rows = groups[g];
    for (size_t i = rows.begin; i < rows.end; ++i)
      values[i] = static_cast<double>(rows.end - 1 - i);
  }
  return {"T(i)-t", std::move(values)};
}

SeriesList MeansOfGroup(const GroupLayout& groups, const SeriesList& list) {
  return EachOfGroup(groups, list, [](const Series& series, const Block& rows) {
    double sum = 0;
    for (size_t i = rows.begin; i < rows.end; ++i) sum += series[i];
    // Groups are never empty, so the divisor is at least 1.
    return sum / static_cast<double>(rows.size());
  });
}

Series SizesOfGroup(const GroupLayout& groups) {
  return {"T(i)", EachOfGroup(groups, groups.observation_count(),
                              [](const Block& rows) { return static_cast<double>(rows.size()); })};
}

ClusterLayout ClusterLayout::OfGroups(const GroupLayout& groups) {
  // The strata are value-initialized to 0, which matches the single population factor.
  ClusterLayout layout{.stratum_of_cluster = std::vector<size_t>(groups.size()),
                       .population_factors = {1.0},
                       .summary = {groups.observation_count(), groups.size()}};
  // resize fills only the added elements, so ends 2, 5 give clusters 0, 0, 1, 1, 1.
  for (size_t g = 0; g < groups.size(); ++g) layout.cluster_of_observation.resize(groups[g].end, g);
  return layout;
}

ClusterLayout ClusterLayout::Select(std::span<const size_t> observations) const {
  // Strata keep their numbers, so the population factors are still indexed correctly.
  ClusterLayout selected{.population_factors = population_factors, .summary = summary};
  std::vector<std::optional<size_t>> new_numbers(stratum_of_cluster.size());
  for (const size_t i : observations) {
    const size_t cluster = cluster_of_observation[i];
    // Clusters are renumbered in order of first appearance: 4, 2, 4 becomes 0, 1, 0. The
    // observations may therefore come in any order.
    if (!new_numbers[cluster]) {
      new_numbers[cluster] = selected.stratum_of_cluster.size();
      selected.stratum_of_cluster.push_back(stratum_of_cluster[cluster]);
    }
    selected.cluster_of_observation.push_back(*new_numbers[cluster]);
  }
  selected.summary.observation_count = observations.size();
  selected.summary.cluster_count = selected.stratum_of_cluster.size();
  return selected;
}

}  // namespace rorode
