/*
 * Fits additive group and period effects to a column of a panel that may be unbalanced and
 * weighted. Group effects are swept out by taking deviations from group means, which leaves one
 * equation per period; conjugate gradients solve these without forming their matrix. Periods
 * linked through common groups form a part, and within each part the period effects are determined
 * only up to a constant. The constructor finds the parts and their weights, on which the rank, the
 * projection of the right-hand sides and the solver all rely.
 */
#include "linear/panel/two_way_layout.h"

#include <algorithm>
#include <numeric>

#include "common/run_control.h"

namespace rorode {
namespace {

// Returns for each period the period that represents its part. Groups seen in periods {0, 1}, {1,
// 2} and {3} give 0, 0, 0, 3. Each group must have at least one row.
std::vector<size_t> ConnectedParts(const Panel& panel) {
  std::vector<size_t> parent(panel.period_count);
  std::iota(parent.begin(), parent.end(), 0);
  const auto root = [&](size_t t) {
    while (parent[t] != t) t = parent[t] = parent[parent[t]];
    return t;
  };
  for (size_t g = 0; g < panel.groups().size(); ++g) {
    const Block rows = panel.groups()[g];
    const size_t first = root(panel.periods[rows.begin]);
    // The group's first root is never hung under another here, so it remains a root throughout the
    // loop.
    for (size_t i = rows.begin; i < rows.end; ++i) parent[root(panel.periods[i])] = first;
  }
  for (size_t t = 0; t < parent.size(); ++t) parent[t] = root(t);
  return parent;
}

}  // namespace

// Each row belongs to one group, so parallel blocks write to different elements. Empty period
// effects mean a model with group effects alone.
Vector LessEffects(Vector column, const Effects& effects, const Panel& panel) {
  const GroupLayout& groups = panel.groups();
  ParallelBlocks(groups.size(), [&](Block block) {
    for (size_t g = block.begin; g < block.end; ++g) {
      for (size_t i = groups[g].begin; i < groups[g].end; ++i) {
        column[i] = (column[i] - effects.constant) - effects.of_group[g];
        if (!effects.of_period.empty()) column[i] -= effects.of_period[panel.periods[i]];
      }
    }
  });
  return column;
}

TwoWayLayout::TwoWayLayout(const Panel& panel, VectorView group_weights, const RunControlBlock& run)
    : panel_(panel),
      group_weights_(group_weights),
      run_(run),
      period_weights_(panel.period_count),
      part_of_period_(ConnectedParts(panel)),
      part_weights_(panel.period_count) {
  for (size_t i = 0; i < panel.size(); ++i)
    period_weights_[panel.periods[i]] += panel.sample.weight(i);
  // The weight of a part is kept at its representative, and the other periods of the part stay at
  // exactly zero.
  for (size_t t = 0; t < panel.period_count; ++t)
    part_weights_[part_of_period_[t]] += period_weights_[t];
}

// One dimension is lost per part. The zeros counted are the periods that represent no part,
// provided each period has positive weight: 3 groups and 4 periods in 2 parts give 3 + 2 = 5.
size_t TwoWayLayout::rank() const {
  return group_weights_.size() + std::ranges::count(part_weights_, 0.0);
}

Vector TwoWayLayout::PeriodMeans(VectorView column) const {
  Vector means(period_weights_.size());
  for (size_t i = 0; i < column.size(); ++i) {
    const size_t t = panel_.periods[i];
    means[t] += panel_.sample.weight(i) * column[i] / period_weights_[t];
  }
  return means;
}

Vector TwoWayLayout::GroupMeans(const std::function<double(size_t)>& value) const {
  Vector means(group_weights_.size());
  for (size_t g = 0; g < means.size(); ++g) {
    const Block rows = panel_.groups()[g];
    for (size_t i = rows.begin; i < rows.end; ++i) means[g] += panel_.sample.weight(i) * value(i);
    means[g] /= group_weights_[g];
  }
  return means;
}

// For each period, the weighted sum of the deviations from the group means.
Vector TwoWayLayout::SumsOfDeviations(const std::function<double(size_t)>& value) const {
  // The solver comes through here at each step, so a long solution can be stopped.
  run_.ThrowIfStopped();
  const Vector means = GroupMeans(value);
  Vector sums(period_weights_.size());
  for (size_t g = 0; g < means.size(); ++g) {
    for (size_t i = panel_.groups()[g].begin; i < panel_.groups()[g].end; ++i) {
      sums[panel_.periods[i]] += panel_.sample.weight(i) * (value(i) - means[g]);
    }
  }
  return sums;
}

// The equations have a solution if their right-hand sides add up to zero in every part.
Vector TwoWayLayout::Solvable(Vector sums) const {
  Vector excess(sums.size());
  for (size_t t = 0; t < sums.size(); ++t) excess[part_of_period_[t]] += sums[t];
  for (size_t t = 0; t < sums.size(); ++t) {
    const size_t part = part_of_period_[t];
    // Spreads the excess by weight. Sums of 2 and 2 with weights 1 and 3 have an excess of 4, lose
    // 1 and 3, and become 1 and -1.
    sums[t] -= excess[part] * period_weights_[t] / part_weights_[part];
  }
  return sums;
}

// Preconditioning by the weights of the periods keeps the weighted sum of the solution at zero.
Vector TwoWayLayout::Solve(Vector sums) const {
  constexpr double kSquaredTolerance = 1e-27;
  const size_t count = sums.size();
  const size_t most_steps = 10 * count + 100;
  Vector solution(count), direction(count), scaled(count);
  double first_size = 0;
  double last_size = 0;
  for (size_t step = 0; step < most_steps; ++step) {
    // Repeated at each step, because rounding would let the residuals drift away from a zero
    // total.
    sums = Solvable(std::move(sums));
    for (size_t t = 0; t < count; ++t) scaled[t] = sums[t] / period_weights_[t];
    const double size = Dot(sums, scaled);
    if (step == 0) first_size = last_size = size;
    // Sizes are squared, so the residual has to shrink by about 3e-14. Zero right-hand sides stop
    // at once with a zero solution.
    if (size <= kSquaredTolerance * first_size) break;
    // In the first step the old direction is zero, so the search starts along the scaled residual.
    direction = scaled + size / last_size * direction;
    const Vector image = SumsOfDeviations([&](size_t i) { return direction[panel_.periods[i]]; });
    const double curvature = Dot(direction, image);
    // Written as a negation so that NaN also stops the loop, before it can reach the solution.
    if (!(curvature > 0)) break;
    AddScaled(solution, size / curvature, direction);
    AddScaled(sums, -size / curvature, image);
    last_size = size;
  }
  return solution;
}

Effects TwoWayLayout::Fit(VectorView column) const {
  // About its first value, the mean of a constant is exact.
  const double origin = column.front();
  const double mean = Dot(PeriodMeans(column - Vector(column.size(), origin)), period_weights_) /
                          Sum(period_weights_) +
                      origin;
  // The period effects come first, net of the group means; the group effects are then the means of
  // what is left.
  Vector of_period = Solve(SumsOfDeviations([&](size_t i) { return column[i] - mean; }));
  Vector of_group =
      GroupMeans([&](size_t i) { return column[i] - mean - of_period[panel_.periods[i]]; });
  return {mean, std::move(of_group), std::move(of_period)};
}

// The solution for the t-th unit vector holds the covariances of period effect t with the others.
Effects TwoWayLayout::Variances() const {
  Vector of_period(period_weights_.size());
  Vector of_group;
  const double n = Sum(period_weights_);
  // Variances here are multiples of the error variance. A group of weight 5 among 50 starts from
  // 0.2 - 0.02 = 0.18.
  for (const double weight : group_weights_) of_group.push_back(1 / weight - 1 / n);
  for (size_t t = 0; t < of_period.size(); ++t) {
    Vector unit(of_period.size());
    unit[t] = 1;
    const Vector covariances = Solve(std::move(unit));
    of_period[t] = covariances[t];
    // Adds, one period at a time, the variance that the estimated period effects bring into each
    // group's mean.
    of_group +=
        ElementProduct(GroupMeans([&](size_t i) { return panel_.periods[i] == t ? 1.0 : 0.0; }),
                       GroupMeans([&](size_t i) { return covariances[panel_.periods[i]]; }));
  }
  return {1 / n, std::move(of_group), std::move(of_period)};
}

}  // namespace rorode
