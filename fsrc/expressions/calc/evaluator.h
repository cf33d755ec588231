// The value of an expression of CALC, straight from its tree: it is wanted only once.
#pragma once

#include <string_view>

#include "expressions/calc/call.h"

namespace rorode {

// Reports what is wrong with the expression, and then fails.
double EvaluateCalcExpression(const CalcContext& context, std::string_view text);

}  // namespace rorode
