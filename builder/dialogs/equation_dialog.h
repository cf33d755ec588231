// The dialog in which the variables of one equation of a system are picked.
#pragma once

#include <string>
#include <string_view>

#include "builder/variable_lists.h"

namespace rorode::builder {

class CEquationDlg : public Dialog {
 public:
  // `equation` is the names with commas between them; empty for a new one.
  CEquationDlg(std::string_view equation, const KnownNames& names);

  std::string GetEquationText() const { return variables_.Text(); }

 private:
  VariablePicker variables_{"Variables:", "variable"};
};

}  // namespace rorode::builder
