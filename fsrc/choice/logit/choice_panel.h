// The data of FEMLOGIT: individuals, each with periods, each with a row for every alternative.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "criteria/estimation_sample.h"

namespace rorode {

class Engine;
struct ModelOptions;

struct ChoicePanel {
  std::vector<std::string> choices;
  std::optional<size_t> base;  // A lone choice has none.
  EstimationSample rows;  // Its y is 1 in the rows chosen; its x lacks those that were dropped.
  std::vector<std::string> dropped_regressors;
  GroupLayout individuals;  // Groups of periods.

  size_t row(size_t period, size_t choice) const { return period * choices.size() + choice; }
};

// Ends the command unless the sample has that layout, with one alternative chosen in each period.
ChoicePanel GatherChoicePanel(Engine& engine, const ModelOptions& options);

// The counts of the choices and of the individuals who never vary; with ;List, more.
void DescribeChoicePanel(Engine& engine, const ModelOptions& options, const ChoicePanel& panel);

// The binary panel of one alternative, with an observation for each complete period: whether it was
// chosen, and how its attributes differ from those of the base.
EstimationSample BinaryPanelOf(Engine& engine, const ChoicePanel& panel, size_t choice);

}  // namespace rorode
