// The groups of controls that recur on many pages, each with its rules, its checks and its text.
#pragma once

#include <string>

#include "builder/controls.h"
#include "builder/variable_lists.h"

namespace rorode::builder {

struct WeightVariable : Option<NameCombo> {
  WeightVariable() : Option("Weight using variable:", ";Wts=", "weight variable") {}
};

// ;Wts=w,N
struct Weight : Panel {
  Weight();

  WeightVariable variable;
  Switch no_scaling{"No scaling", ",N"};
};

// The first page of a model of one equation. A page derived from it adds its own controls below.
struct StandardMainPage : CCBPage {
  StandardMainPage();
  // ;Lhs=y;Rhs=ONE,x
  std::string VariablesText() const;

  NameCombo dependent{"dependent variable"};
  VariablePicker independents{"Independent variables:", "independent variable",
                              Constant::Preselected};
  Weight weight;
};

// ;Pds=5 or ;Pds=variable
struct PanelPeriods : Panel {
  enum Kind : size_t { kFixed, kVarying };

  explicit PanelPeriods(std::string fixed_caption = "Fixed number:",
                        std::string varying_caption = "Varies, indicated by variable:");

  RadioGroup kind;
  Integer count;
  NameCombo indicator{"period indicator variable"};

 protected:
  std::string Written() const override;
};

// To the engine, no periods means no panel. This refuses such a count while it is `needed`.
void RequirePeriods(Integer& count, Rule needed);

// ;Margin=strata(labels)
struct PartialEffects : Panel {
  PartialEffects();

  Switch display{"Display marginal effects", ";Margin"};
  Option<NameCombo> strata{"Stratify using variable:", "=", "stratify variable"};
  Option<FreeText> labels{"Label strata:", "(", "label for each stratum"};

 protected:
  std::string Written() const override;
};

struct ListPredictions : Switch {
  ListPredictions() : Switch("Display predictions and residuals", ";List") {}
};

struct KeepPredictions : Option<NewName> {
  KeepPredictions() : Option("Keep predictions as variable:", ";Keep=") {}
};

struct KeepResiduals : Option<NewName> {
  KeepResiduals() : Option("Keep residuals as variable:", ";Res=") {}
};

struct KeepProbabilities : Option<NewName> {
  KeepProbabilities() : Option("Keep probabilities as variable:", ";Prob=") {}
};

struct KeepForTable : Option<NewName> {
  KeepForTable() : Option("Keep model results for table as:", ";Table=", "table name") {}
};

struct Restrictions : Option<FreeText> {
  Restrictions() : Option("Impose and test the restrictions:", ";Cls:", "restriction") {}
};

// For which observations the kept variables are computed.
struct DataFill : Panel {
  DataFill();

  RadioChoice rows{{"Current sample", ""}, {"All Observations", ";Fill"}};

 protected:
  std::string Written() const override { return rows.Text(); }
};

// ;List;Keep=yhat;Res=e;Fill
struct PredictionsAndResiduals : Panel {
  PredictionsAndResiduals();

  ListPredictions list;
  KeepPredictions predictions;
  KeepResiduals residuals;
  DataFill fill;
};

// lower,upper
struct Limits : Panel {
  explicit Limits(std::string lower_label = "Lower:", std::string upper_label = "Upper:");

  Number lower;
  Number upper;

 protected:
  std::string Written() const override { return lower.Text() + ',' + upper.Text(); }
};

}  // namespace rorode::builder
