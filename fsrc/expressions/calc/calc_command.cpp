// The specifications of CALC: assignments, switches, conditions and the listing of results.
#include <optional>
#include <string>

#include "common/command.h"
#include "common/engine.h"
#include "common/export_file.h"
#include "common/for_prefix.h"
#include "common/matrix_table.h"
#include "common/messages.h"
#include "common/names.h"
#include "common/output.h"
#include "common/run_control.h"
#include "common/scalar_table.h"
#include "common/scanning.h"
#include "common/text.h"
#include "common/variable_list.h"
#include "expressions/calc.h"
#include "expressions/calc/evaluator.h"
#include "expressions/condition.h"
#include "expressions/title.h"
#include "numerics/random/generator.h"

namespace rorode {
namespace {

// What *Result* holds after a specification that failed.
constexpr double kNoResult = -1e30;
// The complaint in SetReplications spells this limit out as 10000, so the two have to change
// together.
constexpr int kMostReplications = 10'000;

// "[ELSE]" or "(ELSE)" at the start of a text.
bool StartsWithMarker(std::string_view text, std::string_view word) {
  // Both spellings have the same length, which lets the callers pass the size of "[ELSE]" or
  // "[ENDIF]" to TakeMarker for either.
  const std::string name(word);
  return text.starts_with('[' + name + ']') || text.starts_with('(' + name + ')');
}

// The text between the parentheses of "RAN(123)".
std::string_view ArgumentOf(std::string_view specification) {
  // Cuts at the last ")" so that an argument with its own parentheses stays whole: "RAN(B(1))"
  // gives "B(1)". Without any ")" rfind returns npos and the text runs to its end.
  return After(specification.substr(0, specification.rfind(')')), '(');
}

// Runs the specifications of one command from left to right. rest_ shrinks from the front as they
// are taken, and whatever must end the command early empties it. A failure is thrown as a
// CommandError and caught in Run, so the methods below can stop at any point.
class Calculator {
 public:
  enum class Listing { Allowed, Never };

  // rest_ is a view, so the text of the command must outlive the calculator. The sample comes from
  // the prefix if it has one, and then N is labelled "SubSmplN".
  Calculator(Engine& engine, const ForPrefix& prefix, Listing listing)
      : engine_(engine),
        context_{engine, prefix.sample.value_or(engine.sample())},
        is_subsample_(prefix.sample.has_value()),
        may_list_(listing == Listing::Allowed),
        rest_(WriteLeadingTitle(engine.out(), prefix.rest)) {}

  void Run() {
    // Looks ahead without taking the word; the loop below still meets it as a switch. Only here
    // does PEEK turn the listing on: later in the command it changes the number format alone.
    if (may_list_ && (rest_.starts_with("LIST") || rest_.starts_with("PEEK"))) {
      context_.listing = true;
      full_precision_ = rest_.starts_with("PEEK");
    }
    while (!rest_.empty()) {
      try {
        // The text is taken off rest_ before it runs, so after a failure the loop goes on with the
        // next specification and cannot meet the same one twice.
        if (!FollowConditional()) RunSpecification(TakeSpecification());
      } catch (const CommandError&) {
        engine_.scalars().last_result = kNoResult;
      }
    }
    // Results computed while the listing was off count too: "A=1;LIST;B=2" lists one value and
    // reports 2.
    if (context_.listing && results_ > 1) {
      engine_.out().Line("('Calculator: Computed',I4,' scalar results')", results_);
    }
  }

 private:
  std::string_view TakeSpecification() {
    const std::string_view specification = Before(rest_, ';');
    rest_ = After(rest_, ';');
    return specification;
  }

  // ---- IF[...], [ELSE] and [ENDIF]. A marker followed by ";" or "|" opens a block.

  bool FollowConditional() {
    // Returns true once it has taken something from rest_. On false rest_ is untouched, and Run
    // treats its start as an ordinary specification.
    if (rest_.starts_with("IF[") || rest_.starts_with("IF(")) {
      FollowIf();
    } else if (StartsWithMarker(rest_, "ELSE")) {
      FollowElse();
    } else if (StartsWithMarker(rest_, "ENDIF")) {
      // Reached after a branch that ran; there is nothing to skip, only the condition to forget,
      // so that a later [ELSE] cannot attach to it.
      TakeMarker(std::string_view("[ENDIF]").size());
      last_condition_.reset();
    } else {
      return false;
    }
    return true;
  }

