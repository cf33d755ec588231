// The pages of SURE.
#pragma once

#include "builder/groups.h"

namespace rorode::builder {

struct CCB_SURE_Page : CCBPage {
  CCB_SURE_Page() : CCBPage("Main") {
    Add(dependents, weight, equations);
    CheckFirst({&weight});
  }

  VariablePicker dependents{"Dependent variables:", "dependent variable"};
  Weight weight;
  // Used by GLS alone, which the command checks at Run.
  EquationList equations;
};

struct CCB_SURE_Options_Page : CCBPage {
  enum Estimator : size_t { kGls, kMle };

  CCB_SURE_Options_Page() : CCBPage("Options") {
    Add(Group("Model", Labelled("Estimator:", estimator), independents,
              Grid(Labelled("Parameter names:", labels), Labelled("Pattern matrix:", pattern)),
              Grid(iterations, autocorrelation, weighting, restrictions)),
        Group("Output", sigma, covariance, table));
    for (ui::Control* control :
         std::initializer_list<ui::Control*>{&independents, &labels, &pattern}) {
      control->EnabledWhen(estimator.Is(kMle));
    }
    for (ui::Control* control : std::initializer_list<ui::Control*>{
             &iterations, &autocorrelation, &weighting, &restrictions, &sigma}) {
      control->EnabledWhen(estimator.Is(kGls));
    }
    // A fixed weighting matrix is used once.
    iterations.EnabledWhen(!weighting);
  }

  // ;Maxit=1 after the matrix
  std::string WeightingText() const { return weighting.Text() + When(weighting, ";Maxit=1"); }
  // ;Rhs=...;Labels=...;Pattern=...
  std::string MaximumLikelihoodText() const {
    return Keyed(";Rhs=", independents) + Keyed(";Labels=", labels) + Keyed(";Pattern=", pattern);
  }

  Choice estimator{{"GLS", ""}, {"MLE", ""}};
  VariablePicker independents{"Independent variables:", "independent variable"};
  FreeText labels{"list of parameter names"};
  FreeText pattern{"pattern matrix"};
  MaximumIterations iterations;
  // ;Model= only picks the form of ;AR1: 1 gives each equation its own rho, and 2 one rho for all.
  Option<Choice> autocorrelation{"Use autocorrelation model:", ";AR1;Model=",
                                 std::vector<Alternative>{{"rho", "2"}, {"rhoj", "1"}}};
  Option<NameCombo> weighting{"Use weighting matrix:", ";Sigma=", "weight matrix",
                              FillComboWithMatrices};
  Restrictions restrictions{";Test:"};
  Switch sigma{"Display SIGMA", ";List"};
  Switch covariance{"Display covariance matrix", ";Printvc"};
  KeepForTable table;
};

}  // namespace rorode::builder
