// The tables of ;Effects, their ;Export and the variables that keep the own effects.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "common/export_file.h"
#include "common/options/discrete_choice_options.h"
#include "numerics/matrix.h"
#include "tarnex/choice_effects_items.h"
#include "tarnex/choice_effects_over_sample.h"
#include "tarnex/choice_model.h"
#include "tarnex/choice_post_estimation.h"
#include "tarnex/choice_set.h"

namespace rorode {

class Engine;

// The table of one item, through the summary of each alternative's effect. Of a model of written
// utilities, whose item names one alternative, the heading names it: `in_alternative`.
void ShowSummary(const std::function<void(std::string_view)>& write, const EffectItem& item,
                 const ChoiceSet& choices, const EffectSummary& summary,
                 const std::optional<Vector>& errors, bool at_means,
                 std::string_view in_alternative = {});

// The effect of an entry that forms no group, a covariate of the scales in the scale of one
// alternative's branch, split into its parts through the levels of the tree: the means over the
// sample of each part and of the total, and the standard error of the mean total; with ;K&R the
// standard errors of Krinsky and Robb.
struct FramedEffect {
  std::array<Vector, 4> parts;  // trunk, limb, branch, choice; of each alternative
  Vector means;
  Vector errors;
  std::optional<Vector> drawn_errors;
};

// The legend of the framed tables, once before the first of a command.
void ShowFramedLegend(const std::function<void(std::string_view)>& write,
                      const PredictedChoiceModel& fitted, bool at_means, bool weighted, bool draws);

// The framed table of an entry of one alternative, its effects on the probabilities of all, by
// the walk of the tree. `branch` names the branch whose inclusive value parameter the covariate
// moves; empty where it is not that of a branch.
void ShowFramedEffect(const std::function<void(std::string_view)>& write, const EffectItem& entry,
                      const ChoiceModel& model, const FramedEffect& effect, bool at_means,
                      std::string_view branch);

// The alternatives of the choice set, which the tables and matrices show.
std::vector<size_t> ShownAlternatives(const ChoiceSet& choices);

// ;Export of a variable of the nonlinear utilities, a group: the table of the item, and its row of
// means as a matrix, in the export file.
void ExportItem(ExportFile& file, ExportKind kind, size_t number, const EffectItem& item,
                const ChoiceSet& choices, const EffectSummary& summary);

// ;Export of the entries of an item, each the change in one alternative, numbered from `number`:
// the table of each, and its row of means, and of the ratios of the means to their standard
// errors, as matrices.
void ExportEntries(ExportFile& file, ExportKind kind, size_t number,
                   const std::vector<EffectItem>& entries, const ChoiceSet& choices,
                   const std::vector<FramedEffect>& effects);

// The own effect of an item of one alternative, on that alternative's rows, in its variable.
void KeepOwnEffects(Engine& engine, const PredictedChoiceModel& fitted, const EffectItem& item,
                    const Vector& effects);

}  // namespace rorode