  // For "IF[A>1]B=2;C=3" the bracket opens at 2 and closes at 6, the condition is the 3 characters
  // "A>1", and "B=2;C=3" is left. If A is 0, only B=2 is skipped and C=3 still runs.
  void FollowIf() {
    constexpr size_t kOpen = 2;
    // The search stops at the first ";" so that an unclosed bracket is not paired with one in a
    // later specification.
    const std::optional<size_t> close = FindClosingBracket(Before(rest_, ';'), kOpen);
    if (!close) {
      // Without this the loop in Run would find the same IF at the start of rest_ again and never
      // end.
      TakeSpecification();
      Fail(engine_, Message::CreateIfNotClosed);
    }
    const std::string_view condition = rest_.substr(kOpen + 1, *close - kOpen - 1);
    const bool is_block = TakeMarker(*close + 1);
    try {
      last_condition_ = ConditionHolds(engine_, condition);
    } catch (const CommandError&) {
      rest_ = {};  // neither branch may run
      throw;
    }
    // Stops in front of [ELSE], which FollowElse then takes and, seeing a false condition, runs.
    if (!*last_condition_) SkipBranch(is_block, "ELSE");
  }

  // A single condition is remembered, and the exchange clears it, so a second [ELSE] for the same
  // IF is reported as having none.
  void FollowElse() {
    const bool is_block = TakeMarker(std::string_view("[ELSE]").size());
    const std::optional<bool> taken = std::exchange(last_condition_, std::nullopt);
    // An [ELSE] without an IF has its branch skipped as well. This comes before the failure below,
    // since Run would otherwise carry on inside that branch.
    if (taken.value_or(true)) SkipBranch(is_block, "ENDIF");
    if (!taken)
      Fail(engine_, Message::CalcElseWithoutIf, "Found [ELSE], but no prior IF[...] was set.");
  }

  // True if it opens a block.
  bool TakeMarker(size_t length) {
    // Takes the one separator that opens a block along with the marker, leaving rest_ at the first
    // specification of the branch.
    rest_.remove_prefix(length);
    const bool is_block = rest_.starts_with(';') || rest_.starts_with('|');
    if (is_block) rest_.remove_prefix(1);
    return is_block;
  }

  // One specification, or a block up to `marker` or its [ENDIF].
  void SkipBranch(bool is_block, std::string_view marker) {
    if (!is_block) TakeSpecification();
    // Whole specifications are taken, so a marker is recognized only at the start of one. The
    // marker itself stays in rest_; a block without one is skipped to the end of the command.
    while (is_block && !rest_.empty() && !StartsWithMarker(rest_, marker) &&
           !StartsWithMarker(rest_, "ENDIF")) {
      TakeSpecification();
    }
  }

  // ---- The other specifications.

  void RunSpecification(std::string_view text) {
    // The order of these tests decides what a text means. A lone name is shown under its own label
    // and leaves last_result alone, while an expression such as "A+1" goes through Evaluate, which
    // sets it.
    if (text.empty() || SetSwitch(text) || ShowNamedValue(text)) return;
    // The test for "=" keeps "DELETED=1" an assignment.
    if (text.starts_with("DELETE") && !Contains(text, "=")) return Delete(text);
    if (text.starts_with("EXPORT=")) return Export(After(text, '='));
    if (text.starts_with("RAN(")) return SetSeed(ArgumentOf(text));
    if (text.starts_with("REP(")) return SetReplications(ArgumentOf(text));
    if (!Contains(text, "=")) return Show("*Result*", Evaluate(text));
    if (text.starts_with("MISSINGVALUE=")) {
      // An operand that does not resolve falls through to the assignment below.
      if (const auto code = ResolveExpressionOperand(engine_, After(text, '='))) {
        return ReportMissingValueChange(engine_, *code, MissingValueChange::ByCalc);
      }
    }
    Assign(Before(text, '='), After(text, '='));
  }

