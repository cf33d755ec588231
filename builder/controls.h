// Controls that know their piece of a command. Text() gives it: nothing, for an option that is off
// and for a control that is disabled or hidden.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "builder/page.h"

namespace rorode::builder {

// The text if the rule holds, and otherwise nothing.
std::string When(const Rule& rule, const std::string& text);

// The keyword and the control's text, if the control writes any.
std::string Keyed(const std::string& keyword, const ui::Control& control,
                  const std::string& close = "");

struct Number : ui::NumberField {
  using NumberField::NumberField;

 protected:
  std::string Written() const override { return ui::ExactNumberText(value()); }
};

struct Integer : ui::IntegerField {
  using IntegerField::IntegerField;

 protected:
  std::string Written() const override { return std::to_string(value()); }
};

// Text that goes into the command as it was typed. It may not hold "?" or "$", which would begin a
// comment or end the command. Unless `what` is empty, the text must be given.
struct FreeText : ui::TextField {
  explicit FreeText(const std::string& what, Width width = Width::Long,
                    std::optional<size_t> max_length = std::nullopt);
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
  explicit Title(size_t max_length = kMaxLength);
};

// One of the names that the engine knows: by default, a variable. Unless `what` is empty, it must
// be given.
class NameCombo : public ui::ComboBox, public NameSource {
 public:
  using Fill = void (*)(ui::ComboBox&, const KnownNames&);

  explicit NameCombo(const std::string& what, Fill fill = FillComboWithVariables);

  void Offer(const KnownNames& names) override { fill_(*this, names); }

 private:
  Fill fill_;
};

// A box that writes a fixed specification, and perhaps another while it is not ticked.
class Switch : public CheckBox {
 public:
  Switch(std::string caption, std::string specification, std::string unticked = "")
      : CheckBox(std::move(caption)),
        specification_(std::move(specification)),
        unticked_(std::move(unticked)) {}

  // While ticked, it also writes `more` whenever `rule` holds.
  void AlsoWrites(std::string more, Rule rule) {
    more_ = std::move(more);
    more_rule_.emplace(std::move(rule));
  }

 protected:
  std::string Written() const override {
    if (!checked()) return unticked_;
    return more_rule_ && more_rule_->holds() ? specification_ + more_ : specification_;
  }

 private:
  std::string specification_;
  std::string unticked_;
  std::string more_;
  std::optional<Rule> more_rule_;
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

  CheckBox box;
  Value value;

 protected:
  std::string Written() const override {
    return box.checked() ? keyword_ + value.Text() : std::string();
  }

 private:
  std::string keyword_;
};

struct Alternative {
  std::string caption;
  std::string specification;
};

// The specifications of a set of alternatives.
class AlternativeTexts {
 public:
  explicit AlternativeTexts(std::vector<Alternative> alternatives)
      : alternatives_(std::move(alternatives)) {}

  std::vector<std::string> Captions() const;
  const std::string& operator[](size_t index) const { return alternatives_[index].specification; }

 private:
  std::vector<Alternative> alternatives_;
};

// A drop-down list of alternatives, each with its specification.
class Choice : public ui::DropDown {
 public:
  Choice(std::initializer_list<Alternative> alternatives)
      : Choice(std::vector<Alternative>(alternatives)) {}
  explicit Choice(std::vector<Alternative> alternatives)
      : Choice(AlternativeTexts(std::move(alternatives))) {}

 protected:
  std::string Written() const override { return texts_[selected()]; }

 private:
  explicit Choice(AlternativeTexts texts) : DropDown(texts.Captions()), texts_(std::move(texts)) {}

  AlternativeTexts texts_;
};

// Radio buttons, each with its specification, which is written while its button is in use.
class RadioChoice : public RadioGroup {
 public:
  RadioChoice(std::initializer_list<Alternative> alternatives)
      : RadioChoice(AlternativeTexts(alternatives)) {}

  std::string Text() const;

 private:
  explicit RadioChoice(AlternativeTexts texts)
      : RadioGroup(texts.Captions()), texts_(std::move(texts)) {}

  AlternativeTexts texts_;
};

}  // namespace rorode::builder
