// What a fixed-effects model keeps and lists of each observation, at its own group's constant.
#pragma once

#include <functional>
#include <vector>

#include "criteria/estimation_sample.h"
#include "numerics/matrix.h"

namespace rorode {

class Engine;
struct ModelOptions;

struct PanelFittedValues {
  // Of each observation: the probability of what was observed (binary and ordered models), the
  // mean (the others) or E[u|e] (a frontier); the mean; y less the mean.
  Vector fitted;
  Vector mean;
  Vector residual;
  // Of each group, in each of its rows: the probability of all its outcomes, exp of the sum of
  // the logarithms of the fitted values, that sum floored at -100. Only for binary and ordered
  // models.
  Vector joint;
  // Of each observation: its ln L, weighted; 0 in a group whose constant is infinite, where what
  // was observed is certain. For LOGL_OBS.
  Vector log_density;
  bool lists_inefficiencies = false;  // a frontier: the listing has no rows of outcomes
  // The places in the panel of the groups that have no usable row, which the listing passes over
  // while it numbers the others as the panel does.
  std::vector<size_t> groups_without_rows;
};

// ;Keep=, ;Res=, ;Cprob= and ;List. `values` is called only if one of them is asked for.
void KeepAndListFittedValues(Engine& engine, const ModelOptions& options,
                             const EstimationSample& sample,
                             const std::function<PanelFittedValues()>& values);

}  // namespace rorode
