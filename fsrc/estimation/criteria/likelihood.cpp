/*
 * Divides a sample into the units of a likelihood, observations or groups, and finds the weight of
 * each. It also adapts tile functions: EachUnit makes one from a function of a single unit, and
 * ReorderedLikelihood runs another likelihood whose parameters stand elsewhere in b.
 */
#include "criteria/likelihood.h"

#include <algorithm>

#include "numerics/linear_algebra.h"

namespace rorode {

Units Units::Observations(const EstimationSample& sample, size_t grain) {
  Units units;
  units.size_ = sample.size();
  units.grain_ = grain;
  units.weights_ = sample.weights;
  return units;
}

Units Units::Groups(const EstimationSample& sample, size_t grain) {
  return Groups(sample, GroupWeight::FirstRow, grain);
}

Units Units::Groups(const EstimationSample& sample, GroupWeight weight, size_t grain) {
  Units units = Observations(sample, grain);
  // Without groups the units remain the observations with their own weights.
  if (sample.groups.empty()) return units;
  units.size_ = sample.groups.size();
  units.groups_ = sample.groups;
  units.weights_ = Select(sample.weights, WeightRows(sample.groups, weight));
  return units;
}

std::vector<size_t> WeightRows(const GroupLayout& groups, GroupWeight weight) {
  std::vector<size_t> rows(groups.size());
  for (size_t g = 0; g < groups.size(); ++g) {
    const Block group = groups[g];
    // For a group with begin 4 and end 7, LastRow gives row 6. An empty group gives its begin,
    // since end - 1 would lie outside it.
    rows[g] = weight == GroupWeight::LastRow && group.size() > 0 ? group.end - 1 : group.begin;
  }
  return rows;
}

Series GroupWeightOfEachRow(const EstimationSample& sample, GroupWeight weight) {
  if (!sample.weighted() || sample.groups.empty()) return sample.weights;
  const std::vector<size_t> group_rows = WeightRows(sample.groups, weight);
  std::vector<size_t> rows(sample.size());
  for (size_t g = 0; g < sample.groups.size(); ++g) {
    const Block group = sample.groups[g];
    // Each row of a group points to the group's one weight row, so the selected series is constant
    // within groups.
    std::fill(rows.begin() + static_cast<std::ptrdiff_t>(group.begin),
              rows.begin() + static_cast<std::ptrdiff_t>(group.end), group_rows[g]);
  }
  return Select(sample.weights, rows);
}

std::vector<size_t> Units::leaders() const {
  std::vector<size_t> first(size_);
  for (size_t unit = 0; unit < size_; ++unit) first[unit] = observations(unit).begin;
  return first;
}

ReorderedLikelihood::ReorderedLikelihood(std::shared_ptr<const Likelihood> inner,
                                         std::vector<size_t> places)
    : Likelihood(inner->units(), places.size()),
      inner_(std::move(inner)),
      places_(std::move(places)) {}

TileFunction ReorderedLikelihood::At(VectorView b) const {
  // Shared, so that the gathered parameters stay alive and in one place for the inner function,
  // even when the returned function is copied.
  const auto reordered = std::make_shared<const Vector>(Gather(b, places_));
  return [this, reordered, fill = inner_->At(*reordered)](Tile& tile) {
    Tile inner = tile;
    // With no gradient to add to, an inner IndexLikelihood writes scores, which the loop below
    // directs to their places in the outer order.
    inner.gradient = {};
    for (size_t j = 0; j < places_.size(); ++j) inner.scores[j] = tile.scores[places_[j]];
    fill(inner);
  };
}

TileFunction EachUnit(std::function<double(Unit&)> log_likelihood) {
  return [log_likelihood = std::move(log_likelihood)](Tile& tile) {
    const size_t parameters = tile.scores.size();
    // One unit serves the whole tile to save memory. An empty Hessian tells the function that
    // second derivatives are not wanted.
    Unit unit{.score = Vector(parameters),
              .hessian = SymmetricMatrix(tile.hessian ? parameters : 0)};
    for (size_t t = 0; t < tile.units.size(); ++t) {
      unit.number = tile.units.begin + t;
      unit.residual = 0;
      // Reset for each unit, because functions such as MixClasses add to what they find.
      std::ranges::fill(unit.score, 0.0);
      std::ranges::fill(unit.hessian.packed(), 0.0);
      tile.log_likelihood[t] = log_likelihood(unit);
      tile.residual[t] = unit.residual;
      for (size_t j = 0; j < parameters; ++j) tile.scores[j][t] = unit.score[j];
      // The Hessian is summed with the unit's weight here, while the scores above are stored
      // unweighted.
      if (tile.hessian) AddScaled(tile.hessian->packed(), tile.weights[t], unit.hessian.packed());
    }
  };
}

}  // namespace rorode
