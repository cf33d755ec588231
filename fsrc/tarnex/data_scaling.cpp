/*
 * Reads the scaling text from left to right, cutting off the variable list, the optional list of
 * alternatives and the grid in turn, and ends the command at the first part that does not fit. The
 * result holds what to scale and where to search; the factor itself is left for the caller, which
 * sets it after the search over the grid.
 */
#include "tarnex/data_scaling.h"

#include <cmath>

#include "common/engine.h"
#include "common/messages.h"
#include "common/scanning.h"
#include "common/variable_list.h"

namespace rorode {
namespace {

// Furthest positions at which the closing marks are accepted, the first counted in the whole text
// and the second from the opening bracket.
constexpr size_t kParenthesisReach = 400;
constexpr size_t kBracketReach = 80;

[[noreturn]] void FailScaling(Engine& engine, std::string_view text) {
  Fail(engine, Message::ChoiceScalingSyntax, text);
}

}  // namespace

ScalingGrid ParseScalingSpecification(Engine& engine, std::string_view text,
                                      const ChoiceSet& choices, const Term& response) {
  ScalingGrid grid;
  const size_t close = text.find(')');
  if (!text.starts_with('(') || close == std::string_view::npos || close > kParenthesisReach) {
    FailScaling(engine, "Did not find closing paren in ;SCALE(list) spec");
  }
  const std::optional<TermList> variables =
      TryExpandVariableList(engine, text.substr(1, close - 1));
  if (!variables || variables->empty())
    FailScaling(engine, "The list of variables to be scaled has an error");
  if (variables->size() > kMostScaledVariables)
    FailScaling(engine, "Only 40 or fewer variables may be scaled");
  for (const Term& term : *variables) {
    if (!term.is_variable()) FailScaling(engine, "The list of variables to be scaled has an error");
    if (term == response) FailScaling(engine, "You are attempting to scale the LHS variable.");
    grid.scaling.variables.push_back(term.variable);
  }
  std::string_view rest = text.substr(close + 1);
  if (rest.starts_with('[')) {
    const size_t end = rest.find(']');
    if (end == std::string_view::npos || end > kBracketReach) {
      FailScaling(engine, "Did not find ] looking for [choices] for scaling.");
    }
    const std::string_view list = rest.substr(1, end - 1);
    if (list.empty()) FailScaling(engine, "In scaling spec, [choices list] has an unknown name");
    // One flag for each alternative in the order of the choice set; with 4 alternatives, naming
    // the second and fourth gives false, true, false, true. Without brackets the vector stays as
    // it was made.
    grid.scaling.alternatives.assign(choices.size(), false);
    size_t begin = 0;
    // The bound includes the size, so that a trailing comma leads to a lookup of an empty name.
    // For "a,b" begin goes 0, 2, 4 and the loop ends.
    while (begin <= list.size()) {
      const size_t comma = std::min(list.find(',', begin), list.size());
      const std::optional<size_t> j = choices.Find(list.substr(begin, comma - begin));
      if (!j) FailScaling(engine, "In scaling spec, [choices list] has an unknown name");
      grid.scaling.alternatives[*j] = true;
      begin = comma + 1;
    }
    rest = rest.substr(end + 1);
  }
  if (!rest.starts_with('=')) FailScaling(engine, "The list of values given for SCALE grid is bad");
  const std::optional<OptionValues> values = TryReadOptionValue(engine, rest.substr(1));
  if (!values) FailScaling(engine, "The list of values given for SCALE grid is bad");
  const Vector& v = values->values;
  if (v.size() != 3 && v.size() != 4)
    FailScaling(engine, "Grid must = Lo,Hi,N or Lo,Hi,N,N2. Check spec.");
  // Written as a negation so that a value that is not a number is refused too.
  if (!(v[0] > 0 && v[1] > v[0]))
    FailScaling(engine, "Grid must have Low > 0 and High > low. Check #s.");
  const auto points = [&](double n) { return std::round(n); };
  for (size_t i = 2; i < v.size(); ++i) {
    // The counts are tested after rounding, as they are stored, so 1.5 passes as 2; testing before
    // the casts keeps negative numbers out of size_t.
    if (points(v[i]) < 2 || points(v[i]) > static_cast<double>(kMostGridPoints)) {
      FailScaling(engine, "Number of grid points must be 2,3,... up to 20.");
    }
  }
  grid.low = v[0];
  grid.high = v[1];
  grid.points = static_cast<size_t>(points(v[2]));
  // With three values this stays 0, meaning no finer grid.
  if (v.size() == 4) grid.finer_points = static_cast<size_t>(points(v[3]));
  return grid;
}

}  // namespace rorode