  // Returns whether the text was a switch. TABLE and TEXT are accepted and change nothing.
  bool SetSwitch(std::string_view text) {
    if (text == "PEEK") {
      full_precision_ = true;
    } else if (text == "LIST" || text.starts_with("LIST(EX")) {
      context_.listing = may_list_;
      // Any form but the plain LIST asks for the iteration number in each line. It stays on for
      // the rest of the command, even after a plain LIST.
      lists_iteration_ |= text != "LIST";
    } else if (text == "NOLIST") {
      context_.listing = false;
      engine_.out().Line("('+',36('-'),'+',/,'| ',A35,'|',/,'+',36('-'),'+')",
                         "End of Listed Calculator Results");
    } else {
      return text == "TABLE" || text == "TEXT";
    }
    return true;
  }

  bool ShowNamedValue(std::string_view name) {
    if (name == "N") {
      Show(is_subsample_ ? "SubSmplN" : "Sample N", static_cast<double>(context_.sample.size()));
    } else if (const auto scalar = LookupName(engine_, engine_.scalars(), name)) {
      Show(engine_.scalars().name(*scalar), engine_.scalars()[*scalar]);
    } else if (const auto matrix = LookupName(engine_, engine_.matrices(), name)) {
      Show(engine_.matrices().name(*matrix), EvaluateCalcExpression(context_, name));
    } else {
      return false;
    }
    return true;
  }

  // Ends the command. The list may follow the keyword directly or after a separator.
  void Delete(std::string_view text) {
    std::string_view list = text.substr(std::string_view("DELETE").size());
    if (list.empty()) list = TakeSpecification();
    if (list.starts_with(':') || list.starts_with(',')) list.remove_prefix(1);
    // Emptied before the list is expanded, so a bad name in it ends the command too.
    rest_ = {};
    ScalarTable& scalars = engine_.scalars();
    for (const ScalarId id : ExpandScalarList(list)) {
      // The ids are gathered before the first removal, and a scalar named twice is already gone
      // the second time. Reserved scalars are passed over without a message.
      if (scalars.Contains(id) && !ScalarTable::IsReserved(id)) scalars.Remove(id);
    }
  }

  void Export(std::string_view list) {
    auto& file = engine_.table<ExportFile>();
    if (!file.is_open())
      Fail(engine_, Message::ExportFileNotOpen,
           "You must OPEN;EXPORT=file before exporting results");
    const std::string_view rest = std::exchange(rest_, {});  // a bad list ends the command
    // Expanded before anything is written, so a bad list leaves the file as it was.
    const std::vector<ScalarId> ids = ExpandScalarList(list);
    rest_ = rest;
    const ScalarTable& scalars = engine_.scalars();
    file.WriteLine("Scalar Results");
    for (const ScalarId id : ids) {
      file.WriteLine(format::Text("(A8,',',G14.6)", scalars.name(id), scalars[id]));
    }
    file.WriteLine("");
  }

  std::vector<ScalarId> ExpandScalarList(std::string_view list) {
    std::vector<ScalarId> ids;
    // The expansion yields places in the table's list of names, which are turned into ids here.
    for (const size_t place : ExpandNameList(engine_, list, NamesIn(engine_.scalars()))) {
      ids.push_back(engine_.scalars().ids()[place]);
    }
    return ids;
  }

  void SetSeed(std::string_view operand) {
    const std::optional<double> seed = ResolveExpressionOperand(engine_, operand);
    if (!seed) Fail(engine_, Message::CalcBadSeed);
    engine_.table<RandomGenerator>().SetRandomSeed(*seed);
    // Counts as a result of the command but leaves last_result as it was.
    Show("Seed", *seed);
  }

  void SetReplications(std::string_view operand) {
    const std::optional<int> count = ResolveInteger(engine_, operand);
    // The lower bound must hold before the cast below, which would turn a negative count into a
    // huge one.
    if (!count || *count < 1 || *count > kMostReplications) {
      Fail(engine_, Message::CalcBadReplications,
           "Replications for MVN probabilities, bad or > 10000.");
    }
    engine_.table<MvnReplications>().count = static_cast<size_t>(*count);
    Show("Replctns", *count);
  }

  // ---- Assignments.

