// The IMPUTE command, and the option ;Imputation of a model that is replicated.
#pragma once

#include "common/options/general_options.h"

namespace rorode {

enum class ImputeAction {
  None,    // not an IMPUTE command
  List,    // IMPUTE;List$
  Delete,  // IMPUTE;Delete name$
  Fill,    // ;Type=Fill: one variable other than ONE on each side
  Fit,     // any other type: the code is that of the model to fit, on all complete rows
};

struct ImputationOptions {
  ImputeAction action = ImputeAction::None;
  std::string deleted;  // the name after DELETE
  char type = ' ';      // ;Type=M, B, F, T, C or O
  OptionText label;     // ;Imputation  ;Imputation=label
};

}  // namespace rorode
