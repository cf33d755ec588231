// The pages of BIVARIATEPROBIT.
#pragma once

#include "builder/dialogs/option_dialogs.h"

namespace rorode::builder {

// Each equation takes copies of one list of variables, so that a variable can stand in each list.
struct CCB_BIVARIATEPROBIT_Page : CCBPage {
  CCB_BIVARIATEPROBIT_Page() : CCBPage("Main") {
    Add(Row(Group("Equation 1:", Labelled("Dependent variable:", dependent), first, first_variance),
            Group("Equation 2:", Labelled("Dependent variable:", second_dependent), second,
                  second_variance),
            available),
        weight, choice_based);
    // Both dependent variables are asked for before any list is, although the lists of equation 1
    // stand ahead of the second dependent variable in the form.
    CheckFirst({&dependent, &second_dependent, &weight});
    // The engine would report only a singular covariance matrix.
    for (ListBox* list : {&first_variance.picked, &second_variance.picked}) {
      // The pointer is captured by value, because the loop variable is gone by the time the rule
      // is asked. An empty list passes, so a variance without covariates is allowed.
      list->Require([list] { return !list->Holds(kConstantName); },
                    "The variance has no constant term: leave ONE out of the hetero. variables.");
    }
  }

  NameCombo dependent{"eqn1 dependent variable"};
  NameCombo second_dependent{"eqn2 dependent variable"};
  // Declared before the four VariableCopies that are constructed with it, since members are built
  // in the order of their declaration.
  AvailableVariables available{Constant::Preselected};
  VariableCopies first{"Independent variables:", "eqn1 independent variable", available};
  VariableCopies first_variance{"Hetero. variables:", "", available};
  VariableCopies second{"Independent variables:", "eqn2 independent variable", available};
  VariableCopies second_variance{"Hetero. variables:", "", available};
  Weight weight;
  Switch choice_based{"Use choice based sampling", ";Choice based sampling"};

  // Whether the variance of either equation has covariates.
  Rule Heteroscedastic() const {
    // The lists are looked at each time the rule is asked, so it follows later changes. It holds
    // this, and must not be used after the page is gone.
    return [this] {
      return !first_variance.picked.items().empty() || !second_variance.picked.items().empty();
    };
  }

 protected:
  // ;Lhs=y1,y2;Rh1=ONE,x;Hf1=z;Rh2=ONE,x;Hf2=z
  std::string Written() const override {
    // The independent variables are written with their keyword in every case; the variance lists
    // go through Keyed because they may be empty.
    return ";Lhs=" + dependent.Text() + ',' + second_dependent.Text() + ";Rh1=" + first.Text() +
           Keyed(";Hf1=", first_variance) + ";Rh2=" + second.Text() +
           Keyed(";Hf2=", second_variance) + choice_based.Text() + weight.Text();
  }
};

struct CCB_BIVARIATEPROBIT_Options_Page : CCBPage {
  CCB_BIVARIATEPROBIT_Options_Page() : CCBPage("Options") {
    Add(Group("Model", Labelled("Model type:", model)),
        Group("Output", effects, list, Grid(first_fitted, second_fitted), fill, hold,
              Row(estimation, estimates.button)));
    // The partial observability model keeps no results for a selection model.
    hold.EnabledWhen(!model.Is(kPartialObservability));
  }

  // The values are positions in the list of model's alternatives, so the two must be changed
  // together: kPartialObservability is 2, the third entry.
  enum Model : size_t { kNormal, kSelection, kPartialObservability };

  Choice model{{"Normal", ""},
               {"Sample selection", ";Selection"},
               {"Partial observability", ";Model=Partial observability"}};
  PartialEffects effects;
  ListPredictions list;
  Option<NewName> first_fitted{"Keep fitted y1 as variable:", ";Keep="};
  // The fitted values of y2 go out under ";Res=", a keyword other than that of y1, so one command
  // can keep both.
  Option<NewName> second_fitted{"Keep fitted y2 as variable:", ";Res="};
  DataFill fill;
  Switch hold{"Hold results for sample selection regression", ";Hold"};
  EstimationDialogs estimation;
  CModelEstimatesDlg estimates;
};

}  // namespace rorode::builder