  void Assign(std::string_view target, std::string_view expression) {
    // A 1 by 1 matrix of that name takes the value in its element and no scalar is made. Other
    // names go through RequireAssignable.
    const std::string name = NameForNewObject(engine_, target);
    MatrixTable& matrices = engine_.matrices();
    const std::optional<MatrixId> matrix = matrices.Find(name);
    if (matrix && !MatrixTable::IsReserved(*matrix) && matrices[*matrix].size() == 1) {
      // Computed before the store, so an expression that fails leaves the old element in place.
      const double value = Evaluate(expression);
      matrices.elements(*matrix)[0] = value;
      return Show(name, value);
    }
    // Checked ahead of the expression, so a refused name costs no evaluation and draws no random
    // numbers.
    RequireAssignable(name);
    const double value = Evaluate(expression);
    engine_.scalars().SetResultScalar(name, value);
    Show(name, value);
  }

  // An existing scalar only has to be open to change; a new one needs room, a valid name and one
  // that is not in use.
  void RequireAssignable(const std::string& name) {
    if (name == "N") Fail(engine_, Message::CalcAssignsN);
    if (const std::optional<ScalarId> id = engine_.scalars().Find(name)) {
      const auto& procedure = engine_.run().procedure;
      if (procedure && procedure->loop_scalar == id) Fail(engine_, Message::CalcChangesLoopScalar);
      // kFStat is the one scalar outside the user's own that may be assigned.
      if (!ScalarTable::IsUserScalar(*id) && *id != scalar::kFStat) {
        Fail(engine_, Message::ScalarNameReserved);
      }
      // Leaves before the test for room, so existing scalars can still change when the table is
      // full.
      return;
    }
    if (engine_.scalars().is_full()) Fail(engine_, Message::NoRoomForScalar);
    if (!ValidateNewName(name)) {
      Fail(engine_, Message::CalcBadResultName,
           "NAME on LHS of CALC function is not a valid name.");
    }
    if (!CheckNameAvailable(engine_, name, NameKind::Scalar)) Fail(engine_, Message::NameConflict);
  }

  double Evaluate(std::string_view expression) {
    const double value = EvaluateCalcExpression(context_, expression);
    // Reached only on success; after a failure Run stores kNoResult instead.
    engine_.scalars().last_result = value;
    return value;
  }

  void Show(std::string_view label, double value) {
    ++results_;
    if (!context_.listing) return;
    Output& out = engine_.out();
    // Takes precedence over the iteration format.
    if (full_precision_) return out.Line("('[CALC] ',A8,'= ',D24.17)", label, value);
    const auto& procedure = engine_.run().procedure;
    const std::string line = lists_iteration_
                                 ? format::Text("('[CALC:Iteration=',I4.4,'] ',A8,'= ',F15.7)",
                                                procedure ? procedure->pass : 0, label, value)
                                 : format::Text("('[CALC] ',A8,'= ',F16.7)", label, value);
    // A Fortran field too narrow for its number is filled with asterisks. F16.7 holds 12345678.5,
    // which needs 16 places, but not 123456789, which needs 17; such a value is written again with
    // an exponent, and without the iteration number.
    if (line.ends_with('*')) return out.Line("('[CALC] ',A8,'= ',D16.7)", label, value);
    out.WriteOutputLine(line);
  }

  Engine& engine_;
  CalcContext context_;
  const bool is_subsample_;
  const bool may_list_;
  std::string_view rest_;  // what has yet to be run
  bool full_precision_ = false;
  bool lists_iteration_ = false;
  std::optional<bool> last_condition_;  // of the IF that an ELSE would belong to
  size_t results_ = 0;
};

void RunCalc(Engine& engine, std::string_view text, Calculator::Listing listing) {
  // Set up before the calculator, whose constructor may already write a title, and held in a local
  // so that it lasts until Run is done.
  const auto quiet = engine.out().Silence(engine.run().IsReplicatePass());
  Calculator(engine, ParseForPrefix(engine, text), listing).Run();
}

}  // namespace

void RunCalcCommand(Engine& engine, const Command& command) {
  RunCalc(engine, command.text, Calculator::Listing::Allowed);
}

void RunCalcSpecifications(Engine& engine, std::string_view text) {
  RunCalc(engine, text, Calculator::Listing::Never);
}

double EvaluateCalcExpression(Engine& engine, std::string_view expression) {
  // CalcCall keeps a reference to the context, so the temporary has to last until the value is
  // back, as it does to the end of this statement.
  return EvaluateCalcExpression(CalcContext{engine, engine.sample()}, expression);
}

}  // namespace rorode
