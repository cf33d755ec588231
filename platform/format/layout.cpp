/*
 * Parses a format into a flat list of descriptors and then walks that list. Parser runs once, in
 * the constructor of Layout, and marks groups by a start and an end descriptor instead of nesting
 * them. LayoutWalk unrolls repeats and groups, keeps the column and the edit modes, and hands its
 * caller only value fields, literals and new records. For a value field or a literal the caller
 * must call TakeColumns() before the next Next(), or the column falls behind. When the list ends
 * with values left, the walk goes back to the reversion point on a new record.
 */
#include "format/layout.h"

#include <algorithm>
#include <optional>

#include "format/format.h"

namespace rorode::format {

// Goes through the text once, from left to right, adding descriptors to the layout as it meets
// them. An error throws out of the constructor, so no half-parsed layout is left behind.
class Layout::Parser {
 public:
  Parser(std::string_view text, Layout& layout) : text_(text), layout_(layout) {}

  void Parse() {
    if (!Accept('(')) Refuse("it must begin with \"(\"");
    while (true) {
      if (Accept(')')) {
        // The outermost parentheses get no descriptors. Whatever follows the one that closes them
        // is not looked at.
        if (depth_ == 0) return;
        --depth_;
        Add({.edit = Edit::kGroupEnd});
      } else if (!Accept(',')) {
        // Commas are merely passed over, so "(1PE12.4)" and "(1P,E12.4)" give the same list.
        ParseItem();
      }
    }
  }

 private:
  [[noreturn]] void Refuse(std::string_view reason) const {
    constexpr std::size_t kShown = 60;
    throw FormatError("Bad format " + std::string(text_.substr(0, kShown)) + ": " +
                      std::string(reason));
  }

  // The next character that is not a blank, in upper case.
  char Peek() {
    while (position_ < text_.size() && (text_[position_] == ' ' || text_[position_] == '\t')) {
      ++position_;
    }
    // Every look ahead comes through here, so a text that breaks off is refused before it is read
    // past its end.
    if (position_ == text_.size()) Refuse("a closing parenthesis is missing");
    const char c = text_[position_];
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }

  bool Accept(char wanted) {
    if (Peek() != wanted) return false;
    ++position_;
    return true;
  }

  bool AtDigit() { return Peek() >= '0' && Peek() <= '9'; }

  std::optional<int> OptionalNumber(int limit) {
    if (!AtDigit()) return std::nullopt;
    int number = 0;
    while (AtDigit()) {
      // AtDigit() has left position_ on the digit, past any blanks, so "1 2X" counts as 12X.
      number = 10 * number + (text_[position_++] - '0');
      // Tested at each digit, so the number cannot grow far beyond the limit and overflow.
      if (number > limit) Refuse("a number in it is too large");
    }
    return number;
  }

  int Number() {
    const std::optional<int> number = OptionalNumber(kMaxFieldWidth);
    if (!number) Refuse("a width or a count of digits is missing");
    return *number;
  }

  void Add(const Descriptor& descriptor) { layout_.descriptors_.push_back(descriptor); }

  void ParseItem() {
    const bool negative = Accept('-');
    const bool has_sign = negative || Accept('+');
    const std::optional<int> prefix = OptionalNumber(kMaxRepeatCount);
    // The number before P is a value and not a count, so it is dealt with before the test for
    // zero: 0P is valid and sets the scale back.
    if (prefix && Accept('P')) {
      if (*prefix > kMaxScaleFactor) Refuse("the scale factor is too large");
      return Add({.edit = Edit::kScale, .width = negative ? -*prefix : *prefix});
    }
    if (has_sign) Refuse("only a scale factor has a sign");
    const int count = prefix.value_or(1);
    const char letter = Peek();
    // Steps over the letter without looking further, because blanks right after an H or a quote
    // belong to the text.
    ++position_;
    if (count == 0 && letter != 'X') Refuse("a count is zero");
    switch (letter) {
      case '(':
        return OpenGroup(count);
      case '/':
        return Add({.edit = Edit::kNewRecord, .repeat = count});
      case 'X':
        // The count becomes the width: 3X is one move by three columns, not three moves.
        return Add({.edit = Edit::kRight, .width = count});
      case 'H':
        return ParseCountedLiteral(static_cast<std::size_t>(count));
      case 'A':
        return Add({.edit = Edit::kText,
                    .repeat = count,
                    .width = OptionalNumber(kMaxFieldWidth).value_or(Descriptor::kAbsent)});
      case 'L':
        return Add({.edit = Edit::kLogical, .repeat = count, .width = Number()});
      case 'I':
        return ParseNumeric(Edit::kInteger, count);
      case 'F':
        return ParseNumeric(Edit::kFixed, count);
      case 'D':
        return ParseNumeric(Edit::kDouble, count);
      case 'G':
        return ParseNumeric(Edit::kGeneral, count);
      case 'E':
        // ES must be told from E before the width is read.
        return ParseNumeric(Accept('S') ? Edit::kScientific : Edit::kExponent, count);
      default:
        if (prefix) Refuse("a count stands before something that cannot be repeated");
        return ParseControl(letter);
    }
  }

