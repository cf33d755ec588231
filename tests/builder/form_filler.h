// Fills in a command's pages by their captions, as a user reads them.
#pragma once

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "builder/groups.h"
#include "builder/model_menu.h"
#include "builder/pages/function_parts.h"
#include "builder/variable_lists.h"

namespace rorode::builder {

inline KnownNames SampleNames() { return {{"Y", "X", "Z", "W", "G", "T", "D"}, {"OMEGA"}}; }

// A caption, which ticks its box or chooses its radio button or list item (or names a label or a
// frame), and then the values for the fields and lists that follow it. The search for a caption
// goes on from the last one found.
using Step = std::vector<std::string>;

class FormFiller {
 public:
  explicit FormFiller(const std::string& name, const KnownNames& names = SampleNames()) {
    for (const ModelMenuEntry& entry : ModelMenu()) {
      if (auto command = entry.make(); command->GetName() == name) command_ = std::move(command);
    }
    for (size_t i = 0; i < command_->GetPageCount(); ++i) pages_.Add(command_->GetPage(i));
    OfferNames(pages_, names);
    controls_ = ui::AllControls(pages_);
  }

  CCommand& command() { return *command_; }
  Panel& pages() { return pages_; }

  void Do(const std::vector<Step>& steps) {
    for (const Step& step : steps) {
      Advance(step[0], [&](ui::Control& control) { return Choose(control, step[0]); });
      for (size_t i = 1; i < step.size(); ++i) {
        Advance(step[i], [&](ui::Control& control) { return Enter(control, step[i]); });
      }
    }
  }

  // The least that the first page asks for: Y (and W) in its combo boxes of variables, the first
  // item in any other, ONE and X in its lists (X alone where ONE is not offered),
  // Y and W in a list of dependent variables, ONE, X and Z in one of instruments, ONE and Z in that
  // of a second equation, the equations ONE,X and ONE,Z, and the functions B1+B2*X and B2*Z. Lists
  // that may stay empty do.
  void FillMainPage() {
    std::string caption;
    size_t combos = 0;
    for (ui::Control* control : ui::AllControls(command_->GetPage(0))) {
      if (auto* panel = dynamic_cast<Panel*>(control); panel && panel->caption()) {
        caption = *panel->caption();
      }
      if (!control->in_use()) continue;
      if (auto* system = dynamic_cast<EquationList*>(control)) {
        system->items.Append("ONE,X");
        system->items.Append("ONE,Z");
      }
      if (auto* list = dynamic_cast<FunctionList*>(control)) {
        list->items.Append("B1+B2*X");
        list->items.Append("B2*Z");
      }
      // A combo box of matrices takes the first.
      if (auto* combo = dynamic_cast<ui::ComboBox*>(control)) {
        const bool variables = std::ranges::count(combo->items(), "Y") > 0;
        Enter(*control, !variables && !combo->items().empty() ? combo->items()[0]
                        : combos++ == 0                       ? "Y"
                                                              : "W");
      }
      // The lists of heteroscedasticity variables, and of characteristics of the chooser, may stay
      // empty.
      if (caption.starts_with("Hetero") || caption.starts_with("Characteristics") ||
          caption.starts_with("Interact")) {
        continue;
      }
      // A list that does not offer the constant takes X alone.
      if (auto* picker = dynamic_cast<VariablePicker*>(control);
          picker && !picker->available.Holds(kConstantName) && picker->picked.items().empty()) {
        Enter(picker->picked, "X");
      }
      if (auto* list = dynamic_cast<ListBox*>(control); list && list->items().empty()) {
        const bool dependents = caption.find("Dependent") != std::string::npos;
        const bool instruments = caption.find("Instrument") != std::string::npos;
        const bool second = caption.find("quation 2") != std::string::npos;
        Enter(*control, dependents ? "Y,W" : instruments ? "ONE,X,Z" : second ? "ONE,Z" : "ONE,X");
      }
    }
  }

  // The command's text, or the message with which it is refused.
  std::string Outcome() const {
    auto refusal = pages_.Check();
    if (!refusal) refusal = command_->CheckAtRun();
    return refusal ? refusal->message : command_->GetCommandText();
  }

 private:
  template <class Action>
  void Advance(const std::string& what, Action act) {
    for (size_t tries = 0; tries < controls_.size(); ++tries) {
      position_ = (position_ + 1) % controls_.size();
      if (controls_[position_]->in_use() && act(*controls_[position_])) return;
    }
    throw std::runtime_error("no control in use for " + what);
  }

  static bool Choose(ui::Control& control, const std::string& caption) {
    if (auto* box = dynamic_cast<CheckBox*>(&control); box && box->caption() == caption) {
      box->set_checked(!box->checked());
      return true;
    }
    if (auto* radio = dynamic_cast<ui::RadioButton*>(&control)) {
      if (radio->caption() == caption) radio->Choose();
      return radio->caption() == caption;
    }
    if (auto* list = dynamic_cast<ui::DropDown*>(&control)) {
      const auto& items = list->captions();
      const auto item = std::find(items.begin(), items.end(), caption);
      if (item != items.end()) list->Select(item - items.begin());
      return item != items.end();
    }
    if (auto* label = dynamic_cast<ui::Label*>(&control)) return label->text() == caption;
    if (auto* panel = dynamic_cast<Panel*>(&control)) return panel->caption() == caption;
    if (auto* button = dynamic_cast<PushButton*>(&control)) return button->caption() == caption;
    return false;
  }

  static bool Enter(ui::Control& control, const std::string& value) {
    if (auto* field = dynamic_cast<ui::TextField*>(&control)) {
      field->set_text(value);
      return true;
    }
    auto* list = dynamic_cast<ListBox*>(&control);
    if (!list || dynamic_cast<AvailableVariables*>(list)) return false;
    AppendListItems(*list, value);
    return true;
  }

  std::unique_ptr<CCommand> command_;
  Panel pages_;
  std::vector<ui::Control*> controls_;
  size_t position_ = 0;
};

}  // namespace rorode::builder
