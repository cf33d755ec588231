// The half of scanning.h that looks names up: operands, lists of values and titles.
#include <algorithm>

#include "common/data_area.h"
#include "common/engine.h"
#include "common/list_tables.h"
#include "common/matrix_table.h"
#include "common/messages.h"
#include "common/names.h"
#include "common/sample.h"
#include "common/scalar_table.h"
#include "common/scanning.h"
#include "common/text.h"

namespace rorode {
namespace {

// These words are looked at before the tables, so a scalar cannot hide them.
std::optional<double> FixedWord(Engine& engine, std::string_view word) {
  const Sample& sample = engine.sample();
  if (word == "N") return sample.size();
  if (word == "PI") return 3.14159265359;
  if (word == "_MV_") return engine.data().missing().code;
  // Outside a pass over the data, the current observation is the last one.
  if (word.size() == 6 && word.starts_with("_OBS")) return sample.size();
  // The sample holds row numbers from 0, hence the added 1: with rows 0, 4 and 9 in the sample,
  // the _OBS words give 3 and the _ROW words 10.
  if (word.size() == 6 && word.starts_with("_ROW")) {
    return sample.empty() ? 0 : sample[sample.size() - 1] + 1;
  }
  return std::nullopt;
}

std::optional<double> LabelledParameter(Engine& engine, std::string_view word) {
  const std::vector<std::string>& labels = engine.label_lists().parameter_labels();
  const VectorView b = engine.matrices()[matrix_id::kB].elements();
  const size_t i = std::ranges::find(labels, word) - labels.begin();
  // A label that is not found leaves i at labels.size(); the second test covers a vector shorter
  // than the list of labels.
  return i < labels.size() && i < b.size() ? std::optional(b[i]) : std::nullopt;
}

// The order settles clashes: a scalar hides a parameter label, and a label hides a matrix. A
// matrix serves as a number only when it is 1 by 1.
std::optional<double> NamedValue(Engine& engine, std::string_view word) {
  if (const auto value = FixedWord(engine, word)) return value;
  if (const auto scalar = LookupName(engine, engine.scalars(), word))
    return engine.scalars()[*scalar];
  if (const auto value = LabelledParameter(engine, word)) return value;
  const auto matrix = LookupName(engine, engine.matrices(), word);
  if (matrix && engine.matrices()[*matrix].size() == 1) return engine.matrices()[*matrix](0, 0);
  return std::nullopt;
}

// Digits or a scalar, from 1 to `count`; the result counts from 0.
std::optional<size_t> Subscript(Engine& engine, std::string_view word, size_t count) {
  double index = ParseDigitString(word).value_or(0);
  if (const auto scalar = LookupName(engine, engine.scalars(), word)) {
    // Rounds rather than cuts, but leans down: 2.5 becomes 2 and 2.6 becomes 3.
    index = std::trunc(engine.scalars()[*scalar] + 0.45);
  }
  if (!(index >= 1 && index <= count)) return std::nullopt;
  return static_cast<size_t>(index) - 1;
}

std::optional<double> MatrixElement(Engine& engine, const Matrix& matrix,
                                    std::string_view indexes) {
  // One index counts through the elements whatever the shape, so a 2 by 3 matrix takes 1 to 6.
  if (!Contains(indexes, ",")) {
    const auto i = Subscript(engine, indexes, matrix.size());
    return i ? std::optional(matrix.elements()[*i]) : std::nullopt;
  }
  const auto i = Subscript(engine, Before(indexes, ','), matrix.rows());
  const auto j = Subscript(engine, After(indexes, ','), matrix.columns());
  return i && j ? std::optional(matrix(*i, *j)) : std::nullopt;
}

// A(i), A(i,j) or X(i).
std::optional<double> SubscriptedValue(Engine& engine, std::string_view name,
                                       std::string_view indexes) {
  std::optional<double> value;
  if (const auto matrix = LookupName(engine, engine.matrices(), name)) {
    value = MatrixElement(engine, engine.matrices()[*matrix], indexes);
  } else if (const auto variable = LookupVariable(engine, name)) {
    // What follows a comma is ignored, so X(3,1) reads row 3.
    const auto row = Subscript(engine, Before(indexes, ','), engine.data().rows());
    if (row) value = engine.data().GetDataCell(*row, *variable);
  } else {
    // An unknown name is left to the caller in silence; a known name with a bad subscript is
    // reported below.
    return std::nullopt;
  }
  if (!value) ReportNumberedMessage(engine, Message::InvalidSubscript);
  return value;
}

// Serves for one list, since the values and the range error gather in the object and Read moves
// the values out; both callers make a new reader. The size of values_ never exceeds capacity_, so
// the subtractions in Add and AddCopies cannot wrap. Too many values make the list fail rather
// than be cut short.
class ValueListReader {
 public:
  ValueListReader(Engine& engine, size_t capacity) : engine_(engine), capacity_(capacity) {}

