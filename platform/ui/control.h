// The base of every control of a form: when it can be used, and what it must hold.
//
// A form is data. It knows nothing of any window system, so that it can be filled in and checked
// without one; ui/qt shows it on the screen.
#pragma once

#include <concepts>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace rorode::ui {

class CheckBox;
class ComboBox;
class Control;
class CTabCtrlEx;
class DropDown;
class Label;
class ListBox;
class Panel;
class PushButton;
class RadioButton;
class Separator;
class TextField;

// A yes-or-no question about a form, asked afresh whenever its answer is needed.
class Rule {
 public:
  template <std::predicate Test>
  Rule(Test test) : test_(std::move(test)) {}

  bool holds() const { return test_(); }

 private:
  std::function<bool()> test_;
};

Rule operator&&(Rule a, Rule b);
Rule operator||(Rule a, Rule b);
Rule operator!(Rule rule);
Rule Never();

// Why a form cannot be accepted, and the control in which to put it right.
struct Refusal {
  std::string message;
  const Control* control = nullptr;
};

class ControlVisitor {
 public:
  virtual void Visit(CheckBox& box) = 0;
  virtual void Visit(ComboBox& combo) = 0;
  virtual void Visit(CTabCtrlEx& tabs) = 0;
  virtual void Visit(DropDown& list) = 0;
  virtual void Visit(Label& label) = 0;
  virtual void Visit(ListBox& list) = 0;
  virtual void Visit(Panel& panel) = 0;
  virtual void Visit(PushButton& button) = 0;
  virtual void Visit(RadioButton& button) = 0;
  virtual void Visit(Separator& separator) = 0;
  virtual void Visit(TextField& field) = 0;

 protected:
  ~ControlVisitor() = default;
};

// Rules refer to controls by address, so a control is never copied or moved.
class Control {
 public:
  Control();
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;
  virtual ~Control();

  // Rules add up, and those of a panel hold for all that is in it.
  void EnabledWhen(Rule rule);
  void VisibleWhen(Rule rule);
  bool enabled() const;
  bool visible() const;
  bool in_use() const { return enabled() && visible(); }

  // While the control is in use, Check refuses with the message unless the rule holds.
  void Require(Rule rule, std::string message);
  // The first refusal of the control or of its parts.
  virtual std::optional<Refusal> Check() const;

  // The controls that belong to this one: a panel's contents, the dialog that a button opens.
  virtual std::vector<Control*> parts() const { return {}; }

  // The control's piece of the text that its form stands for, such as a command. A control that
  // is disabled or hidden writes nothing, so a text never needs to restate the form's rules.
  std::string Text() const { return in_use() ? Written() : std::string(); }

  // Gives the function that puts back what the control and its parts hold now.
  virtual std::function<void()> Remember();

  virtual void Accept(ControlVisitor& visitor) = 0;

 protected:
  // The text while the control is in use: by default, those of its parts in order.
  virtual std::string Written() const;

 private:
  friend class Panel;

  struct Requirement {
    Rule rule;
    std::string message;
  };

  const Control* panel_ = nullptr;
  std::vector<Rule> enabled_when_;
  std::vector<Rule> visible_when_;
  std::vector<Requirement> requirements_;
};

// The control and its parts at any depth, in the order of the form.
std::vector<Control*> AllControls(Control& root);

// Those of them that are of one kind.
template <class Kind>
std::vector<Kind*> FindAll(Control& root) {
  std::vector<Kind*> found;
  for (Control* control : AllControls(root)) {
    if (auto* match = dynamic_cast<Kind*>(control)) found.push_back(match);
  }
  return found;
}

}  // namespace rorode::ui
