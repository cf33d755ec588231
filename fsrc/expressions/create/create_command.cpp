// Tells the forms of CREATE apart, and undoes a command that fails.
#include <string>

#include "common/data_area.h"
#include "common/engine.h"
#include "common/scanning.h"
#include "common/text.h"
#include "expressions/condition.h"
#include "expressions/create.h"
#include "expressions/create/errors.h"
#include "expressions/create/forms.h"
#include "expressions/title.h"

namespace rorode {
namespace {

// What follows any IF[condition] at the start; nothing if the condition does not hold.
std::string_view ApplyLeadingConditions(Engine& engine, std::string_view text) {
  while (text.starts_with("IF[")) {
    const size_t close = FoundOrFail(engine, FindClosingBracket(text, 2),
                                     "Did not find closing ] for IF[...] | transform $;");
    try {
      if (!ConditionHolds(engine, After(text.substr(0, close), '['))) return {};
    } catch (const CommandError&) {
      FailCreate(engine, "Syntax problem in IF[condition] | create command.");
    }
    text.remove_prefix(close + 1);
    if (text.starts_with(';') || text.starts_with('|')) text.remove_prefix(1);
  }
  return text;
}

// "A,B" makes both missing in the sample.
std::string AssignmentsOfMissing(std::string_view names) {
  std::string statements;
  for (const std::string_view specification : SplitSpecifications(names)) {
    for (const std::string_view name : Split(specification, ',')) {
      statements += std::string(name) + (name == "FILL" ? ";" : "=_MV_;");
    }
  }
  return statements;
}

// The forms target=FUNCTION(arguments), which must be the whole command. False for any other text.
bool RunWholeCommandFunction(Engine& engine, std::string_view text) {
  const std::string_view target = Before(text, '=');
  const std::string_view call = After(text, '=');
  if (Contains(text, ";") || Contains(target, "(") || !call.ends_with(')')) return false;
  const std::string_view name = Before(call, '(');
  const std::string_view arguments = After(call.substr(0, call.size() - 1), '(');
  constexpr size_t kPrefix = std::string_view("GROUP").size();
  if (name == "MBX") {
    CreateRowProducts(engine, target, arguments);
  } else if (name == "RMN") {
    CreateMultivariateNormalSample(engine, target, arguments);
  } else if ((name.starts_with("GROUP") || name.starts_with("MNL_P")) &&
             IsGroupFunction(name.substr(kPrefix))) {
    ComputeGroupFunction(engine, target, name.substr(kPrefix), arguments);
  } else {
    return false;
  }
  return true;
}

FaultLog RunForm(Engine& engine, std::string_view text) {
  const std::string_view right_side = After(text, '=');
  if (text.starts_with("[BY")) {
    ComputeGroupSums(engine, text);
  } else if (right_side.starts_with("GROUPS(")) {
    DefineConstructedGroups(engine, Before(text, '='), After(right_side, '('));
  } else if (text.starts_with("EXPAND(")) {
    ExpandIntoDummies(engine, After(text, '('));
  } else if (text.starts_with("[LAG]=")) {
    const double value = FoundOrFail(engine, ResolveExpressionOperand(engine, right_side),
                                     "Create;[Lag]=value$ Could not read value.");
    engine.table<LagFallbackValue>().value =
        engine.data().IsMissingValue(value) ? std::nullopt : std::optional(value);
  } else if (right_side.empty()) {
    return RunCreateStatements(engine, AssignmentsOfMissing(Before(text, '=')));
  } else if (Contains(text, "SCL(")) {
    ScaleNamelist(engine, text);
  } else if (!RunWholeCommandFunction(engine, text)) {
    return RunCreateStatements(engine, text);
  }
  return {};
}

FaultLog RunFormOrChangeNothing(Engine& engine, std::string_view text) {
  DataAreaState before = engine.data();  // shares its columns with the data
  try {
    return RunForm(engine, text);
  } catch (...) {
    engine.data() = std::move(before);
    throw;
  }
}

}  // namespace

void RunCreateCommand(Engine& engine, std::string_view text, StackRoutine stack) {
  // A variable named TITLE has come with its letter case and blanks, as a title does.
  const std::string compact = UpperCaseText(SqueezeBlanks(WriteLeadingTitle(engine.out(), text)));
  text = ApplyLeadingConditions(engine, compact);
  while (text.ends_with(';')) text.remove_suffix(1);
  if (stack != nullptr && Contains(text, "=STK(")) return stack(engine, text);
  const FaultLog faults = RunFormOrChangeNothing(engine, text);
  if (!faults.empty()) faults.Report(engine);
  WarnBoundedDataValues(engine);
  if (!faults.empty()) AbandonCommand();
}

}  // namespace rorode