  std::optional<OptionValues> Read(std::string_view list) {
    // 0(0.5)2 gives the three values 0, 0.5 and 2 with the flag set, not the points between. With
    // room for fewer than three, the text is read as a plain list instead.
    if (auto grid = Grid(list); grid && capacity_ >= 3) return OptionValues{std::move(*grid), true};
    // A list may be the tail of a bracket: "1,2,3)".
    if (list.ends_with(')') && std::ranges::count(list, ')') > std::ranges::count(list, '(')) {
      list.remove_suffix(1);
    }
    for (const std::string_view item : SplitOutsideBrackets(list, ',')) {
      if (!item.empty() && !AddItem(item)) return std::nullopt;
    }
    if (values_.empty()) return std::nullopt;
    return OptionValues{std::move(values_)};
  }

  // What was wrong with a range of a matrix, if that is why the list failed.
  std::optional<Message> range_error() const { return range_error_; }

 private:
  std::optional<Vector> Grid(std::string_view list) {
    if (!Contains(list, "(") || Contains(list, ",")) return std::nullopt;
    const auto first = ResolveExpressionOperand(engine_, Before(list, '('));
    const auto step = ResolveExpressionOperand(engine_, Before(After(list, '('), ')'));
    const auto last = ResolveExpressionOperand(engine_, After(list, ')'));
    // B(2) is no grid: nothing follows its bracket, so the last operand is missing.
    if (!first || !step || !last) return std::nullopt;
    return Vector{*first, *step, *last};
  }

  // The forms are tried from a whole matrix, through a range such as B(2:4) and a single value, to
  // a repeat: 3_0.5 adds 0.5 three times. The single value comes before the repeat because a name
  // may itself contain an underscore.
  bool AddItem(std::string_view item) {
    if (const auto matrix = LookupName(engine_, engine_.matrices(), Before(item, '('))) {
      const VectorView elements = engine_.matrices()[*matrix].elements();
      const std::string_view range = Before(After(item, '('), ')');
      if (!Contains(item, "(")) return Add(elements);
      if (Contains(range, ":")) return AddRange(elements, range);
    }
    if (const auto value = ResolveExpressionOperand(engine_, item)) return AddCopies(1, *value);

    const auto count = ResolveInteger(engine_, Before(item, '_'));
    const auto value = ResolveExpressionOperand(engine_, After(item, '_'));
    // The sign is tested before the count becomes a size_t, where a negative number would turn
    // huge.
    return count && value && *count > 0 && AddCopies(*count, *value);
  }

  bool AddRange(VectorView elements, std::string_view range) {
    // An end that cannot be read becomes 0 and counts as bad syntax. Of five elements, 2:4 takes
    // three from offset 1, 4:2 is bad syntax and 2:9 is too large.
    const int first = ResolveInteger(engine_, Before(range, ':')).value_or(0);
    const int last = ResolveInteger(engine_, After(range, ':')).value_or(0);
    if (first < 1 || last < first) {
      range_error_ = Message::MatrixRangeSyntax;
    } else if (static_cast<size_t>(last) > elements.size()) {
      range_error_ = Message::MatrixRangeTooLarge;
    }
    return !range_error_ && Add(elements.subspan(first - 1, last - first + 1));
  }

