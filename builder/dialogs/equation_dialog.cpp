/*
 * Splits the command's names into a picked and an available list: variables already in `equation`
 * are picked, and the other known ones stay available.
 */
#include "builder/dialogs/equation_dialog.h"

namespace rorode::builder {

CEquationDlg::CEquationDlg(std::string_view equation, const KnownNames& names)
    : Dialog("Equation") {
  Add(variables_);
  AppendListItems(variables_.picked, equation);
  ListBox all;
  FillListWithVariables(all, names);
  for (const ListBox::Item& item : all.items()) {
    if (!variables_.picked.Holds(item.text)) variables_.available.Append(item.text);
  }
}

}  // namespace rorode::builder