  void ParseControl(char letter) {
    switch (letter) {
      case '\'':
      case '"':
        return ParseQuotedLiteral(letter);
      case ':':
        return Add({.edit = Edit::kColon});
      case '$':  // Asks for no line end; records carry none.
      case '\\':
        return;
      case 'T': {
        // TR shares its descriptor with X, as both move right from the current column.
        const Edit edit = Accept('L') ? Edit::kLeft : Accept('R') ? Edit::kRight : Edit::kColumn;
        const int columns = Number();
        // Apply() subtracts 1 from the column without a sign, so 0 would wrap.
        if (edit == Edit::kColumn && columns == 0) Refuse("columns are counted from 1");
        return Add({.edit = edit, .width = columns});
      }
      case 'S':
        if (Accept('P')) return Add({.edit = Edit::kPlusShown});
        Accept('S');
        return Add({.edit = Edit::kPlusHidden});
      case 'B':
        if (Accept('Z')) return Add({.edit = Edit::kBlanksZero});
        if (Accept('N')) return Add({.edit = Edit::kBlanksIgnored});
        break;
      default:
        break;
    }
    Refuse("it has an unknown edit descriptor");
  }

  void ParseNumeric(Edit edit, int repeat) {
    Descriptor descriptor{.edit = edit, .repeat = repeat, .width = Number()};
    if (Accept('.')) {
      descriptor.digits = Number();
    } else if (edit != Edit::kInteger) {
      Refuse("the number of decimals is missing");
    }
    if (edit != Edit::kInteger && edit != Edit::kFixed) {
      if (descriptor.width == 0) Refuse("a width is zero");
      // An E right after the digits is taken as the width of the exponent, as in E12.4E3, so a
      // comma must come before an E field that follows.
      if (Accept('E')) descriptor.exponent_digits = Number();
    }
    Add(descriptor);
  }

  void OpenGroup(int repeat) {
    // LayoutWalk indexes its groups by depth with no test of its own and relies on this limit.
    if (depth_ == kMaxGroupDepth) Refuse("its groups are nested too deeply");
    // Each outermost group overwrites this, so the last one wins. In "(I4,2(F8.2))" it is 1, the
    // place of the group's start, so a reversion repeats the group with its count.
    if (depth_++ == 0) layout_.reversion_point_ = layout_.descriptors_.size();
    Add({.edit = Edit::kGroupStart, .repeat = repeat});
  }

  void AddLiteral(std::string_view literal) {
    if (literal.size() > kMaxFieldWidth) Refuse("a text in it is too long");
    // The start is the pool's size before the text is added, so the append must come after. An
    // offset stays right when the pool grows and moves its storage.
    Add({.edit = Edit::kLiteral,
         .width = static_cast<int>(literal.size()),
         .literal_start = layout_.literals_.size()});
    layout_.literals_ += literal;
  }

  void ParseCountedLiteral(std::size_t length) {
    // The characters are counted raw, so quotes, parentheses and blanks among them are plain text.
    if (length > text_.size() - position_) Refuse("an H text runs past its end");
    AddLiteral(text_.substr(position_, length));
    position_ += length;
  }

  // A doubled quote stands for one: the text up to and with it becomes a literal of its own.
  void ParseQuotedLiteral(char quote) {
    bool doubled = true;
    // 'it''s' becomes the two literals "it'" and "s", which are written side by side.
    while (doubled) {
      const std::size_t end = text_.find(quote, position_);
      if (end == std::string_view::npos) Refuse("a quoted text is not closed");
      doubled = end + 1 < text_.size() && text_[end + 1] == quote;
      AddLiteral(text_.substr(position_, end - position_ + (doubled ? 1 : 0)));
      position_ = end + (doubled ? 2 : 1);
    }
  }

