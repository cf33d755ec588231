// The data of a panel model: the usable observations, group by group, and their periods.
#pragma once

#include "criteria/estimation_sample.h"
#include "linear/panel/declared_groups.h"

namespace rorode {

struct Panel {
  // Its weights sum to its size. Under AR(1) it holds quasi-differences, and lacks the first
  // observation of each group.
  EstimationSample sample;
  std::optional<double> rho;

  // A declared group without a usable observation is not among those of the sample.
  DeclaredGroups declared;
  std::vector<size_t> declared_numbers;  // Of each group of the sample, from 0.
  std::vector<size_t> places;            // See place().

  // With ;Period=, the periods are numbered from 0 in ascending order.
  size_t period_count = 0;
  std::vector<size_t> periods;

  size_t size() const { return sample.size(); }
  const GroupLayout& groups() const { return sample.groups; }
  VectorView weights() const { return sample.weights.values(); }
  // Where observation i stands among all the rows of its group, from 0.
  size_t place(size_t group, size_t i) const {
    return places.empty() ? i - groups()[group].begin : places[i];
  }
  // A value for each declared group, from those of the sample's groups.
  Vector ForDeclaredGroups(VectorView values, double if_empty = 0) const;
  // What a constant of the quasi-differences is multiplied by, to be one of the levels.
  double level_factor() const { return 1 / (1 - rho.value_or(0)); }
};

// The command's ;Lhs, ;Rhs and ;Inst. Ends the command if they are too few for a panel model.
Panel GatherPanel(Engine& engine, const ModelOptions& options, DeclaredGroups groups);

// What the stages of a panel command hand to one another: its settled options and its data.
struct PanelTask {
  Engine& engine;
  const ModelOptions& options;
  const Panel& panel;
};

}  // namespace rorode
