// Least squares on group and period dummy variables, in a panel that need not be balanced.
#pragma once

#include "linear/panel/panel.h"

namespace rorode {

struct RunControlBlock;

// The part of a column that dummy variables explain. A one-way model has only `of_group`.
struct Effects {
  double constant = 0;
  SharedColumn of_group;
  SharedColumn of_period;
};

// The column less its effects.
Vector LessEffects(Vector column, const Effects& effects, const Panel& panel);

// With the group effects swept out, the normal equations of the period effects are solved by
// conjugate gradients. Each step is a pass over the observations, and a balanced panel takes one.
class TwoWayLayout {
 public:
  TwoWayLayout(const Panel& panel, VectorView group_weights, const RunControlBlock& run);

  // The number of independent dummies: groups plus periods, less the number of unconnected parts.
  size_t rank() const;
  const Vector& period_weights() const { return period_weights_; }
  Vector PeriodMeans(VectorView column) const;

  // Both sets of effects have a weighted sum of zero.
  Effects Fit(VectorView column) const;
  // The variances of those effects, for a column of independent values with variance 1.
  Effects Variances() const;

 private:
  Vector GroupMeans(const std::function<double(size_t)>& value) const;
  Vector SumsOfDeviations(const std::function<double(size_t)>& value) const;
  Vector Solvable(Vector sums) const;
  Vector Solve(Vector sums) const;

  const Panel& panel_;
  VectorView group_weights_;
  const RunControlBlock& run_;
  Vector period_weights_;
  // Periods are in one part if a chain of groups connects them. A part is named by one of them.
  std::vector<size_t> part_of_period_;
  Vector part_weights_;
};

}  // namespace rorode
