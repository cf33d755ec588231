// The groups of controls that recur on many pages, each with its rules, its checks and its text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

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
void RequirePeriods(Integer& count, Rule needed = !ui::Never());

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

// ;Cls: imposes them; ;Test: only tests them.
struct Restrictions : Option<FreeText> {
  explicit Restrictions(std::string keyword = ";Cls:")
      : Option("Impose and test the restrictions:", std::move(keyword), "restriction") {}
};

struct MaximumIterations : Option<Integer> {
  MaximumIterations() : Option("Maximum iterations:", ";Maxit=") {}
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

// ;Limit=10;Upper or ;Limits=-1,2.5: one limit, from below or above, or one in each tail.
struct LimitPoints : Panel {
  enum Side : size_t { kBelow, kAbove, kBothTails };

  explicit LimitPoints(std::string label);

  Choice side{{"Below", ""}, {"Above", ";Upper"}, {"Both tails", ""}};
  Number limit;
  Limits tails{"Lower point:", "Upper point:"};

 protected:
  std::string Written() const override;
};

// A list of texts, each edited in a dialog of its own, which it writes in turn after a keyword and
// the text's place in the list: ;Eq1=ONE,x1;Eq2=ONE,x2.
class EditedList : public Panel {
 public:
  struct Captions {
    std::string add;
    std::string remove;
    std::string edit;
  };

  ListBox items;
  PushButton add;
  PushButton remove;
  PushButton edit;

 protected:
  EditedList(std::string keyword, const Captions& captions);

  // What the user makes of a text in its dialog, which is empty for a new one; nothing if he
  // cancels it.
  virtual std::optional<std::string> EditItem(ui::DialogWindow& window, std::string_view item) = 0;

  std::string Written() const override;

 private:
  void AddItem(ui::DialogWindow& window);
  // The first of those selected.
  void EditSelectedItem(ui::DialogWindow& window);

  std::string keyword_;
};

// The equations of a system, each a list of variables picked in the Equation dialog.
class EquationList : public EditedList, public NameSource {
 public:
  EquationList();

  void Offer(const KnownNames& names) override { names_ = names; }

 protected:
  std::optional<std::string> EditItem(ui::DialogWindow& window, std::string_view item) override;

 private:
  KnownNames names_;
};

// A page of two equations that take copies of one list of variables, so that a variable can stand
// in both, with one dependent variable or one for each equation:
// ;Lhs=y;Rh1=ONE,x;Rh2=ONE,z;Wts=w.
struct TwoEquationsPage : CCBPage {
  struct Captions {
    std::string first;
    std::string second;
    bool two_dependents = false;
  };

  explicit TwoEquationsPage(const Captions& captions);

  NameCombo dependent;
  NameCombo second_dependent;
  AvailableVariables available{Constant::Preselected};
  VariableCopies first;
  VariableCopies second;
  Weight weight;

 protected:
  std::string Written() const override;
};

}  // namespace rorode::builder
