// The pages of WALD.
#pragma once

#include "builder/pages/function_parts.h"

namespace rorode::builder {

struct CCB_WALD_Page : CCBPage {
  CCB_WALD_Page() : CCBPage("Main") { Add(functions); }

  FunctionList functions;
};

// Without these, the parameters are those of the last model, named B1, B2, ...
struct CCB_WALD_Options_Page : CCBPage {
  CCB_WALD_Options_Page() : CCBPage("Options") { Add(Group("Model", Grid(names, values, matrix))); }

  Option<FreeText> names{"Use parameter names:", ";Labels=", "list of parameter names"};
  Option<FreeText> values{"Use parameter start values:", ";Start=", "list of parameter values"};
  Option<NameCombo> matrix{"Use covariance matrix:", ";Var=", "covariance matrix",
                           FillComboWithMatrices};
};

}  // namespace rorode::builder
