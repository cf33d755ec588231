// Taking the text of a command apart, and reading the numbers in it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "numerics/matrix.h"

namespace rorode {

class Engine;

// The pieces between the ";" of a command, less the empty ones. A ";" in a quoted path does not
// cut.
std::vector<std::string_view> SplitSpecifications(std::string_view text);

// The pieces between the separators that stand outside all brackets: "A(1,2),B" gives two.
std::vector<std::string_view> SplitOutsideBrackets(std::string_view text, char separator);

// The place of the bracket that closes the one at `open`, which is one of ( [ {.
std::optional<std::size_t> FindClosingBracket(std::string_view text, std::size_t open);

// The first specification that begins with `keyword`: "SKIP=10" for "SKIP".
std::optional<std::string_view> FindOptionKeyword(std::string_view text, std::string_view keyword);
// What follows the "=" of that specification.
std::optional<std::string_view> FindOptionValue(std::string_view text, std::string_view keyword);
inline bool HasOption(std::string_view text, std::string_view keyword) {
  return FindOptionKeyword(text, keyword).has_value();
}

// If a quoted path opens at `quote`, the place of its closing quote.
std::optional<std::size_t> FindPathEnd(std::string_view text, std::size_t quote);
// A file name without its double quotes, or else without the blanks around it.
std::string Unquote(std::string_view value);

// Digits only, at most nine.
std::optional<int> ParseDigitString(std::string_view text);
// A numeric literal: "-1.5", ".5D-3".
std::optional<double> ParseNumber(std::string_view text);
// Halves go away from zero; nothing beyond the range of an int.
std::optional<int> RoundToInteger(double value);

// The number that a whole word stands for: a literal, a scalar, N, PI, _MV_, a parameter label, a
// 1 x 1 matrix, an element A(i,j) or a data cell X(i). Only a bad subscript is reported.
std::optional<double> ResolveExpressionOperand(Engine& engine, std::string_view word);
// The same, rounded.
std::optional<int> ResolveInteger(Engine& engine, std::string_view word);

struct OptionValues {
  Vector values;
  bool is_grid = false;  // written first(step)last: the values are those three
};

// A list of numbers: operands, matrices (all their elements), A(first:last) and count_value.
// Fails with message 32 if it cannot be read or has more than `capacity` values.
inline constexpr std::size_t kMaxOptionValues = 50'000;
OptionValues ReadOptionValue(Engine& engine, std::string_view list,
                             std::size_t capacity = kMaxOptionValues);
// Returns nothing instead.
std::optional<OptionValues> TryReadOptionValue(Engine& engine, std::string_view list,
                                               std::size_t capacity = kMaxOptionValues);

// A title with its \name references filled in. One that is too long or names something unknown is
// reported and comes back empty; the command goes on.
std::string ParseTitleOption(Engine& engine, std::string_view value);

}  // namespace rorode
