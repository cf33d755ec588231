// The two regressions that have no group effects: on all observations, and on the group means.
#pragma once

#include "estimation/results/model_report.h"
#include "linear/panel/group_moments.h"
#include "linear/panel/panel.h"

namespace rorode {

// Tests of the pooled residuals for a group effect.
struct GroupEffectTests {
  double breusch_pagan = 0;
  double baltagi_li = 0;
  double moulton_randolph = 0;  // Standard normal.
};

// Here and below the constant comes last.
struct PooledRegression {
  MomentFit fit;
  double variance = 0;
  GroupEffectTests tests;
};

// Ends the command if there is no such regression, or nothing left for group effects to explain.
PooledRegression FitPooled(const PanelTask& task, const GroupMoments& moments);
ModelReport DescribePooled(const PanelTask& task, const GroupMoments& moments,
                           const PooledRegression& pooled);

// Each group is weighted by its size. Nothing if the means are too few, or collinear.
std::optional<MomentFit> FitGroupMeans(const GroupMoments& moments);
// Ends the command if there is no such regression.
ModelReport DescribeGroupMeans(const PanelTask& task, const GroupMoments& moments);

}  // namespace rorode
