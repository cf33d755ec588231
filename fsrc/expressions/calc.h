// CALC, the calculator.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace rorode {

class Engine;
struct Command;

// The draws of a simulated multivariate normal probability, set by CALC;REP(n)$.
// engine.table<MvnReplications>()
struct MvnReplications {
  std::optional<std::size_t> count;  // the default number of draws unless it has been set
};

// A specification that fails is reported and the next one runs.
void RunCalcCommand(Engine& engine, const Command& command);

// The same for another command's scalar work ("A=1;B=A+1"); nothing is listed.
void RunCalcSpecifications(Engine& engine, std::string_view text);

// The value of one expression, "2*XBR(X)+B(1)". Reports what is wrong with it, and then fails.
double EvaluateCalcExpression(Engine& engine, std::string_view expression);

}  // namespace rorode
