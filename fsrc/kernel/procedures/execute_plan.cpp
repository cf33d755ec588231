/*
 * Turns the text of an EXECUTE command into an ExecutePlan: the commands to run, the number of
 * passes, what changes between them and what ends them. ParseExecute makes one ExecuteParser per
 * call. Parse goes over the specifications several times, because some decide whether others
 * count: imputation, tags and rows are settled first, then the rest are read in the order written,
 * later loops and exits replacing earlier ones. Finish adds the commands and resolves
 * combinations. Parsing also acts on the engine: it can change the sample, seed the generator,
 * load a procedure and assign a scalar.
 */
#include "kernel/procedures/execute_plan.h"

#include <cmath>

#include "common/data_area.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/names.h"
#include "common/procedure_library.h"
#include "common/scalar_table.h"
#include "common/scanning.h"
#include "common/text.h"
#include "common/variable_list.h"
#include "data/sample_commands.h"
#include "estimation/replication/imputation.h"
#include "expressions/condition.h"
#include "kernel/procedures/parameters.h"
#include "kernel/procedures/stepping.h"
#include "kernel/procedures/tag_subsamples.h"
#include "numerics/random/generator.h"

namespace rorode {
namespace {

constexpr size_t kMaxRowPasses = 100'000;
constexpr size_t kDefaultImputations = 5;

// "name=first,last" or "name=first(step)last", whatever keyword the name may begin like.
bool IsScalarLoop(std::string_view specification) {
  // Two or more values, or text after a closing bracket, make a loop: I=1,5 and I=1(2)9 qualify,
  // I=5 does not. Commas inside brackets are not counted.
  const std::string_view name = Before(specification, '=');
  const std::string_view values = After(specification, '=');
  // These names take comma lists of their own. SAM=1,100 and SAMPLE=1,100 therefore stay requests
  // for rows, while SAMX=1,5 is a loop over a scalar SAMX.
  if (name.starts_with(':') || name == "SAM" || name == "IMPUTATION") return false;
  for (const std::string_view keyword : {"SAMP", "LABEL", "WHILE", "UNTIL"}) {
    if (name.starts_with(keyword)) return false;
  }
  return SplitOutsideBrackets(values, ',').size() > 1 || !After(values, ')').empty();
}

// Only the full word IMPUTATION is exempt from being a loop name, so IMPUTATION=A,B asks for
// imputation but IMP=1,3 steps a scalar IMP.
bool AsksForImputation(std::string_view specification) {
  return specification.starts_with("IM") && !IsScalarLoop(specification);
}

bool AsksForRows(std::string_view specification) {
  return specification.starts_with("SAM") && !IsScalarLoop(specification);
}

// Serves a single command, since Parse moves the finished plan out. Resampling settings gather in
// resampling_ and reach the plan only if Finish finds that resampling was asked for.
class ExecuteParser {
 public:
  explicit ExecuteParser(Engine& engine) : engine_(engine) {}

  ExecutePlan Parse(std::string_view text) {
    std::vector<std::string_view> specifications = SplitSpecifications(text);
    // Imputation is read first, wherever it was written, because the choice of row passes below
    // and the handling of N=, REP and the exits depend on it.
    for (const std::string_view specification : specifications) {
      if (AsksForImputation(specification)) ReadImputation(specification);
    }
    // Only the first specification can be a tag loop. ReadTagLoop edits the view held in the
    // vector, so FOR[I=1,5] stays there as I=1,5 and is read below as a scalar loop, while a tag
    // loop is already complete and is erased.
    if (!specifications.empty() && ReadTagLoop(specifications.front())) {
      specifications.erase(specifications.begin());
    }
    for (const std::string_view specification : specifications) {
      // This must be known before Read starts, so that an N= written ahead of the rows is passed
      // over just like one written after them.
      over_rows_ = over_rows_ || (AsksForRows(specification) && !over_tags() && !plan_.imputation);
    }
    for (const std::string_view specification : specifications) Read(specification);
    Finish();
    return std::move(plan_);
  }

 private:
  bool over_tags() const { return std::holds_alternative<TagLoop>(plan_.loop); }
  // The rows or the tags fix the passes, and whatever else would fix them is passed over.
  bool over_subsamples() const { return over_rows_ || over_tags(); }
  // True if neither rows, tags nor imputation govern the run. The answer does not change once Read
  // starts, so whether a specification is ignored does not depend on its position.
  bool is_plain() const { return !over_subsamples() && !plan_.imputation; }

