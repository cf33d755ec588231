// Matrix expressions, evaluated as they are read.
//
//   sum      = product {("+" | "&" | "-" | "~") product}
//   product  = signed {("*" | "|" | "@") signed}
//   signed   = ["-"] term
//   term     = primary {"'" [[middle] primary] | "(" subscripts ")" | ("^" | "!") exponent}
//   middle   = "[" term "]" | "<" term ">"
//   primary  = name | number | name "(" arguments ")" | value "[" size "]" | "[" list "]"
//            | "<" term ">" | "(" sum ")" | "{" calculation "}" | "1/" primary | "./" primary
#pragma once

#include <string_view>
#include <vector>

#include "common/message_table.h"
#include "matrix/language/context.h"

namespace rorode::matrix {

// These throw a Fault, and never return an empty matrix or one that is not finite.
Matrix EvaluateMatrixExpression(Context& context, std::string_view text);

// An argument of a function is one signed term. `if_bad` is the message for one that is not.
Matrix EvaluateArgument(Context& context, std::string_view text, Message if_bad);
std::vector<Matrix> EvaluateArguments(Context& context, std::string_view text, Message if_bad);

// A number or scalar as a whole number, or a list of them; nothing if one cannot be read.
std::optional<long> ReadSubscript(Engine& engine, std::string_view text);
std::optional<std::vector<long>> ReadSubscripts(Engine& engine, std::string_view text);

}  // namespace rorode::matrix
