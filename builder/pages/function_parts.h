// What the pages of the commands of the user's own functions have in common: the function and its
// parameters, the criteria that instruments may enter, the parameters kept fixed, the lists of
// functions and the grids over a range.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "builder/dialogs/option_dialogs.h"

namespace rorode::builder {

// ;Labels=b0,b1;Start=0,0, written also when empty.
struct Parameters : Panel {
  explicit Parameters(std::string start_label = "Parameter start values:");

  FreeText names{""};
  FreeText start{""};

 protected:
  std::string Written() const override {
    return ";Labels=" + names.Text() + ";Start=" + start.Text();
  }
};

// ;Fcn=b0+b1*x;Labels=b0,b1;Start=0,0
struct FunctionOfParameters : Panel {
  FunctionOfParameters();

  FreeText function{"function"};
  Parameters parameters;

 protected:
  std::string Written() const override { return ";Fcn=" + function.Text() + parameters.Text(); }
};

// The weighting matrix of GMM: ;Pds=0 for White's, ;Pds=n for Newey and West's with n lags.
struct RobustEstimator : Panel {
  enum Kind : size_t { kWhite, kNeweyWest };

  RobustEstimator();

  Choice kind{{"White", ";Pds=0"}, {"Newey-West", ""}};
  Integer periods;

 protected:
  std::string Written() const override { return kind.Text() + Keyed(";Pds=", periods); }
};

// The instruments of an estimator, picked from the variables: ;Inst=ONE,z
struct InstrumentalVariables : VariablePicker {
  InstrumentalVariables()
      : VariablePicker("Instrumental variables:", "instrumental variable", Constant::Preselected) {}
};

// A criterion of the function itself, of nonlinear two stage least squares or of GMM:
// ;Inst=ONE,z;Pds=4
struct InstrumentalCriterion : Panel {
  enum Estimator : size_t { kOwn, kTwoStage, kGmm };

  // The label of the list, and the name of the first criterion.
  InstrumentalCriterion(std::string label, std::string own);

  Choice estimator;
  RobustEstimator robust;
  InstrumentalVariables instruments;

 protected:
  std::string Written() const override { return Keyed(";Inst=", instruments) + robust.Text(); }
};

// ;FixAll, or ;Fix=b0,b1: parameters kept at their start values.
struct FixedParameters : Panel {
  FixedParameters();

  CheckBox fix{"Fix parameters at start values:"};
  FreeText names{"list of parameters to fix"};
  Switch all{"Fix all parameters", ";FixAll"};

 protected:
  std::string Written() const override { return all.Text() + Keyed(";Fix=", names); }
};

struct DisplayCovariance : Switch {
  DisplayCovariance() : Switch("Display covariance matrix", ";PrintVC") {}
};

// The functions of a system or of a test, each typed in a dialog of its own: ;Fn1=b1-b2;Fn2=b1*b2.
struct FunctionList : EditedList {
  FunctionList();

 protected:
  std::optional<std::string> EditItem(ui::DialogWindow& window, std::string_view item) override;
};

// The points of a grid over a range of values, of which there must be some.
struct PointsInRange : Panel {
  PointsInRange();

  Integer points;
  Limits range;
};

}  // namespace rorode::builder
