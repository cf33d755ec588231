/*
 * Parses a list of rules into ranges and maps the values of the current sample through them. All
 * rules are parsed before any data is touched, so a syntax error changes nothing. Values then go
 * from a source to a target variable, or back into each listed variable.
 */
#include "data/recode.h"

#include <algorithm>
#include <cmath>

#include "common/data_area.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/names.h"
#include "common/sample.h"
#include "common/scanning.h"
#include "common/text.h"
#include "common/variable_list.h"

namespace rorode {
namespace {

class Rules {
 public:
  // "a/b=v", "a,b,c=v" and "*=v", which ends the rules.
  Rules(Engine& engine, std::string_view text) {
    for (const std::string_view rule : SplitSpecifications(text)) {
      const std::optional<double> result = ResolveExpressionOperand(engine, After(rule, '='));
      if (!result) Fail(engine, Message::RecodeSyntax);
      if (rule.starts_with("*=")) {
        // A result of -1e30 or less sets no default, so unmatched values stay as they are. The
        // return also skips the check for ranges, which lets "*=v" stand alone.
        if (*result > -1e30) otherwise_ = result;
        return;
      }
      AddRanges(engine, std::string(Before(rule, '=')), *result);
    }
    if (ranges_.empty()) Fail(engine, Message::RecodeSyntax);
  }

  // A later rule overrides an earlier one.
  double Apply(double value) const {
    // Searched from the last rule: after 1/5=0 and 3=9, the value 3 gives 9 and 4 gives 0. The
    // result is not matched again, so 1=2 and 2=3 turn 1 into 2.
    for (auto range = ranges_.rbegin(); range != ranges_.rend(); ++range) {
      if (range->low <= value && value <= range->high) return range->result;
    }
    return otherwise_.value_or(value);
  }

 private:
  struct Range {
    double low;
    double high;
    double result;
  };

  void AddRanges(Engine& engine, std::string values, double result) {
    constexpr double kTolerance = 1e-7;
    // Noted before the slash becomes a comma, after which a range looks like a list of two values.
    const bool is_range = Contains(values, "/");
    std::ranges::replace(values, '/', ',');
    const std::optional<OptionValues> read = TryReadOptionValue(engine, values);
    if (!read || read->is_grid || (is_range && read->values.size() != 2)) {
      Fail(engine, Message::RecodeSyntax);
    }
    // The ends are included exactly, without the tolerance of single values, and in the order
    // given: 5/1 matches nothing.
    if (is_range) return ranges_.push_back({read->values[0], read->values[1], result});
    for (const double value : read->values) {
      // Lets a value with a small rounding error match: 2 covers 1.9999999 to 2.0000001.
      ranges_.push_back({value - kTolerance, value + kTolerance, result});
    }
  }

  std::vector<Range> ranges_;
  std::optional<double> otherwise_;
};

void Recode(Engine& engine, const Rules& rules, VariableId source, VariableId target) {
  // Gathered and scattered with the same sample, so each result returns to the row it came from.
  Vector values = engine.data().Gather(source, engine.sample()).ToVector();
  for (double& value : values) value = rules.Apply(value);
  engine.data().Scatter(target, engine.sample(), values);
}

}  // namespace

void RunRecodeCommand(Engine& engine, const Command& command) {
  const std::string_view subject = Before(command.text, ';');
  const Rules rules(engine, After(command.text, ';'));

  if (const size_t arrow = subject.find("->"); arrow != subject.npos) {
    const std::optional<VariableId> source = LookupVariable(engine, subject.substr(0, arrow));
    if (!source) Fail(engine, Message::RecodeSyntax);
    // The target is created only after the source has been found, so a misspelt source leaves no
    // new variable behind.
    Recode(engine, rules, *source, GetOrCreateVariable(engine, subject.substr(arrow + 2)));
  } else {
    // Each once, however often the list names it.
    const std::vector<VariableId> listed = ExpandPlainVariables(engine, subject, {.listing = true});
    // Goes through the variables of the data area instead of the list, because a second pass would
    // recode the results of the first.
    for (const VariableId variable : engine.data().variables()) {
      if (std::ranges::count(listed, variable) > 0) Recode(engine, rules, variable, variable);
    }
  }
  WarnBoundedDataValues(engine);
}

}  // namespace rorode
