// The dialogs of options that many model commands share. Each comes with the button that opens it.
#pragma once

#include <string>

#include "builder/groups.h"

namespace rorode::builder {

class COptimizationPage : public Dialog {
 public:
  COptimizationPage();

  // For the commands that take their starting values on a page of their own.
  void EnableStartValues(bool allowed) { start_values_allowed_ = allowed; }
  std::string GetOptionText() const { return Text(); }

  DialogButton button{"Optimization...", *this};

 private:
  Option<Choice> algorithm_;
  Option<FreeText> start_values_{"Set starting values:", ";Start=", "list of starting values"};
  Option<Number> function_{"Function:", ";Tlf="};
  Option<Number> parameters_{"Parameters:", ";Tlb="};
  Option<Number> gradient_{"Gradient:", ";Tlg="};
  CheckBox permanently_{"Change permanently"};
  Option<Number> hermite_{"Hermite:", ";Hpt="};
  Option<Number> laguerre_{"Laguerre:", ";Lpt="};
  Option<Integer> iterations_{"Set max. iterations:", ";Maxit="};
  Option<Choice> output_level_;
  bool start_values_allowed_ = true;
};

class CHypothesisTestsPage : public Dialog {
 public:
  CHypothesisTestsPage();

  void EnableFixedRestrictions(bool allowed) { fixed_allowed_ = allowed; }
  std::string GetOptionText() const { return Text(); }

  DialogButton button{"Hypothesis Tests...", *this};

 private:
  Option<FreeText> test_{"Test the linear restrictions:", ";Test:", "restriction"};
  Switch lagrange_multiplier_{"Perform Lagrange Multiplier test at start values", ";Maxit=0"};
  Option<FreeText> fixed_{"Impose equality/fixed value restrictions:", ";Rst=", "restriction"};
  Option<FreeText> general_{"Impose general linear restrictions", ";CML:", "restriction"};
  bool fixed_allowed_ = true;
};

class CFittedValuesDlg : public Dialog {
 public:
  CFittedValuesDlg() : Dialog("Fitted Values") { Add(fitted_); }

  std::string GetOptionText() const { return Text(); }

  DialogButton button{"Fitted Values...", *this};

 private:
  PredictionsAndResiduals fitted_;
};

class CModelEstimatesDlg : public Dialog {
 public:
  CModelEstimatesDlg();

  std::string GetOptionText() const { return Text(); }

  DialogButton button{"Model Estimates...", *this};

 protected:
  std::string Written() const override;

 private:
  Switch covariance_{"Display estimated covariance matrix", ";PrintVC"};
  Switch ancillary_{"Keep ancillary parameters", ";Parameters"};
  KeepForTable table_;
  Option<NewName> cluster_{
      "Use cluster robust VC: Cluster=", ";Cluster=", "cluster variable or size"};
};

// The buttons of the two dialogs that every model fitted by iteration has.
struct EstimationDialogs : Panel {
  EstimationDialogs() : Panel(Layout::Row) { Add(optimization.button, tests.button); }

  COptimizationPage optimization;
  CHypothesisTestsPage tests;
};

// Those of the two dialogs that say what is shown and kept.
struct OutputDialogs : Panel {
  OutputDialogs() : Panel(Layout::Row) { Add(estimates.button, fitted.button); }

  CModelEstimatesDlg estimates;
  CFittedValuesDlg fitted;
};

}  // namespace rorode::builder
