// The tables of ;Effects, their ;Export and the variables that keep the own effects.
#pragma once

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

// The alternatives of the choice set, which the tables and matrices show.
std::vector<size_t> ShownAlternatives(const ChoiceSet& choices);

// ;Export: the table of the item, and its row of means as a matrix, in the export file.
void ExportItem(ExportFile& file, ExportKind kind, size_t number, const EffectItem& item,
                const ChoiceSet& choices, const EffectSummary& summary);

// The own effect of an item of one alternative, on that alternative's rows, in its variable.
void KeepOwnEffects(Engine& engine, const PredictedChoiceModel& fitted, const EffectItem& item,
                    const Vector& effects);

}  // namespace rorode
