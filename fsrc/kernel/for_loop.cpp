/*
 * Runs one model command repeatedly, once for each value of a variable or tag set and, on request,
 * once more for the pooled sample. FOR[...] is first cut out of the command and turned into keys,
 * and the keys into subsamples; the remaining command then goes to the caller's estimate function
 * with each sample in turn. Results pass through the engine's scalar table, which the next fit may
 * overwrite, so the homogeneity test collects them after each pass and the pooled run comes last.
 */
#include "kernel/for_loop.h"

#include <algorithm>
#include <cmath>

#include "common/data_area.h"
#include "common/data_tables.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/names.h"
#include "common/output.h"
#include "common/run_control.h"
#include "common/scalar_table.h"
#include "common/scanning.h"
#include "common/text.h"
#include "common/variable_list.h"
#include "estimation/fitted_model.h"
#include "kernel/subsamples.h"
#include "numerics/probability/distributions.h"

namespace rorode {
namespace {

constexpr size_t kMaxRepetitions = 100;
constexpr size_t kBannerWidth = 52;
constexpr size_t kRuleWidth = 71;

[[noreturn]] void Refuse(Engine& engine, std::string_view reason) {
  Fail(engine, Message::ProcedureSkipped, reason);
}

// Where FOR[ or FOR{ begins a specification.
std::optional<size_t> FindLoop(std::string_view text) {
  for (const std::string_view specification : SplitSpecifications(text)) {
    if (specification.starts_with("FOR[") || specification.starts_with("FOR{")) {
      return specification.data() - text.data();
    }
  }
  return std::nullopt;
}

struct ForLoop {
  // A copy of the command, from which TakeLoopText removes the loop.
  Command command;
  std::string name;
  bool is_tag = false;
  bool within_group_set = false;
  bool test = false;
  std::vector<Subsample> subsamples;
  // Present for a test or a "*," list; the extra pass depends on it.
  std::optional<Sample> pooled;
  std::optional<VariableId> variable;  // none for a tag set