  void Read(std::string_view specification) {
    const std::string_view value = After(specification, '=');
    const auto begins = [&](std::string_view keyword) {
      return specification.starts_with(keyword);
    };

    // The loop test comes before the keywords, so SEED=1,5 steps a scalar SEED and leaves the
    // generator alone.
    if (IsScalarLoop(specification)) return ReadScalarLoop(specification);
    if (AsksForImputation(specification)) return;
    if (begins("N=")) return ReadRepetitions(value);
    if (begins("SAM")) return ReadRows(value);
    if (begins("SEE")) return ReadSeed(value);
    if (begins(":")) return ReadVariableLoop(Before(specification, '=').substr(1), value);
    if (begins("WHILE") || begins("UNTIL")) return ReadCondition(specification);
    if (begins("T(")) return ReadThreshold(specification);
    if (begins("QUERY")) return ReadQuery(value);
    if (begins("PROC") && Contains(specification, "=")) return LoadProcedure(engine_, value);
    if (ReadSwitch(specification) || ReadResampling(specification)) return;
    // What no keyword claimed may still be name=value with a single value. Text with no readable
    // value fails there as an unknown specification.
    ReadScalarLoop(specification);
  }

  bool ReadSwitch(std::string_view specification) {
    const bool bare = !Contains(specification, "=");
    if (specification.starts_with("REP")) {
      if (plan_.imputation) plan_.imputation->shows_progress = true;
    } else if (specification.starts_with("IGNORE")) {
      plan_.ignores_errors = true;
    } else if (specification.starts_with("DEBU")) {
      plan_.echoes = !plan_.imputation && !over_tags();
    } else if (bare && specification.starts_with("UP")) {
      // Requiring a bare word leaves UP=3 to be read as a scalar.
      plan_.load_only = true;
    } else if (bare && specification.starts_with("SI") && specification.size() == 6) {
      plan_.silent = true;
    } else {
      return false;
    }
    return true;
  }

