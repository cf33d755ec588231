/*
 * Reads the value of one specification as a number, a list or a variable for the handlers that
 * store options. The readers share one pattern: each tries to resolve the value and, where that
 * fails, passes the caller's Refusal to Refuse, which reports it and gives up the command. None of
 * them returns a failure, so a handler can use the result at once.
 */
#include "kernel/options/option.h"

#include <cmath>

#include "common/engine.h"
#include "common/messages.h"
#include "common/names.h"
#include "common/output.h"
#include "common/scanning.h"
#include "common/text.h"
#include "data/expand.h"
#include "format/format.h"

namespace rorode {

// Matches prefixes, not whole words: NORMAL fits "N P". An empty list fits nothing.
bool BeginsWithOneOf(std::string_view text, std::string_view beginnings) {
  for (; !beginnings.empty(); beginnings = After(beginnings, ' ')) {
    if (text.starts_with(Before(beginnings, ' '))) return true;
  }
  return false;
}

std::string_view Option::argument() const {
  const std::string_view whole = value();
  if (whole.size() < 2 || !whole.starts_with('(') || !whole.ends_with(')')) return whole;
  return whole.substr(1, whole.size() - 2);
}

// The message, and a line that names the specification as it was read, whose keyword may be
// another's: the first three or four letters choose an option.
void Option::Refuse(const Refusal& refusal) const {
  if (refusal.text.empty()) {
    ReportNumberedMessage(engine, refusal.message);
  } else {
    ReportNumberedMessage(engine, refusal.message, refusal.text);
  }
  engine.out().WriteOutputLine("In the specification ;" + std::string(text));
  // Must not return, since the readers dereference their optional right after calling Refuse.
  AbandonCommand();
}

void Option::RequireNoValue() const {
  // Looks for the equals sign rather than a value, so ;Upper= with nothing after it is refused
  // too.
  if (!Contains(text, "=")) return;
  Refuse({Message::OptionValueRefused,
          format::Text("('The specification ;',A3,' is a switch and takes no value.')", text)});
}

double Option::Number(const Refusal& refusal) const {
  const std::optional<double> number = ResolveExpressionOperand(engine, value());
  if (!number) Refuse(refusal);
  return *number;
}

int Option::Integer(const Refusal& refusal) const {
  const std::optional<int> integer = ResolveInteger(engine, value());
  if (!integer) Refuse(refusal);
  return *integer;
}

size_t Option::AtLeast(int least, const Refusal& refusal) const {
  const int integer = Integer(refusal);
  if (integer < least) Refuse(refusal);
  // Holds only if least is 0 or more; otherwise a negative integer could pass and wrap to a huge
  // size.
  return static_cast<size_t>(integer);
}

size_t Option::WholeAtLeast(int least, const Refusal& refusal) const {
  constexpr double kFraction = 1e-4;
  const size_t count = AtLeast(least, refusal);
  // The value is read again as a real number: 2.5 is 0.5 away from either whole neighbour and is
  // refused, while 3.00005 passes as 3.
  if (std::abs(Number(refusal) - static_cast<double>(count)) > kFraction) Refuse(refusal);
  return count;
}

std::vector<double> Option::Numbers(const Refusal& refusal) const {
  const std::optional<OptionValues> list = TryReadOptionValue(engine, value());
  if (!list || list->values.empty()) Refuse(refusal);
  return list->values;
}

VariableId Option::Variable(const Refusal& refusal) const {
  // Only the part before the first comma is looked up, so X,Y gives X.
  const std::optional<VariableId> variable = LookupVariable(engine, Before(value(), ','));
  if (!variable) Refuse(refusal);
  return *variable;
}

TermList Option::ListOf(std::string_view list, const Refusal& refusal,
                        const ListRules& rules) const {
  try {
    if (rules.expand) ExpandCategoricalVariable(engine, list);
    return ExpandVariableList(engine, list, rules);
  } catch (const CommandError&) {
    // The list's own messages have named the item; this one names the option.
    Refuse(refusal);
  }
}

}  // namespace rorode
