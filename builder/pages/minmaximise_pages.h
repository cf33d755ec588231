// The pages of MINIMIZE and MAXIMIZE.
#pragma once

#include "builder/pages/function_parts.h"

namespace rorode::builder {

struct CCB_MINMAXIMISE_Page : CCBPage {
  CCB_MINMAXIMISE_Page() : CCBPage("Main") { Add(function, weight); }

  FunctionOfParameters function;
  Weight weight;
};

struct CCB_MINMAXIMISE_Options_Page : CCBPage {
  CCB_MINMAXIMISE_Options_Page() : CCBPage("Options") {
    Add(criterion, estimation, fixed,
        Group("Output", Group("Function values", list, keep, fill), covariance));
    // The start values are those of the Main page, and parameters are fixed on this page.
    estimation.optimization.EnableStartValues(false);
    estimation.tests.EnableFixedRestrictions(false);
  }

  InstrumentalCriterion criterion{"Criterion:", "Sum of terms"};
  EstimationDialogs estimation;
  FixedParameters fixed;
  Switch list{"Display function values", ";List"};
  Option<NewName> keep{"Keep function values as variable:", ";Keep="};
  DataFill fill;
  DisplayCovariance covariance;

 protected:
  std::string Written() const override {
    return criterion.Text() + fixed.Text() + covariance.Text() + list.Text() + keep.Text() +
           fill.Text() + estimation.Text();
  }
};

}  // namespace rorode::builder
