/*
 * Fills the lists of variables and wires the buttons and double clicks that carry names between
 * them. A picker moves names between its own two lists, so a name is in one or the other, while a
 * copying list leaves its source untouched and only deletes its own entries.
 */
#include "builder/variable_lists.h"

namespace rorode::builder {

void AvailableVariables::Offer(const KnownNames& names) {
  FillListWithVariables(*this, names);
  // Item 0 is the constant. It is selected for Preselected and also for LeftOut, where the
  // selection only serves to mark it for the deletion that follows.
  Select(0, constant_ != Constant::Listed);
  if (constant_ == Constant::LeftOut) DeleteSelectedListItems(*this);
}

// The button actions keep a pointer to this panel, so it must stay where it was constructed.
VariablePicker::VariablePicker(const std::string& caption, const std::string& what,
                               Constant constant)
    : Panel(Layout::Row),
      available(constant),
      add("<<", [this](auto&) { MoveSelectedListItems(available, picked); }),
      remove(">>", [this](auto&) { MoveSelectedListItems(picked, available); }) {
  if (!caption.empty()) set_caption(caption);
  Add(picked, Column(add, remove), available);
  available.OnDoubleClick(add);
  picked.OnDoubleClick(remove);
  if (!what.empty()) DDV_ListNotEmpty(picked, what);
}

// `source` is kept by reference and must live as long as this panel. It is not added to the layout
// here: the page places it once for all the lists that copy from it.
VariableCopies::VariableCopies(const std::string& caption, const std::string& what,
                               const ListBox& source)
    : Panel(Layout::Row),
      add("<<", [this, &source](auto&) { CopySelectedListItems(source, picked); }),
      remove(">>", [this](auto&) { DeleteSelectedListItems(picked); }) {
  set_caption(caption);
  Add(picked, Column(add, remove));
  picked.OnDoubleClick(remove);
  if (!what.empty()) DDV_ListNotEmpty(picked, what);
}

}  // namespace rorode::builder