  // Gives a tag its name and a number its digits. A number too wide for the layout comes out as
  // asterisks, and then the plain digits are used: 12345 under (I4) gives "12345".
  std::string Label(double key, std::string_view number_layout) const {
    if (is_tag) return UnpackNumberToName(key);
    const std::string digits = SqueezeBlanks(format::Text("(I20)", static_cast<long long>(key)));
    const std::string field = format::Text(number_layout, static_cast<long long>(key));
    return Contains(field, "*") ? digits : field;
  }
};

std::vector<double> ListedKeys(Engine& engine, const ForLoop& loop, std::string_view list) {
  std::vector<double> keys;
  if (loop.is_tag) {
    // Asks for one tag more than allowed, so that a list of 101 is seen to be too long instead of
    // being cut to 100.
    for (const std::string& tag : ReadListFromCommand(engine, list, kMaxRepetitions + 1)) {
      keys.push_back(PackNameToNumber(tag));
    }
  } else if (auto values = TryReadOptionValue(engine, list, kMaxRepetitions)) {
    keys = std::move(values->values);
  }
  if (keys.empty() || keys.size() > kMaxRepetitions) {
    Refuse(engine, "In FOR[variable=list],list is unreadable or>100 values");
  }
  for (double& key : keys) {
    // Written as a negated comparison so that NaN, for which each comparison is false, is refused
    // together with values that are too large.
    if (!(std::abs(key) < 1e15) || std::trunc(key) - key > 0.0001) {
      Refuse(engine, "In FOR[variable=list], list item is not an integer.");
    }
    key = std::trunc(key);
  }
  return keys;
}

// A row that belongs to several parts counts once in the union.
Sample UnionOf(const std::vector<Subsample>& subsamples) {
  std::vector<size_t> rows;
  for (const Subsample& part : subsamples) {
    rows.insert(rows.end(), part.sample.begin(), part.sample.end());
  }
  std::ranges::sort(rows);
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return Sample::OfRows(std::move(rows));
}

// Takes FOR[...] out of the command, and returns what stood between its brackets.
std::string TakeLoopText(Engine& engine, ForLoop& loop) {
  std::string& text = loop.command.text;
  const size_t start = *FindLoop(text);
  // The offset of 3 skips "FOR" and lands on the opening bracket.
  const std::optional<size_t> close = FindClosingBracket(text, start + 3);
  if (!close) {
    Refuse(engine, Contains(text.substr(start), "]")
                       ? "Did not find ] where expected in command."
                       : "Setup FOR[variable(=values)] missing ]. Cannot continue");
  }
  // The braces ask for group sets. This must be read before they are turned into square brackets,
  // as later code knows a tag set by its '['.
  loop.within_group_set = Contains(text.substr(start, *close - start), "{");
  std::string inside = text.substr(start + 4, *close - start - 4);
  std::ranges::replace(inside, '{', '[');
  std::ranges::replace(inside, '}', ']');

  // Takes a ';' after the loop with it: "FOR[X=1,2];LHS=Y" returns "X=1,2" and leaves "LHS=Y".
  // When the bracket is the last character, the index equals the size, where a string yields '\0'.
  text.erase(start, *close + 1 - start + (text[*close + 1] == ';'));
  // Needed when the loop stood last, as in "LHS=Y;FOR[X]".
  if (text.ends_with(';')) text.pop_back();
  return inside;
}

ForLoop SetupForLoop(Engine& engine, const Command& command) {
  if (engine.sample().is_drawn()) {
    Refuse(engine, "Cannot use FOR[variable] during bootstrap iterations");
  }
  ForLoop loop{command};
  // The name and list below are views into this string, so it has to live until the end of the
  // function.
  const std::string inside = TakeLoopText(engine, loop);
  std::string_view name = Before(inside, '=');
  std::string_view list = After(inside, '=');
  loop.test = name.starts_with("(TEST)");
  if (loop.test) name.remove_prefix(6);
  // "X=*,1,2" asks for the values 1 and 2 and then for the pooled sample.
  const bool pooled = list.starts_with("*,");
  if (pooled) list.remove_prefix(2);

  loop.is_tag = name.starts_with('[');
  const auto variable = loop.is_tag ? FindTagSet(engine, name) : LookupVariable(engine, name);
  if (!variable) Refuse(engine, "In FOR[variable...] variable name is not recognized.");
  loop.name = engine.data().name(*variable);
  if (!loop.is_tag) loop.variable = *variable;

  // Without '=' the values are those found in the data, and an empty result means there were too
  // many of them.
  const auto keys = Contains(inside, "=") ? ListedKeys(engine, loop, list)
                                          : DistinctKeys(engine, *variable, kMaxRepetitions);
  if (!keys) Refuse(engine, "FOR[variable] implies more than 100 repetitions.");
  loop.subsamples = CutSubsamples(engine, *variable, *keys, loop.within_group_set);
  // The test compares the parts with their own union, and with no other observations.
  if (loop.test || pooled) loop.pooled = loop.test ? UnionOf(loop.subsamples) : engine.sample();
  return loop;
}

// Runs before empty subsamples are removed, so their zero counts are shown and they are included
// in the number of values.
void WriteBanner(Output& out, const ForLoop& loop, size_t observations) {
  out.Rule(kBannerWidth);
  out.Line("('Setting up an iteration over the values of ',A8)", loop.name);
  out.Line("('The model command will be executed for',I6,' values')", loop.subsamples.size());
  out.Line("('of this variable.  In the current sample of',I8)", observations);
  out.WriteOutputLine("observations, the following counts were found:");
  out.WriteOutputLine("Subsample  -Observations   Subsample  -Observations");

  std::vector<std::string> entries;
  const auto add = [&](std::string_view label, const Sample& sample) {
    entries.push_back(format::Text("(A8,' = ',A6,I7)", loop.name, label, sample.size()));
  };
  for (const Subsample& part : loop.subsamples) add(loop.Label(part.key, "(I4)"), part.sample);
  if (loop.pooled) add("All", *loop.pooled);
  out.Line("(A,3X,A)", entries);

  if (loop.within_group_set)
    out.WriteOutputLine("Subsamples within groups with GROUPSET = 1 are used");
  out.Rule(kBannerWidth);
  out.WriteOutputLine("Actual subsamples may be smaller if missing values");
  out.WriteOutputLine("are being bypassed.  Subsamples with 0 observations");
  out.WriteOutputLine("will be bypassed.");
  out.Rule(kBannerWidth);
}

// Compares the fits of the subsamples with the pooled one: by their sums of squares for linear
// regressions (Chow, 1960), and otherwise by the likelihood ratio.
class HomogeneityTest {
 public:
  // Fixes for the whole test which result Criterion reads, so that parts and pool are compared by
  // the same measure.
  explicit HomogeneityTest(ModelCode model)
      : by_squares_(model == ModelCode::Regress || model == ModelCode::TwoStageLeastSquares) {}

  // Must be called right after the fit of a subsample, while its results are still in the table.
  void AddSubsample(const ScalarTable& results) {
    sum_ += Criterion(results);
    parameters_ += std::trunc(results[scalar::kKreg]);
    ++subsamples_;
  }