  std::string_view text_;
  Layout& layout_;
  std::size_t position_ = 0;
  std::size_t depth_ = 0;
};

Layout::Layout(std::string_view text) {
  constexpr std::size_t kUsualDescriptorCount = 16;
  descriptors_.reserve(kUsualDescriptorCount);
  Parser(text, *this).Parse();
}

// The view points into the layout's own pool and lasts no longer than the layout.
std::string_view Layout::literal(const Descriptor& descriptor) const {
  return std::string_view(literals_).substr(descriptor.literal_start,
                                            static_cast<std::size_t>(descriptor.width));
}

// Moves and mode changes are carried out here and not returned. A colon matters only when no
// values remain, where it ends the walk as a value field does.
const Descriptor* LayoutWalk::Next(bool values_remain) {
  while (const Descriptor* descriptor = Step()) {
    if (!values_remain && (descriptor->takes_value() || descriptor->edit == Edit::kColon)) {
      column_ = 0;  // The blanks before a field that is not used are no part of the record.
      return nullptr;
    }
    if (descriptor->takes_value()) {
      steps_since_value_ = 0;
      value_since_reversion_ = true;
      return descriptor;
    }
    // Nested groups with large counts and no value field would otherwise keep the walk going
    // almost without end.
    if (++steps_since_value_ > kMaxStepsBetweenValues) {
      throw FormatError("The format repeats too often without taking a value");
    }
    Apply(*descriptor);
    if (descriptor->edit == Edit::kLiteral || descriptor->edit == Edit::kNewRecord) {
      return descriptor;
    }
  }
  return values_remain ? Revert() : nullptr;
}

std::size_t LayoutWalk::TakeColumns(std::size_t width) {
  const std::size_t start = column_;
  column_ += width;
  // Also bounds how far a record can be padded after a T or X with large columns.
  if (column_ > kMaxRecordLength) throw FormatError("The format makes a record too long");
  return start;
}

const Descriptor* LayoutWalk::Step() {
  if (position_ == layout_.descriptors().size()) return nullptr;
  const Descriptor& descriptor = layout_.descriptors()[position_];
  // A group's count is its number of passes, kept in groups_, so its start is stepped over at
  // once. Other descriptors stay in place until given `repeat` times.
  if (descriptor.edit == Edit::kGroupStart || ++repeats_done_ == descriptor.repeat) {
    repeats_done_ = 0;
    ++position_;
  }
  return &descriptor;
}

const Descriptor* LayoutWalk::Revert() {
  // Static, because its address is returned.
  static constexpr Descriptor kEndOfFormat{.edit = Edit::kNewRecord};
  // A whole pass without a value field would be followed by endless others just like it.
  if (!value_since_reversion_) throw FormatError("The format has no field for a value");
  value_since_reversion_ = false;
  position_ = layout_.reversion_point();
  // This new record does not go through Apply(), so the column is reset here. The modes are kept:
  // a scale factor still holds after the reversion.
  column_ = 0;
  return &kEndOfFormat;
}

void LayoutWalk::Apply(const Descriptor& control) {
  // For a negative scale factor this is a huge number, so kScale reads control.width instead.
  const auto columns = static_cast<std::size_t>(control.width);
  switch (control.edit) {
    case Edit::kGroupStart:
      // Step() has already moved on, so position_ is the first descriptor inside the group.
      groups_[depth_++] = {.first = position_, .passes_left = control.repeat};
      break;
    case Edit::kGroupEnd:
      // For 2(I3) the passes left go from 2 to 1 at the first end, which jumps back, and to 0 at
      // the second, which leaves the group.
      if (--groups_[depth_ - 1].passes_left > 0) {
        position_ = groups_[depth_ - 1].first;
      } else {
        --depth_;
      }
      break;
    case Edit::kRight:
      TakeColumns(columns);
      break;
    case Edit::kLeft:
      // Stops at the first column, where the unsigned column would otherwise wrap.
      column_ -= std::min(column_, columns);
      break;
    case Edit::kColumn:
      // T counts from 1 and column_ from 0: T5 sets 4.
      column_ = columns - 1;
      break;
    case Edit::kNewRecord:
      column_ = 0;
      break;
    case Edit::kScale:
      modes_.scale = control.width;
      break;
    case Edit::kPlusShown:
    case Edit::kPlusHidden:
      modes_.plus_shown = control.edit == Edit::kPlusShown;
      break;
    case Edit::kBlanksZero:
    case Edit::kBlanksIgnored:
      modes_.blanks_zero = control.edit == Edit::kBlanksZero;
      break;
    default:
      // A literal moves the column when the caller takes its columns, and a colon has done its
      // work in Next().
      break;
  }
}

}  // namespace rorode::format
