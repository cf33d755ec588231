/*
 * Supplies what the pages share: the order of their checks, the filling of lists with names the
 * engine knows, and the rules that insist on a choice. A dialog calls OfferNames once its pages
 * are in place, and each NameSource found in the form is then handed the names to list.
 */
#include "builder/page.h"

namespace rorode::builder {

// The first refusal ends the search, so the user is told of one missing thing at a time.
std::optional<ui::Refusal> CCBPage::Check() const {
  for (const ui::Control* control : checked_first_) {
    if (auto refusal = control->Check()) return refusal;
  }
  return CTabPageEx::Check();
}

void OfferNames(ui::Control& form, const KnownNames& names) {
  for (NameSource* source : ui::FindAll<NameSource>(form)) source->Offer(names);
}

// Names are added to what the list already holds; nothing is cleared first.
void FillListWithVariables(ListBox& list, const KnownNames& names) {
  list.Append(kConstantName);
  for (const std::string& name : names.variables) list.Append(name);
}

void FillComboWithVariables(ui::ComboBox& combo, const KnownNames& names) {
  combo.Append(kConstantName);
  for (const std::string& name : names.variables) combo.Append(name);
}

void FillComboWithMatrices(ui::ComboBox& combo, const KnownNames& names) {
  for (const std::string& name : names.matrices) combo.Append(name);
}

void FillComboWithNamelists(ui::ComboBox& combo, const KnownNames& names) {
  for (const std::string& name : names.namelists) combo.Append(name);
}

std::string PleaseSpecify(const std::string& what) { return "Please specify a " + what + "."; }

void DDV_ComboVariable(ui::ComboBox& combo, const std::string& what) {
  combo.Require([&combo] { return combo.HoldsAnItem(); }, PleaseSpecify(what));
}

void DDV_ListNotEmpty(ListBox& list, const std::string& what) {
  list.Require([&list] { return !list.items().empty(); },
               "Please specify at least one " + what + ".");
}

}  // namespace rorode::builder