  void Report(Output& out, const ScalarTable& pooled) const {
    const double whole = Criterion(pooled);
    const double k = pooled[scalar::kKreg];
    // By squares, a pooled sum of 100 against 40 + 50 in the parts, with 50 observations and k =
    // 2, gives 10 * 48 / 100 = 4.8. By likelihood, parts of -40 and -50 against -95 pooled give 2
    // * 5 = 10.
    const double statistic =
        by_squares_ ? (whole - sum_) * (pooled[scalar::kNreg] - k) / whole : 2.0 * (sum_ - whole);
    // A pooled sum of squares of zero, for one, gives no finite statistic, and then nothing is
    // printed.
    if (!std::isfinite(statistic)) return;
    // The parameters of all parts less those of the pooled model: two parts with 3 each against 3
    // give 3.
    const int degrees = RoundToInteger(parameters_ - std::trunc(k)).value_or(0);

    out.Rule(kRuleWidth);
    out.WriteOutputLine("Homogeneity Test for Estimated Model");
    out.Rule(kRuleWidth);
    out.Line("('The model was estimated for',I3,' subsamples and the full sample')", subsamples_);
    out.WriteOutputLine(
        by_squares_ ? "Large sample chisq = DFn*F = (SSPool-sum(SSi))*(n-K)/SSPool."
                    : "The likelihood ratio statistic is 2[Sum(g=1...G)logL(g) - logL(pooled)]");
    out.Line("('Chi squared = ',F11.4,'   Estimated degrees of freedom =',I4)", statistic, degrees);
    // No P value is printed for a statistic or degrees of freedom of zero or less.
    if (statistic > 0.0 && degrees > 0) {
      out.Line("('Estimated P value for this test is ',F6.4)",
               ChiSquaredPValue(degrees, statistic));
    }
    out.Rule(kRuleWidth);
  }

 private:
  double Criterion(const ScalarTable& results) const {
    return results[by_squares_ ? scalar::kSumsqdev : scalar::kLogl];
  }

  bool by_squares_;
  double sum_ = 0.0;
  double parameters_ = 0.0;
  int subsamples_ = 0;
};

}  // namespace

bool HasForLoop(const Command& command) { return FindLoop(command.text).has_value(); }

// The result is false as soon as one pass fails, but the remaining passes still run.
bool RunForLoop(Engine& engine, const Command& command, bool fits_model,
                const std::function<bool(const Command&)>& estimate) {
  Output& out = engine.out();
  // In a replicate pass the banner and the lines between passes are left out.
  const bool announce = !engine.run().IsReplicatePass();
  ForLoop loop = SetupForLoop(engine, command);
  if (announce) WriteBanner(out, loop, engine.sample().size());
  // After the banner, which lists empty subsamples, and before the loop, which reports the number
  // of those left to each pass.
  std::erase_if(loop.subsamples, [](const Subsample& part) { return part.sample.empty(); });
  if (loop.subsamples.empty()) Refuse(engine, "No nonempty subsamples were found!");
  MarkSample(engine, "LOOPSMP_", engine.sample());
  // A subsample whose fit fails must not leave an earlier loop's fit in its place.
  if (fits_model) ForgetSubsampleModels(engine);

  bool all_succeeded = true;
  size_t pass = 0;
  const auto estimate_on = [&](const Sample& sample, std::string_view announcement, double key) {
    engine.run().ThrowIfStopped();
    if (announce) out.WriteOutputLine(announcement);
    // The guard and the scoped value last for one pass, so the next one doesn't start inside the
    // state of this one.
    const SampleGuard guard(engine, sample);
    const ScopedValue in_loop(
        engine.run().subsample_loop,
        SubsampleLoopState{loop.subsamples.size(), pass++, loop.variable, key});
    // The command no longer contains its FOR, so it can't start the loop again.
    if (!estimate(loop.command)) all_succeeded = false;
  };

  if (announce) {
    out.Blank();
    out.Rule(kRuleWidth);
  }
  HomogeneityTest test(command.model);
  for (const Subsample& part : loop.subsamples) {
    estimate_on(
        part.sample,
        format::Text("('Subsample analyzed for this command is ',A8,' = ',A8,A15)", loop.name,
                     loop.Label(part.key, "(I8)"), loop.within_group_set ? " & GROUPSET = 1" : ""),
        part.key);
    // Added even after a failed fit. The sums are then incomplete, and the report below is
    // withheld.
    test.AddSubsample(engine.scalars());
  }
  if (loop.pooled) {
    estimate_on(*loop.pooled, "Full pooled sample is used for this iteration.", 0);
  }
  if (loop.test && fits_model) {
    if (all_succeeded) {
      // The scalars are those of the pooled run, which a test always has and which was the last to
      // fit.
      test.Report(out, engine.scalars());
    } else {
      out.WriteOutputLine("No homogeneity test: the model was not fitted to every subsample.");
    }
  }
  return all_succeeded;
}

}  // namespace rorode
