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

struct BinaryPanel {
  EstimationSample sample;
  std::vector<size_t> individuals;  // The number of each of the sample's groups in the whole panel.
};

// One alternative against the base: whether it was chosen, and how its attributes differ from those
// of the base. Only in the complete periods in which one of the two was chosen is that a binary
// logit (Chamberlain, 1980), so the others are left out.
BinaryPanel BinaryPanelOf(Engine& engine, const ChoicePanel& panel, size_t choice);

}  // namespace rorode
