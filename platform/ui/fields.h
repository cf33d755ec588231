// The controls that hold what the user ticks, types or chooses.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/control.h"

namespace rorode::ui {

class CheckBox : public Control {
 public:
  explicit CheckBox(std::string caption) : caption_(std::move(caption)) {}

  const std::string& caption() const { return caption_; }
  bool checked() const { return checked_; }
  void set_checked(bool checked) { checked_ = checked; }

  // A box keeps its tick while it is disabled or hidden, but the tick does not count.
  bool on() const { return checked_ && in_use(); }
  operator Rule() const;

  std::function<void()> Remember() override;
  void Accept(ControlVisitor& visitor) override { visitor.Visit(*this); }

 private:
  std::string caption_;
  bool checked_ = false;
};

class TextField : public Control {
 public:
  // A short field has room for a name or a number; a long one takes the rest of its row, and one
  // of lines the rest of the form.
  enum class Width { Short, Long, Lines };

  explicit TextField(Width width, std::optional<size_t> max_length = std::nullopt)
      : width_(width), max_length_(max_length) {}

  Width width() const { return width_; }
  // In characters.
  std::optional<size_t> max_length() const { return max_length_; }
  const std::string& text() const { return text_; }
  void set_text(std::string text) { text_ = std::move(text); }

  std::optional<Refusal> Check() const override;
  std::function<void()> Remember() override;
  void Accept(ControlVisitor& visitor) override { visitor.Visit(*this); }

 protected:
  std::string Written() const override { return text_; }

 private:
  Width width_;
  std::optional<size_t> max_length_;
  std::string text_;
};

// A field that must hold a finite number, also while it is disabled. Whatever the locale, the
// decimal mark is a point.
class NumberField : public TextField {
 public:
  explicit NumberField(double initial = 0);

  // Zero while the text is not a number.
  double value() const;
  std::optional<Refusal> Check() const override;
};

// The same for a whole number.
class IntegerField : public TextField {
 public:
  explicit IntegerField(int initial = 0);

  int value() const;
  std::optional<Refusal> Check() const override;
};

// As "%g" where that reads back exactly, and otherwise with as many more digits as it takes.
std::string ExactNumberText(double value);

// A field with a list of suggestions. It starts empty.
class ComboBox : public TextField {
 public:
  ComboBox() : TextField(Width::Short) {}

  const std::vector<std::string>& items() const { return items_; }
  void Append(std::string item) { items_.push_back(std::move(item)); }
  // Whether the text is one of the items, in any case.
  bool HoldsAnItem() const;

  void Accept(ControlVisitor& visitor) override { visitor.Visit(*this); }

 private:
  std::vector<std::string> items_;
};

// One of a fixed set of captions; the first, to begin with.
class Selection {
 public:
  explicit Selection(std::vector<std::string> captions) : captions_(std::move(captions)) {}

  const std::vector<std::string>& captions() const { return captions_; }
  size_t selected() const { return selected_; }
  void Select(size_t index) { selected_ = index; }
  Rule Is(size_t index) const;

 private:
  std::vector<std::string> captions_;
  size_t selected_ = 0;
};

class DropDown : public Control, public Selection {
 public:
  using Selection::Selection;

  std::function<void()> Remember() override;
  void Accept(ControlVisitor& visitor) override { visitor.Visit(*this); }
};

class RadioButton : public Control {
 public:
  RadioButton(Selection& group, size_t index) : group_(group), index_(index) {}

  const Selection& group() const { return group_; }
  const std::string& caption() const { return group_.captions()[index_]; }
  bool checked() const { return group_.selected() == index_; }
  void Choose() { group_.Select(index_); }

  std::function<void()> Remember() override;
  void Accept(ControlVisitor& visitor) override { visitor.Visit(*this); }

 private:
  Selection& group_;
  size_t index_;
};

// Radio buttons, which are placed one by one, each beside the controls that it governs.
class RadioGroup : public Selection {
 public:
  explicit RadioGroup(std::vector<std::string> captions);

  RadioButton& operator[](size_t index) { return *buttons_[index]; }
  const RadioButton& operator[](size_t index) const { return *buttons_[index]; }

 private:
  std::vector<std::unique_ptr<RadioButton>> buttons_;
};

}  // namespace rorode::ui
