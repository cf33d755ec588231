/*
 * Keeps what the user enters as plain text, ticks or an index, and turns it into numbers and rules
 * when asked. Number fields parse their text afresh both for value() and for Check, so the two
 * agree on what counts as a number. The functions from Remember hold a copy of the content and the
 * address of its owner.
 */
#include "ui/fields.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include "ui/text.h"

namespace rorode::ui {
namespace {

template <class Number>
std::optional<Number> Parse(std::string_view text) {
  text = WithoutOuterBlanks(text);
  // std::from_chars takes no leading plus, so one is dropped. "+-5" keeps its plus and is refused;
  // otherwise it would read as -5.
  if (text.starts_with('+') && !text.starts_with("+-")) text.remove_prefix(1);
  Number value{};
  const char* const last = text.data() + text.size();
  const auto [end, error] = std::from_chars(text.data(), last, value);
  // The whole text must be used up, so "12a" fails, as does "1.5" for an integer. The last test
  // turns away "inf" and "nan", which std::from_chars accepts for a double.
  if (error != std::errc{} || end != last || !std::isfinite(value)) return std::nullopt;
  return value;
}

size_t CountCharacters(std::string_view utf8) {
  // In UTF-8 the bytes after the first of a character have the form 10xxxxxx. Skipping them counts
  // "é", two bytes long, as one.
  const auto starts_character = [](char byte) { return (byte & 0xC0) != 0x80; };
  return std::count_if(utf8.begin(), utf8.end(), starts_character);
}

std::function<void()> RememberSelection(Selection& selection) {
  return [&selection, index = selection.selected()] { selection.Select(index); };
}

}  // namespace

CheckBox::operator Rule() const {
  return [this] { return on(); };
}

std::function<void()> CheckBox::Remember() {
  return [this, checked = checked_] { checked_ = checked; };
}

std::optional<Refusal> TextField::Check() const {
  // The limit applies whether or not the field is in use, unlike the requirements checked after
  // it.
  if (max_length_ && CountCharacters(text_) > *max_length_) {
    return Refusal{"Please enter no more than " + std::to_string(*max_length_) + " characters.",
                   this};
  }
  return Control::Check();
}

std::function<void()> TextField::Remember() {
  return [this, text = text_] { text_ = text; };
}

NumberField::NumberField(double initial) : TextField(Width::Short) {
  set_text(ExactNumberText(initial));
}

double NumberField::value() const { return Parse<double>(text()).value_or(0); }

std::optional<Refusal> NumberField::Check() const {
  if (!Parse<double>(text())) return Refusal{"Please enter a number.", this};
  return TextField::Check();
}

IntegerField::IntegerField(int initial) : TextField(Width::Short) {
  set_text(std::to_string(initial));
}

int IntegerField::value() const { return Parse<int>(text()).value_or(0); }

std::optional<Refusal> IntegerField::Check() const {
  if (!Parse<int>(text())) return Refusal{"Please enter an integer.", this};
  return TextField::Check();
}

std::string ExactNumberText(double value) {
  constexpr int kUsualDigits = 6;
  std::array<char, 32> buffer;
  // 0.1 reads back at six digits. 1234567 becomes 1.23457e+06 there, which differs, so seven
  // digits are tried and give 1234567. The loop ends at max_digits10 even for a value that Parse
  // never returns, such as NaN.
  for (int digits = kUsualDigits;; ++digits) {
    const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                       std::chars_format::general, digits);
    const std::string text(buffer.data(), written.ptr);
    if (digits == std::numeric_limits<double>::max_digits10 || Parse<double>(text) == value) {
      return text;
    }
  }
}

bool ComboBox::HoldsAnItem() const {
  return std::any_of(items_.begin(), items_.end(),
                     [this](const std::string& item) { return SameInAnyCase(item, text()); });
}

// Looks only at the choice, not at whether its control is in use, as the rule of a check box does.
Rule Selection::Is(size_t index) const {
  return [this, index] { return selected_ == index; };
}

std::function<void()> DropDown::Remember() { return RememberSelection(*this); }
// The group is no control itself, so its buttons remember the choice. Each puts back the same
// index, and the repetition does no harm.
std::function<void()> RadioButton::Remember() { return RememberSelection(group_); }

RadioGroup::RadioGroup(std::vector<std::string> captions) : Selection(std::move(captions)) {
  // The parameter has been moved from by now, so the captions are read from the base.
  for (size_t i = 0; i < this->captions().size(); ++i) {
    buttons_.push_back(std::make_unique<RadioButton>(*this, i));
  }
}

}  // namespace rorode::ui
