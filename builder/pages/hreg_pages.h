// The pages of HREG.
#pragma once

#include "builder/dialogs/option_dialogs.h"

namespace rorode::builder {

// Picks a dependent variable and two sets of variables, for the regression and for its variance
// function, both drawn from one shared list of available variables. A second page holds the model
// and output settings.
struct CCB_HREG_Page : CCBPage {
  CCB_HREG_Page() : CCBPage("Main") {
    Add(Labelled("Dependent variable:", dependent),
        Row(Column(regressors, variance_variables), available));
  }

  NameCombo dependent{"dependent variable"};
  // Must stay declared before the two lists below, whose constructors receive it.
  AvailableVariables available{Constant::Preselected};
  VariableCopies regressors{"Independent variables:", "independent variable", available};
  VariableCopies variance_variables{"Variance function variables:", "variance function variable",
                                    available};
};

struct CCB_HREG_Options_Page : CCBPage {
  CCB_HREG_Options_Page() : CCBPage("Options") {
    Add(Group("Model", Grid(iterations, restrictions)), Group("Output", dialogs));
  }

  MaximumIterations iterations;
  Restrictions restrictions{";Test:"};
  OutputDialogs dialogs;
};

}  // namespace rorode::builder
