// The items of ;Effects:, name(alternatives) for an elasticity or name[alternatives] for a partial
// effect, each perhaps with =variable to keep it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/handles.h"
#include "tarnex/choice_changed_data.h"
#include "tarnex/choice_post_estimation.h"

namespace rorode {

class Engine;

enum class EffectKind { Elasticity, Derivative };

struct EffectItem {
  EffectKind kind = EffectKind::Elasticity;
  VariableId variable = VariableId::One;
  std::string name;
  size_t input = 0;                  // among the variables that the utilities read
  std::vector<size_t> alternatives;  // that the attribute changes in
  // Of a covariate of the scales (of the heteroscedastic model, or of a tree's branches), its
  // term: it is of the situation, and changes for all alternatives together.
  std::optional<Term> covariate;
  // Of a variable that enters the utility of every alternative named beside another attribute of
  // the same coefficient (a sum of attributes): each is a component of a sum, and the item forms
  // no group.
  bool component = false;
  std::optional<VariableId> keep;
  // A new variable is 0 on the other rows of the sample, and missing on the situations skipped.
  bool new_keep = false;
};

std::string_view KindName(EffectKind kind);

// The text cut or filled with blanks to the width.
std::string Padded(std::string_view text, size_t width);

// The items of the text after ;Effects, which begins with its colon.
std::vector<EffectItem> ReadItems(Engine& engine, const PredictedChoiceModel& fitted,
                                  const ChangeableData& changeable, const std::string& text);

}  // namespace rorode
