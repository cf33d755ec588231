// Tells the forms of CREATE apart, and undoes a command that fails.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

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
  // Several IF[...] prefixes in a row act as a logical and: the first that does not hold ends the
  // scan, and the later ones are not evaluated.
  while (text.starts_with("IF[")) {
    // Index 2 is the opening bracket of "IF[".
    const size_t close = FoundOrFail(engine, FindClosingBracket(text, 2),
                                     "Did not find closing ] for IF[...] | transform $;");
    try {
      if (!ConditionHolds(engine, After(text.substr(0, close), '['))) return {};
    } catch (const CommandError&) {
      // Turns the condition's own CommandError into a message of CREATE; other exceptions pass
      // through unchanged.
      FailCreate(engine, "Syntax problem in IF[condition] | create command.");
    }
    // At most one separator goes with each bracket, so "IF[N>5];Y=1" leaves "Y=1".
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
      // FILL stays a bare statement instead of becoming a target: "A,FILL,B" gives
      // "A=_MV_;FILL;B=_MV_;".
      statements += std::string(name) + (name == "FILL" ? ";" : "=_MV_;");
    }
  }
  return statements;
}

// target=FUNCTION(arguments): a function that fills a whole column at once.
struct WholeColumnCall {
  // The three views point into the command text and must not outlive it.
  std::string_view target;
  std::string_view name;
  std::string_view arguments;
};

// GROUP and MNL_P both have five letters, so one length strips either prefix: GROUPMEAN gives
// MEAN, and MNL_PROBS gives ROBS.
constexpr size_t kGroupPrefix = std::string_view("GROUP").size();

std::optional<WholeColumnCall> ReadWholeColumnCall(std::string_view text) {
  const std::string_view target = Before(text, '=');
  const std::string_view call = After(text, '=');
  // A bracket before the first '=' marks a conditional statement: in "IF(X=1)Y=MBX(...)" the
  // target would read "IF(X". Such a statement goes through the sample instead.
  if (Contains(text, ";") || Contains(target, "(") || !call.ends_with(')')) return std::nullopt;
  const std::string_view name = Before(call, '(');
  const bool known = name == "MBX" || name == "RMN" ||
                     ((name.starts_with("GROUP") || name.starts_with("MNL_P")) &&
                      IsGroupFunction(name.substr(kGroupPrefix)));
  if (!known) return std::nullopt;
  // "M=GROUPMEAN(X,PDS=5)" gives target M, name GROUPMEAN and arguments "X,PDS=5".
  return WholeColumnCall{target, name, After(call.substr(0, call.size() - 1), '(')};
}

void RunWholeColumnCall(Engine& engine, const WholeColumnCall& call) {
  if (call.name == "MBX") return CreateRowProducts(engine, call.target, call.arguments);
  if (call.name == "RMN")
    return CreateMultivariateNormalSample(engine, call.target, call.arguments);
  // Reached for names that ReadWholeColumnCall accepted as group functions, which
  // ComputeGroupFunction requires.
  ComputeGroupFunction(engine, call.target, call.name.substr(kGroupPrefix), call.arguments);
}

// Statements of the usual kind go through the sample together. A whole-column function among
// them runs in its place, as if the statements before and after it were commands of their own.
FaultLog RunStatementsInOrder(Engine& engine, std::string_view text) {
  const std::vector<std::string_view> specifications = SplitSpecifications(text);
  if (std::ranges::none_of(specifications, [](std::string_view specification) {
        return ReadWholeColumnCall(specification).has_value();
      })) {
    return RunCreateStatements(engine, text);
  }
  std::string pending;
  for (const std::string_view specification : specifications) {
    const std::optional<WholeColumnCall> call = ReadWholeColumnCall(specification);
    if (!call) {
      pending += std::string(specification) + ';';
      continue;
    }
    // The statements collected so far must run first, because the whole-column function may read
    // what they compute. In "A=X+1;B=GROUPMEAN(A,PDS=4);C=A-B", A is complete before B, and C
    // takes a second pass.
    if (!pending.empty()) {
      // Faults end the command here: neither the whole-column function nor anything after it runs.
      if (FaultLog faults = RunCreateStatements(engine, pending); !faults.empty()) return faults;
      pending.clear();
    }
    RunWholeColumnCall(engine, *call);
  }
  return pending.empty() ? FaultLog{} : RunCreateStatements(engine, pending);
}

FaultLog RunForm(Engine& engine, std::string_view text) {
  const std::string_view right_side = After(text, '=');
  // The order of the tests matters. EXPAND(x) without a '=' has an empty right side, so it must be
  // recognized before the test that takes such text for a list of names to make missing.
  if (text.starts_with("[BY")) {
    ComputeGroupSums(engine, text);
  } else if (right_side.starts_with("GROUPS(")) {
    DefineConstructedGroups(engine, Before(text, '='), After(right_side, '('));
  } else if (text.starts_with("EXPAND(")) {
    ExpandIntoDummies(engine, After(text, '('));
  } else if (text.starts_with("[LAG]=")) {
    const double value = FoundOrFail(engine, ResolveExpressionOperand(engine, right_side),
                                     "Create;[Lag]=value$ Could not read value.");
    // Assigning the missing value removes the fallback instead of storing that number.
    engine.table<LagFallbackValue>().value =
        engine.data().IsMissingValue(value) ? std::nullopt : std::optional(value);
  } else if (right_side.empty()) {
    return RunCreateStatements(engine, AssignmentsOfMissing(Before(text, '=')));
  } else if (Contains(text, "SCL(")) {
    ScaleNamelist(engine, text);
  } else {
    return RunStatementsInOrder(engine, text);
  }
  // The forms that return nothing report failure by throwing, so reaching this point means there
  // are no faults to pass on.
  return {};
}

FaultLog RunFormOrChangeNothing(Engine& engine, std::string_view text) {
  DataAreaState before = engine.data();  // shares its columns with the data
  try {
    return RunForm(engine, text);
  } catch (...) {
    // Any exception, a user's stop included, puts the data area back as it was. State outside it,
    // such as the namelists, is not restored here, so a form should change that last.
    engine.data() = std::move(before);
    throw;
  }
}

}  // namespace

void RunCreateCommand(Engine& engine, std::string_view text, StackRoutine stack) {
  // A variable named TITLE has come with its letter case and blanks, as a title does.
  const std::string compact = UpperCaseText(SqueezeBlanks(WriteLeadingTitle(engine.out(), text)));
  // From here on the text is a view into `compact`, which therefore has to live until the command
  // ends.
  text = ApplyLeadingConditions(engine, compact);
  while (text.ends_with(';')) text.remove_suffix(1);
  // A stack command leaves here, so neither the restore on failure nor the warning below applies
  // to it.
  if (stack != nullptr && Contains(text, "=STK(")) return stack(engine, text);
  const FaultLog faults = RunFormOrChangeNothing(engine, text);
  if (!faults.empty()) faults.Report(engine);
  WarnBoundedDataValues(engine);
  // Abandoning comes last, so that the fault report and the warning about bounded values are both
  // written first.
  if (!faults.empty()) AbandonCommand();
}

}  // namespace rorode
