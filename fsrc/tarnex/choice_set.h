// ;Choices=: the names of the alternatives, with the population shares of a choice-based sample,
// the alternatives left out of the choice set, or the codes of the one-row layout.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "numerics/matrix.h"

namespace rorode {

class Engine;

inline constexpr size_t kMostAlternatives = 500;
inline constexpr size_t kMostConvertedAlternatives = 300;

struct ChoiceSet {
  std::vector<std::string> labels;  // of at most 8 characters
  Vector population_shares;         // empty unless given after "/"
  std::vector<size_t> excluded;     // the names in parentheses, from 0, as they were met
  // The value of the choice variable that stands for each alternative: the one-row layout.
  std::optional<std::vector<int>> one_row_codes;

  size_t size() const { return labels.size(); }
  std::optional<size_t> Find(std::string_view label) const;
  bool is_excluded(size_t alternative) const;
};

// Reads ;Choices=. Without it the choice set is Alt.1, Alt.2, ... up to the largest value of the
// choice-set size variable, which needs three ;Lhs variables. A fault ends the command.
ChoiceSet ParseChoicesSpecification(Engine& engine, const std::optional<std::string>& text,
                                    size_t lhs_count, std::optional<double> largest_size);

// The plain list of names that NLCONVERT reads for ;Choices= and ;Names=; nothing when it holds
// shares, codes or parentheses.
std::optional<std::vector<std::string>> ParseNameList(Engine& engine, std::string_view text);

}  // namespace rorode