  bool ReadResampling(std::string_view specification) {
    const std::string_view value = After(specification, '=');
    const auto begins = [&](std::string_view keyword) {
      return specification.starts_with(keyword);
    };
    if (begins("BOOT") || begins("JACK")) {
      // Under rows, tags or imputation the word is still accepted, but resamples_ stays false and
      // Finish drops the settings.
      resamples_ = is_plain();
      resampling_.jackknife = begins("JACK");
      resampling_.result = value.empty() ? "B" : ShortName(value);
    } else if (begins("DRAW")) {
      const int draws = ResolveInteger(engine_, value).value_or(0);
      if (is_plain() && (draws < 1 || draws > 100'000)) {
        Fail(engine_, Message::ExecuteBadDrawCount,
             "Invalid value (K > 0 to 100000) given for ;DRAWS=N");
      }
      resampling_.draws = draws;
    } else if (begins("HIST")) {
      resampling_.histogram = true;
    } else if (begins("BIAS")) {
      resampling_.corrects_bias = true;
    } else if (begins("LABEL")) {
      resampling_.labels = ReadListFromCommand(engine_, value);
    } else {
      return ReadResamplingGroups(engine_, specification, resampling_);
    }
    return true;
  }

  void ReadImputation(std::string_view specification) {
    if (UsableImputationEquations(engine_).empty()) {
      Fail(engine_, Message::ExecuteRefused,
           "EXEC;Impute... must be preceded by IMPUTE command(s).");
    }
    plan_.imputation = {{"MODEL_01"}};
    // Without the full word and an equals sign, the single name MODEL_01 stands.
    if (specification.starts_with("IMPUTATION=")) {
      plan_.imputation->model_names = ReadListFromCommand(engine_, After(specification, '='), 10);
    }
  }

  // Takes the brackets off FOR[...], and is true if what they held was a list of tags.
  bool ReadTagLoop(std::string_view& specification) {
    if (!specification.starts_with("FOR[") || !specification.ends_with(']')) return false;
    // FOR[ takes four characters and the closing bracket one: FOR[I=1,5] has 10, so five are kept
    // from position 4, giving I=1,5.
    specification = specification.substr(4, specification.size() - 5);
    if (!specification.starts_with('[') && !specification.starts_with('{')) return false;
    TagLoop loop = SelectTagSubsamples(engine_, specification);
    plan_.repetitions = loop.subsamples.size();
    plan_.loop = std::move(loop);
    return true;
  }

  void ReadRepetitions(std::string_view value) {
    if (over_subsamples()) return;
    const int count = ResolveInteger(engine_, value).value_or(0);
    if (count < 1) Fail(engine_, Message::ExecuteBadCount);
    if (plan_.imputation && count < 2) {
      Fail(engine_, Message::ImputationFault, "Multiple imputation requires M > 1.");
    }
    plan_.repetitions = count;
    // A count replaces any scalar or variable loop read before it, just as a later loop replaces
    // the count.
    plan_.loop = std::monostate();
  }

  void ReadRows(std::string_view value) {
    if (!over_rows_) return;
    Sample rows = ChosenRows(value);
    if (rows.size() > kMaxRowPasses) {
      Fail(engine_, Message::ExecuteRefused, "Maximum repetitions for EXEC;Sample is 100,000.");
    }
    plan_.repetitions = rows.size();
    plan_.loop = RowLoop{std::move(rows)};
  }

  Sample ChosenRows(std::string_view value) {
    // ALL resets the engine's own sample and not just the rows of this plan.
    if (value == "ALL") SampleAllRows(engine_);
    if (value.empty() || value == "ALL" || value.starts_with("CUR")) return engine_.sample();

    if (const auto variable = LookupVariable(engine_, value)) {
      const ColumnView chosen = engine_.data().column(*variable);
      // Adding 0.1 before truncating absorbs rounding error: 0.95 becomes 1.05 and counts as 1,
      // while 0.8 becomes 0.9 and counts as 0. Only rows of the current sample are looked at.
      Sample rows =
          engine_.sample().Where([&](size_t row) { return std::trunc(chosen[row] + 0.1) == 1.0; });
      if (rows.empty()) {
        Fail(engine_, Message::ExecuteRefused, "Variable in EXEC;Sample=variable is never = to 1.");
      }
      return rows;
    }
    const auto range = TryReadOptionValue(engine_, value);
    if (!range || range->values.size() != 2) {
      Fail(engine_, Message::ExecuteRefused, "Cannot understand setup in EXECUTE;Sample=...");
    }
    const double first = std::trunc(range->values[0] + 0.1);
    const double last = std::trunc(range->values[1] + 0.1);
    // Written as a negated test so that a NaN bound is refused too.
    if (!(first >= 1 && first <= last && last <= engine_.data().rows())) {
      Fail(engine_, Message::ExecuteRefused, "Invalid setup in EXEC;Sample=i1,i2$");
    }
    // Rows are numbered from 1 in the command and from 0 in the sample: 5,20 gives start 4 and
    // length 16.
    return Sample::Range(static_cast<size_t>(first) - 1, static_cast<size_t>(last - first) + 1);
  }

  void ReadSeed(std::string_view value) {
    const double seed = ResolveExpressionOperand(engine_, value).value_or(-1.0);
    // An unreadable seed arrives as -1 and is refused with the negative ones; zero is accepted.
    if (seed < 0.0)
      Fail(engine_, Message::ExecuteRefused, "Invalid value given for seed in EXEC command");
    engine_.table<RandomGenerator>().SetRandomSeed(seed);
  }

  void ReadVariableLoop(std::string_view name, std::string_view list) {
    if (over_subsamples()) return;
    if (name.size() >= kNameLength || list.empty()) {
      Fail(engine_, Message::ExecuteVariableLoopRefused,
           "EXEC;:name=list..., name > 7 chars or no = sign found.");
    }
    // The loop name must be acceptable both as a variable and as a matrix.
    for (const NameKind kind : {NameKind::Variable, NameKind::Matrix}) {
      if (const auto objection = FindNameObjection(engine_, name, kind)) {
        Fail(engine_, Message::ExecuteVariableLoopRefused, objection->text);
      }
    }
    VariableLoop loop{std::string(name)};
    for (const Term& term : TryExpandVariableList(engine_, list).value_or(TermList())) {
      // Terms that are not variables are left out; the list is refused only if nothing remains.
      if (term.is_variable()) loop.variables.push_back(term.variable);
    }
    if (loop.variables.empty()) {
      Fail(engine_, Message::ExecuteVariableLoopRefused,
           "EXEC;:name=list. An unknown name appears in the list.");
    }
    plan_.repetitions = loop.variables.size();
    plan_.loop = std::move(loop);
  }

  void ReadCondition(std::string_view specification) {
    if (!is_plain()) return;
    // WHILE and UNTIL both have five letters, so the condition is whatever follows them.
    const ConditionExit exit{std::string(specification.substr(5)), specification.starts_with('W')};
    // The condition is tested now, with the scalars as they stand. A scalar loop written earlier
    // has already set its first value; one written later has not.
    if (ConditionHolds(engine_, exit.condition) != exit.goes_on_if) {
      Fail(engine_, Message::ExecuteConditionFailsAtOnce,
           "EXEC;WHILE or UNTIL... Condition fails on the first try.");
    }
    plan_.exit = exit;
  }

  void ReadThreshold(std::string_view specification) {
    if (!is_plain()) return;
    const int j = ParseDigitString(Before(specification.substr(2), ')')).value_or(0);
    const double value = ResolveExpressionOperand(engine_, After(specification, '=')).value_or(0.0);
    if (j < 1 || j > 3 || value <= 0.0) Fail(engine_, Message::ExecuteBadThreshold);
    // T(2)=0.01 gives j = 2 and fills element 1.
    plan_.thresholds[j - 1] = value;
  }

  void ReadQuery(std::string_view name) {
    if (!is_plain()) return;
    QueryExit query;
    if (!name.empty()) {
      query.scalar = LookupName(engine_, engine_.scalars(), name);
      if (!query.scalar) Fail(engine_, Message::NameNotInTable);
      if (*query.scalar < scalar::kFStat) Fail(engine_, Message::ScalarNameReserved);
    }
    plan_.exit = query;
  }

  void ReadScalarLoop(std::string_view specification) {
    const auto read = TryReadOptionValue(engine_, After(specification, '='), 3);
    if (!read) Fail(engine_, Message::ExecuteUnknownSpecification);
    // The value is read before this test, so an unknown specification fails even in a run that
    // ignores scalar loops.
    if (!is_plain()) return;

    const Stepping stepping = Stepping::Of(*read);
    if (read->values.size() > 1) {
      if (stepping.first == stepping.last) Fail(engine_, Message::LoopBadDirection);
      if (const auto fault = stepping.Fault()) Fail(engine_, *fault);
    }
    const ScalarId index = LoopScalar(engine_, Before(specification, '='));
    if (index < scalar::kExitCode && index != scalar::kRho) {
      Fail(engine_, Message::ScalarNameReserved);
    }
    engine_.scalars()[index] = stepping.first;
    plan_.repetitions = stepping.count();
    plan_.loop = ScalarLoop{index, stepping.step};
  }

  void Finish() {
    const auto& commands = engine_.table<ProcedureLibrary>().current;
    if (!commands) Fail(engine_, Message::NoProcedureStored);
    // Taken after all specifications, since PROC= may just have replaced the current procedure.
    // Without PROC=, the one already loaded is run.
    plan_.commands = *commands;
    if (plan_.silent && std::holds_alternative<QueryExit>(plan_.exit))
      plan_.exit = std::monostate();
    // A condition that never ends the run still ends it here.
    constexpr std::size_t kMostConditionalPasses = 32767;
    if (std::holds_alternative<ConditionExit>(plan_.exit)) {
      // This overrides the count of any loop, so I=1,10 beside a WHILE is no longer held to ten
      // passes.
      plan_.repetitions = kMostConditionalPasses;
    }
    // N=1 was refused earlier under imputation, so a bare request arrives here with the initial 1
    // and gets 5.
    if (plan_.imputation && plan_.repetitions == 1) plan_.repetitions = kDefaultImputations;
    if (!resamples_) return;
    // N=200 with BOOT gives 200 replications; a count of 1 leaves the setting in BootstrapSettings
    // untouched.
    if (plan_.repetitions > 1) resampling_.replications = plan_.repetitions;
    plan_.resampling = std::move(resampling_);
    plan_.loop = std::monostate();
    plan_.exit = std::monostate();
    plan_.echoes = plan_.silent = false;
  }

  Engine& engine_;
  ExecutePlan plan_;
  BootstrapSettings resampling_;
  bool resamples_ = false;
  bool over_rows_ = false;
};

}  // namespace

ExecutePlan ParseExecute(Engine& engine, std::string_view text) {
  return ExecuteParser(engine).Parse(text);
}

}  // namespace rorode
