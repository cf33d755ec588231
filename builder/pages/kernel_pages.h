// The pages of KERNEL: a density, or with a dependent variable a regression.
#pragma once

#include "builder/groups.h"

namespace rorode::builder {

// Collects the variables and settings of a kernel estimate. The dependent variable may be left
// blank, which turns a regression into a density, while the independent variables come from a
// picker without the constant. The options page sets the smoothing, the range, the points and the
// kernel.
struct CCB_NPREG_Page : CCBPage {
  CCB_NPREG_Page() : CCBPage("Main") {
    Add(Labelled("Dependent variable:", dependent), independents);
    // None makes a density.
    dependent.Require([this] { return dependent.text().empty() || dependent.HoldsAnItem(); },
                      PleaseSpecify("dependent variable"));
  }

  // Blank passes the check, but a text that is typed in must be an item of the list; a partial
  // name is refused.
  NameCombo dependent{""};
  // The engine has no density of a constant.
  VariablePicker independents{"Independent variables:", "independent variable", Constant::LeftOut};
};

struct CCB_NPREG_Options_Page : CCBPage {
  static constexpr size_t kTitleLength = 48;

  CCB_NPREG_Options_Page() : CCBPage("Options") {
    Add(Group("Model", Grid(start, smoothing, range, points)),
        Group("Output", list, Grid(kernel, title), cross_validation));
    // The box stays visible but can never be used.
    cross_validation.EnabledWhen(ui::Never());
  }

  Option<FreeText> start{"Use parameter start values:", ";Start=", "list of start values"};
  Option<Number> smoothing{"Set smoothing parameter:", ";Smooth="};
  Option<Limits> range{"Use range to compute index:", ";Limits="};
  Option<Integer> points{"Use number of points to compute index:", ";Pts="};
  Switch list{"Display kernel estimates", ";List"};
  // Each pair holds the caption shown and the text written after the key, so Parzen gives
  // ;Kernel=Parzen. The vector is spelled out to pass the whole list as one argument.
  Option<Choice> kernel{"Specify kernel function", ";Kernel=",
                        std::vector<Alternative>{{"Beta", "Beta"},
                                                 {"Cosine", "Cosine"},
                                                 {"Epanechnikov", "Epanechnikov"},
                                                 {"Logistic", "Logistic"},
                                                 {"Normal", "Normal"},
                                                 {"Parzen", "Parzen"},
                                                 {"Triangle", "Triangle"},
                                                 {"Uniform", "Uniform"}}};
  Option<Title> title{"Title for figure:", ";Title=", kTitleLength};
  // This version does not compute it.
  CheckBox cross_validation{"Compute CVMSPE"};
};

}  // namespace rorode::builder
