// The pages of NLSQ.
#pragma once

#include "builder/pages/function_parts.h"

namespace rorode::builder {

// Collects a regression on a user-written function and writes its options in two parts. The main
// page gives the dependent variable, the function with its parameters and start values, and the
// variance settings. The options page adds the estimator, the fixed parameters and the output.
struct CCB_NLSQ_Page : CCBPage {
  CCB_NLSQ_Page() : CCBPage("Main") {
    Add(Labelled("Dependent variable:", dependent), function, weight, degrees_of_freedom, robust);
    CheckFirst({&dependent, &weight});
  }

  NameCombo dependent{"dependent variable"};
  FunctionOfParameters function;
  Weight weight;
  Switch degrees_of_freedom{"Use e'e/(n-K) instead of e'e/n to estimate variance", ";DFC"};
  Switch robust{"Use White's heteroscedasticity robust covariance matrix", ";Het"};

 protected:
  // For y on b0+b1*x the text begins ;Lhs=y;Fcn=b0+b1*x, followed by the labels and start values.
  std::string Written() const override {
    return ";Lhs=" + dependent.Text() + function.Text() + weight.Text() +
           degrees_of_freedom.Text() + robust.Text();
  }
};

struct CCB_NLSQ_Options_Page : CCBPage {
  CCB_NLSQ_Options_Page() : CCBPage("Options") {
    Add(criterion, estimation, fixed, Group("Output", covariance, table, fitted.button));
    // The start values are those of the Main page.
    estimation.optimization.EnableStartValues(false);
  }

  InstrumentalCriterion criterion{"Estimator:", "Nonlinear least squares"};
  EstimationDialogs estimation;
  FixedParameters fixed;
  DisplayCovariance covariance;
  KeepForTable table;
  CFittedValuesDlg fitted;

 protected:
  // The fitted values live in a dialog reached by a button, so their options are fetched from it
  // explicitly.
  std::string Written() const override {
    return criterion.Text() + fixed.Text() + covariance.Text() + table.Text() +
           fitted.GetOptionText() + estimation.Text();
  }
};

}  // namespace rorode::builder
