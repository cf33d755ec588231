// Controls that know their piece of a command. Text() gives it: nothing, for an option that is off.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "builder/page.h"

namespace rorode::builder {

// The text if the rule holds, and otherwise nothing.
std::string When(const Rule& rule, const std::string& text);

struct Number : ui::NumberField {
  using NumberField::NumberField;
  std::string Text() const { return ui::ExactNumberText(value()); }
};

struct Integer : ui::IntegerField {
  using IntegerField::IntegerField;
  std::string Text() const { return std::to_string(value()); }
};

// Text that goes into the command as it was typed. It may not hold "?" or "$", which would begin a
// comment or end the command. Unless `what` is empty, the text must be given.
struct FreeText : ui::TextField {
  explicit FreeText(const std::string& what, Width width = Width::Long,
                    std::optional<size_t> max_length = std::nullopt);
  std::string Text() const { return text(); }
  bool blank() const;
};

// The name under which the engine is to keep something.
struct NewName : FreeText {
  static constexpr size_t kMaxLength = 8;
  explicit NewName(const std::string& what = "variable name")
      : FreeText(what, Width::Short, kMaxLength) {}
};

// A title runs to the next ";", so it may not hold one.
struct Title : FreeText {
  static constexpr size_t kMaxLength = 36;
  Title();
};

// One of the names that the engine knows: by default, a variable.
class NameCombo : public ui::ComboBox, public NameSource {
 public:
  using Fill = void (*)(ui::ComboBox&, const KnownNames&);

  explicit NameCombo(const std::string& what, Fill fill = FillComboWithVariables);

  std::string Text() const { return text(); }
  void Offer(const KnownNames& names) override { fill_(*this, names); }

 private:
  Fill fill_;
};

// A box that writes a fixed specification.
class Switch : public CheckBox {
 public:
  Switch(std::string caption, std::string specification)
      : CheckBox(std::move(caption)), specification_(std::move(specification)) {}

  std::string Text() const { return When(*this, specification_); }

 private:
  std::string specification_;
};

// A box with a value, which is enabled, checked and written after the keyword while the box is on.
template <class Value>
class Option : public Panel {
 public:
  template <class... Arguments>
  Option(std::string caption, std::string keyword, Arguments... value_arguments)
      : Panel(Layout::Row),
        box(std::move(caption)),
        value(value_arguments...),
        keyword_(std::move(keyword)) {
    Add(box, value);
    value.EnabledWhen(box);
  }

  operator Rule() const { return box; }
  std::string Text() const { return When(box, keyword_ + value.Text()); }

  CheckBox box;
  Value value;

 private:
  std::string keyword_;
};

struct Alternative {
  std::string caption;
  std::string specification;
};

// Alternatives, each with its specification. Text() does not ask whether they are in use.
template <class Selection>
class Alternatives : public Selection {
 public:
  Alternatives(std::initializer_list<Alternative> alternatives)
      : Selection(Captions(alternatives)), alternatives_(alternatives) {}
  explicit Alternatives(const std::vector<Alternative>& alternatives)
      : Selection(Captions(alternatives)), alternatives_(alternatives) {}

  std::string Text() const { return alternatives_[this->selected()].specification; }

 private:
  static std::vector<std::string> Captions(const std::vector<Alternative>& alternatives) {
    std::vector<std::string> captions;
    for (const Alternative& alternative : alternatives) captions.push_back(alternative.caption);
    return captions;
  }

  std::vector<Alternative> alternatives_;
};

using Choice = Alternatives<ui::DropDown>;
using RadioChoice = Alternatives<RadioGroup>;

}  // namespace rorode::builder