  bool Add(VectorView values) {
    if (values.size() > capacity_ - values_.size()) return false;
    values_.insert(values_.end(), values.begin(), values.end());
    return true;
  }

  bool AddCopies(size_t count, double value) {
    if (count > capacity_ - values_.size()) return false;
    values_.insert(values_.end(), count, value);
    return true;
  }

  Engine& engine_;
  size_t capacity_;
  Vector values_;
  std::optional<Message> range_error_;
};

// What \name stands for in a title: a value, or the name of a variable.
std::optional<std::string> TitleReference(Engine& engine, std::string_view reference) {
  const std::string word = UpperCaseText(reference);
  if (const auto value = ResolveExpressionOperand(engine, word)) return FormatValueText(*value);
  // The name comes from the table, so \XS:2 shows the name of the list's second member.
  if (const auto variable = LookupVariable(engine, word)) return engine.data().name(*variable);
  return std::nullopt;
}

}  // namespace

std::optional<double> ResolveExpressionOperand(Engine& engine, std::string_view word) {
  if (word.empty()) return std::nullopt;
  const size_t open = word.find_first_of("({");
  if (open != word.npos) {
    // The closing bracket must end the word, which also keeps the length below from dropping under
    // zero. A(1,2) has 6 characters and opens at 1, so the 3 characters 1,2 are taken.
    if (!IsOneOf(word.back(), ")}")) return std::nullopt;
    return SubscriptedValue(engine, word.substr(0, open),
                            word.substr(open + 1, word.size() - open - 2));
  }
  if (const auto number = ParseNumber(word)) return number;
  return NamedValue(engine, word);
}

std::optional<int> ResolveInteger(Engine& engine, std::string_view word) {
  const std::optional<double> value = ResolveExpressionOperand(engine, word);
  return value ? RoundToInteger(*value) : std::nullopt;
}

OptionValues ReadOptionValue(Engine& engine, std::string_view list, size_t capacity) {
  ValueListReader reader(engine, capacity);
  if (std::optional<OptionValues> values = reader.Read(list)) return std::move(*values);
  if (reader.range_error()) ReportNumberedMessage(engine, *reader.range_error());
  Fail(engine, Message::BadValueList);
}

std::optional<OptionValues> TryReadOptionValue(Engine& engine, std::string_view list,
                                               size_t capacity) {
  // Leaves a range error unreported, though SubscriptedValue still reports a bad subscript met on
  // the way.
  return ValueListReader(engine, capacity).Read(list);
}

std::string ParseTitleOption(Engine& engine, std::string_view value) {
  constexpr size_t kLongestTitle = 80;
  const auto refuse = [&](std::string_view reason) {
    ReportNumberedMessage(engine, Message::BadTitle, reason);
    return std::string();
  };
  const auto is_in_reference = [](char c) { return IsLetter(c) || IsDigit(c) || IsOneOf(c, "_:"); };

  std::string title(Before(value, '\\'));
  // Each turn starts with rest at a backslash, and takes the reference and then the plain text up
  // to the next one. A colon belongs to a reference, so in \I: it is read as part of the name.
  for (std::string_view rest = value.substr(title.size()); !rest.empty();) {
    rest.remove_prefix(1);
    const size_t length = std::ranges::find_if_not(rest, is_in_reference) - rest.begin();
    const std::optional<std::string> text = TitleReference(engine, rest.substr(0, length));
    if (!text) return refuse("Title=... \\Name or scalar. Cannot match name after \\.");
    const std::string_view plain = Before(rest.substr(length), '\\');
    title.append(*text).append(plain);
    rest.remove_prefix(length + plain.size());
  }
  // Both lengths count: substitution can lengthen a title, and a long text with short substitutes
  // is refused too. A refusal reports its message and returns an empty title, without ending the
  // command here.
  if (std::max(title.size(), value.size()) > kLongestTitle) {
    return refuse("TITLE=string... String may not exceed 80 characters. ");
  }
  return title;
}

}  // namespace rorode
