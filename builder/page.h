// The base of the command builder's pages, and the names that a page offers and insists on.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/dialog.h"
#include "ui/fields.h"
#include "ui/list_box.h"
#include "ui/panel.h"
#include "ui/tabs.h"

namespace rorode::builder {

using ui::CheckBox;
using ui::Column;
using ui::Dialog;
using ui::DialogButton;
using ui::Grid;
using ui::Group;
using ui::Indented;
using ui::Labelled;
using ui::Line;
using ui::ListBox;
using ui::Panel;
using ui::PushButton;
using ui::RadioGroup;
using ui::Row;
using ui::Rule;

// A page has its controls as members. Its constructor places them and states their rules.
class CCBPage : public ui::CTabPageEx {
 public:
  using CTabPageEx::CTabPageEx;

  std::optional<ui::Refusal> Check() const override;

 protected:
  // Where several things are missing, these are named first, in this order; the rest of the page
  // follows in the order of the form.
  void CheckFirst(std::vector<const ui::Control*> controls) {
    checked_first_ = std::move(controls);
  }

 private:
  std::vector<const ui::Control*> checked_first_;
};

// The command language's name for the constant term.
inline constexpr const char* kConstantName = "ONE";

// The names that the engine knows when a dialog opens.
struct KnownNames {
  std::vector<std::string> variables;
  std::vector<std::string> matrices;
  std::vector<std::string> namelists;
  // The selection equation that the engine holds for a later model has two binary indicators.
  bool two_indicator_selection = false;
  // The draws of the simulated estimators that a model command takes unless it says otherwise.
  int simulation_draws = 100;
};

// A control that lists some of those names.
class NameSource {
 public:
  virtual void Offer(const KnownNames& names) = 0;

 protected:
  ~NameSource() = default;
};

// Fills every such control of a form and of its dialogs.
void OfferNames(ui::Control& form, const KnownNames& names);

// Lists of variables begin with the constant.
void FillListWithVariables(ListBox& list, const KnownNames& names);
void FillComboWithVariables(ui::ComboBox& combo, const KnownNames& names);
void FillComboWithMatrices(ui::ComboBox& combo, const KnownNames& names);
void FillComboWithNamelists(ui::ComboBox& combo, const KnownNames& names);

// The message for something that is missing.
std::string PleaseSpecify(const std::string& what);

// While it is in use, the combo box must hold one of its items, and the list at least one.
void DDV_ComboVariable(ui::ComboBox& combo, const std::string& what = "variable");
void DDV_ListNotEmpty(ListBox& list, const std::string& what = "variable");

}  // namespace rorode::builder
