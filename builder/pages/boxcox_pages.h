// The pages of BOXCOX.
#pragma once

#include "builder/dialogs/option_dialogs.h"

namespace rorode::builder {

// None of these three controls is given a keyword here, so the code that puts the command together
// has to supply them.
struct CCB_BOXCOX_Page : CCBPage {
  CCB_BOXCOX_Page() : CCBPage("Main") {
    Add(Labelled("Dependent variable:", dependent), transformed,
        Group("Transformation", Labelled("Lambda:", lambda)));
  }

  NameCombo dependent{"dependent variable"};
  VariablePicker transformed{"Transformed independent variables:", "independent variable"};
  Number lambda;
};

// ;Lambda=lower,upper;Pts=n
struct GridSearchParameters : Panel {
  GridSearchParameters() : Panel(Layout::Grid) {
    set_caption("Grid search parameters");
    Add(Labelled("Lower bound:", lower), Labelled("Upper bound:", upper),
        Labelled("Num. of points:", points));
  }

  Number lower;
  Number upper;
  Integer points;

 protected:
  // The bounds share one keyword and the number of points has its own: 0, 1 and 11 points give
  // ";Lambda=0,1;Pts=11".
  std::string Written() const override {
    return ";Lambda=" + lower.Text() + ',' + upper.Text() + ";Pts=" + points.Text();
  }
};

struct CCB_BOXCOX_Options_Page : CCBPage {
  // Positions in transform's list, counted from 0, whereas ";Model=" counts from 1:
  // kThetaAndLambda is 3 and writes ";Model=4".
  enum Transform : size_t { kDependent, kIndependents, kBoth, kThetaAndLambda };
  // In step with the entries of method: kGridSearch is 1, the second.
  enum Method : size_t { kNormal, kGridSearch, kMaximumLikelihood };

  CCB_BOXCOX_Options_Page() : CCBPage("Options") {
    Add(Group("Model", Row(Labelled("Transform variables:", transform), Labelled("Theta:", theta)),
              untransformed, fixed, restrictions, heteroscedastic,
              Row(Group("Estimation method", method, optimization.button), grid)),
        Group("Output", effects, Row(fitted.button, estimates.button)));
    untransformed.set_caption("Untransformed variables:");
    // Only the fourth transformation has a Theta beside Lambda; in the others one parameter serves
    // for whatever is transformed.
    theta.EnabledWhen(transform.Is(kThetaAndLambda));
    // The panel is in use for a grid search alone, and it writes the range of Lambda itself.
    grid.EnabledWhen(method.Is(kGridSearch));
  }

  Choice transform{{"Dependent by Lambda", ""},
                   {"Independents by Lambda", ";Model=2"},
                   {"Dependent, Independents by Lambda", ";Model=3"},
                   {"Dependent by Theta; Independents by Lambda", ";Model=4"}};
  Number theta;
  // May be empty.
  VariablePicker untransformed{"", ""};
  Switch fixed{"Compute covariance matrix without Lambda", ";Fixed"};
  Restrictions restrictions{";Test:"};
  Option<NameCombo> heteroscedastic{
      "Use heteroscedastic model, variable:", ";Wts=", "heteroscedastic variable"};
  Choice method{
      {"Normal", ""}, {"Grid search for Lambda", ""}, {"MLE for Lambda (and Theta)", ";MLE"}};
  GridSearchParameters grid;
  // Like fitted and estimates below, this is a dialog held as a member, of which only the button
  // is placed on the page.
  COptimizationPage optimization;
  Switch effects{"Display marginal effects", ";Marginal"};
  CFittedValuesDlg fitted;
  CModelEstimatesDlg estimates;
};

}  // namespace rorode::builder
