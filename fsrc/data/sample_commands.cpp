/*
 * Sets the rows of the current sample, either from ranges of row numbers or by testing rows one at
 * a time. SAMPLE takes ranges, all rows or a tag list, while REJECT and INCLUDE go straight to
 * DefineSampleTags, as the tag list does. There the text is compiled into a RowTest, which then
 * adds rows to a sample or removes them. Each path ends with ResetSampleVariable, after the new
 * sample has been stored in the engine.
 */
#include "data/sample_commands.h"

#include <algorithm>
#include <functional>
#include <memory>

#include "common/command.h"
#include "common/data_area.h"
#include "common/data_tables.h"
#include "common/engine.h"
#include "common/list_tables.h"
#include "common/messages.h"
#include "common/names.h"
#include "common/output.h"
#include "common/scanning.h"
#include "common/text.h"
#include "expressions/calc.h"
#include "expressions/condition.h"

namespace rorode {
namespace {

constexpr std::size_t kMaxTagItems = 100;

using RowTest = std::function<bool(std::size_t row)>;

// Goes back to the sample that the present one is based on.
void DropDrawnSample(Engine& engine) { engine.sample() = Sample(engine.sample().base()); }

// A row number from 1: an operand, or an expression in brackets.
int ReadBound(Engine& engine, std::string_view bound) {
  std::optional<double> value;
  if (bound.starts_with('[') && bound.ends_with(']')) {
    try {
      value = EvaluateCalcExpression(engine, bound.substr(1, bound.size() - 2));
    } catch (const CommandError&) {
      Fail(engine, Message::SampleExpressionNotComputable,
           "Could not evaluate expression in SAMPLE command.");
    }
  } else {
    value = ResolveExpressionOperand(engine, bound);
  }
  if (!value) Fail(engine, Message::SampleNotANumber);
  // A value that cannot be rounded to an integer becomes 0, which ReadRanges refuses as a bad
  // range.
  return RoundToInteger(*value).value_or(0);
}

// Commas and minus signs inside brackets do not split, so [N-4]-[N] is one range with two bounds.
Sample ReadRanges(Engine& engine, std::string_view list) {
  std::vector<std::pair<std::size_t, std::size_t>> ranges;  // [first, end)
  for (const std::string_view item : SplitOutsideBrackets(list, ',')) {
    const std::vector<std::string_view> bounds = SplitOutsideBrackets(item, '-');
    if (bounds.size() > 1 && bounds.front().empty()) Fail(engine, Message::SampleBadRange);
    if (bounds.empty() || bounds.size() > 2) Fail(engine, Message::SampleNotANumber);
    const int first = ReadBound(engine, bounds.front());
    const int last = bounds.size() == 2 ? ReadBound(engine, bounds.back()) : first;
    if (first < 1 || first > last || static_cast<std::size_t>(last) > engine.data().rows()) {
      Fail(engine, Message::SampleBadRange);
    }
    // Rows count from 1 in the command and from 0 in a sample: 3-5 becomes [2, 5).
    ranges.emplace_back(first - 1, last);
  }
  if (ranges.empty()) Fail(engine, Message::SampleNotANumber);
  if (ranges.size() == 1) return Sample::Range(ranges[0].first, ranges[0].second - ranges[0].first);
  std::ranges::sort(ranges);
  std::vector<std::size_t> rows;
  for (const auto& [first, end] : ranges) {
    // Starts behind the last row taken, so overlapping ranges add no row twice. 3-5,1,4-7 sorts to
    // [0, 1), [2, 5), [3, 7) and gives the rows 0, 2, 3, 4, 5, 6.
    for (std::size_t row = rows.empty() ? first : std::max(first, rows.back() + 1); row < end;
         ++row) {
      rows.push_back(row);
    }
  }
  return Sample::OfRows(std::move(rows));
}

// [REGION]=NORTH,SOUTH, with # for "none of these" and with braces for "and GROUPSET is 1".
RowTest TagTest(Engine& engine, std::string_view text) {
  // Without a closing bracket this is npos, which fails the length test below just as too long a
  // name does. A name in braces is looked up in its square-bracket form.
  const std::size_t close = text.find_first_of("]}");
  const std::optional<VariableId> tags =
      close < kNameLength ? FindTagSet(engine, "[" + std::string(text.substr(1, close - 1)) + "]")
                          : std::nullopt;
  if (!tags)
    Fail(engine, Message::SampleTagRefused,
         "Expected [tagname]=... or {tagname} to begin command.");
  const bool negated = text.substr(close + 1).starts_with('#');
  std::vector<double> packed_items;
  // The items begin two places after the bracket, behind the = or #: in [REGION]=NORTH the bracket
  // is at 7 and the items start at 9. The minimum covers a text that ends with the bracket.
  for (const std::string_view item : Split(text.substr(std::min(close + 2, text.size())), ',')) {
    if (item.size() > kNameLength) {
      Fail(engine, Message::SampleTagRefused,
           "List item in [tag]=list... is more than 8 characters.");
    }
    // Tested before the item is added, so 100 items pass and the next one fails.
    if (packed_items.size() == kMaxTagItems) {
      Fail(engine, Message::SampleTagRefused,
           "Table for sample definition is full. # items > 100.");
    }
    packed_items.push_back(PackNameToNumber(item));
  }
  const DataAreaState& data = engine.data();
  // Without braces, or without a group variable, the variable One takes its place, and the test
  // below needs only one form.
  const VariableId groups = text.starts_with('{')
                                ? data.Find(kGroupSetVariable).value_or(VariableId::One)
                                : VariableId::One;
  // Holds the data area by reference and the rest by copy, so the engine must outlive the test.
  return [=, &data](std::size_t row) {
    const bool listed = std::ranges::count(packed_items, data.GetDataCell(row, *tags)) > 0;
    // A group value from 0.9 up to, but not including, 1.9 counts as 1. The negation covers the
    // group as well: with #, a row outside the group is chosen even if its tag is listed.
    return (listed && std::trunc(data.GetDataCell(row, groups) + 0.1) == 1) != negated;
  };
}

RowTest IncompleteRowTest(const DataAreaState& data, TermList members) {
  // Only variables have cells to check. If none are left, no row counts as incomplete.
  std::erase_if(members, [](const Term& term) { return !term.is_variable(); });
  return [members, &data](std::size_t row) {
    return std::ranges::any_of(members, [&](const Term& term) {
      return data.IsMissingValue(data.GetDataCell(row, term.variable));
    });
  };
}

RowTest CompileRowTest(Engine& engine, SampleChange change, std::string_view text) {
  if (text.starts_with('[') || text.starts_with('{')) return TagTest(engine, text);
  if (change == SampleChange::Reject && text.ends_with("=.")) {
    // NAME=. rejects rows with a missing value in any variable of that namelist. If there is no
    // such list, the text is compiled as an ordinary condition.
    if (const auto list = LookupName(engine, engine.namelists(), text.substr(0, text.size() - 2))) {
      return IncompleteRowTest(engine.data(), engine.namelists()[*list]);
    }
  }
  // Shared, because a std::function must be copyable with everything it captures.
  return [condition = std::make_shared<Condition>(engine, text)](std::size_t row) {
    return condition->HoldsAt(row, row);
  };
}

// Walks sample and rows side by side, which needs the sample in ascending order and keeps the
// result so. Rows already in the sample are not tested.
Sample WithRowsAdded(const Sample& sample, std::size_t row_count, const RowTest& chosen) {
  std::vector<std::size_t> rows;
  auto member = sample.begin();
  for (std::size_t row = 0; row < row_count; ++row) {
    const bool is_member = member != sample.end() && *member == row;
    if (is_member) ++member;
    if (is_member || chosen(row)) rows.push_back(row);
  }
  // Members at or beyond row_count are kept: the sample 1, 7 with 5 rows and row 3 chosen gives 1,
  // 3, 7.
  rows.insert(rows.end(), member, sample.end());
  return Sample::OfRows(std::move(rows));
}

}  // namespace

void SampleAllRows(Engine& engine) {
  const DataAreaState& data = engine.data();
  const std::size_t rows = data.RowsToLastValue();
  // With no values at all the sample becomes the whole data area, not an empty one, and a message
  // says so.
  engine.sample() = Sample::Range(0, rows > 0 ? rows : data.rows());
  if (rows > 0) {
    engine.out().trace().Line("('Rows 1 to ',I7,' contain valid data.')", rows);
    engine.out().NoteSampleReset("SAMPLE", "ALL");
  } else {
    ReportNumberedMessage(engine, Message::SampleHasNoValidData,
                          format::Text("('No valid data found in sample=1 to',I6)", data.rows()));
  }
  ResetSampleVariable(engine);
}

void RunSampleCommand(Engine& engine, const Command& command) {
  const std::string_view text = command.text;
  // A range may also open with a bracketed expression, as in [N-4]-[N]; the minus after the
  // bracket tells it from a tag list. The added NEW makes the list replace the sample instead of
  // extending it.
  const bool is_tag_list = text.starts_with('[') && !After(text, ']').starts_with('-');
  if (is_tag_list) return DefineSampleTags(engine, SampleChange::Include, "NEW;" + command.text);
  DropDrawnSample(engine);
  // Any text that begins with A means all rows, unless a minus or comma shows it to be a range or
  // a list.
  if (text.starts_with('A') && !Contains(text, "-") && !Contains(text, ",")) {
    return SampleAllRows(engine);
  }
  engine.sample() = ReadRanges(engine, Before(text, ';'));
  engine.out().NoteSampleReset("SAMPLE", text);
  ResetSampleVariable(engine);
}

void DefineSampleTags(Engine& engine, SampleChange change, std::string_view specification) {
  DropDrawnSample(engine);
  const bool new_first = specification.starts_with("NEW;");
  if (new_first) specification.remove_prefix(4);
  // NEW may stand before the condition or after it, as in "condition;NEW".
  const bool anew = new_first || Before(After(specification, ';'), ';') == "NEW";
  const RowTest chosen = CompileRowTest(engine, change, Before(specification, ';'));

  const DataAreaState& data = engine.data();
  // Rows from here on are not tested: Include does not add them, and Reject leaves them in.
  const std::size_t row_count = data.filled_rows() > 0 ? data.filled_rows() : data.rows();
  Sample result;
  if (change == SampleChange::Include) {
    // Starting anew means from no rows for Include, but for Reject from all rows up to the last
    // value, since it can only take rows away.
    result = WithRowsAdded(anew ? Sample() : engine.sample(), row_count, chosen);
  } else {
    const Sample start = anew ? Sample::Range(0, data.RowsToLastValue()) : engine.sample();
    result = start.Where([&](std::size_t row) { return row >= row_count || !chosen(row); });
  }
  // Checked before the assignment, so a refused command leaves the current sample in place, apart
  // from a drawn one dropped above.
  if (result.empty()) Fail(engine, Message::SampleWouldBeEmpty);
  engine.sample() = std::move(result);
  ResetSampleVariable(engine);
}

void RunRejectOrIncludeCommand(Engine& engine, const Command& command) {
  // Any command number other than Reject is handled as Include.
  const bool rejects = command.number == CommandNumber::Reject;
  DefineSampleTags(engine, rejects ? SampleChange::Reject : SampleChange::Include, command.text);
}

}  // namespace rorode
