// The pages of NLSURE.
#pragma once

#include "builder/pages/function_parts.h"

namespace rorode::builder {

struct CCB_NLSURE_Page : CCBPage {
  CCB_NLSURE_Page() : CCBPage("Main") { Add(dependents, functions, parameters); }

  VariablePicker dependents{"Dependent variables:", "dependent variable", Constant::Preselected};
  FunctionList functions;
  Parameters parameters{"Parameter starting values:"};

 protected:
  std::string Written() const override {
    return Keyed(";Lhs=", dependents) + functions.Text() + parameters.Text();
  }
};

struct CCB_NLSURE_Options_Page : CCBPage {
  enum Estimator : size_t {
    kLeastSquares,
    kWeightedLeastSquares,
    kTwoStage,
    kWeightedTwoStage,
    kGls,
    kThreeStage,
    kGmm
  };

  CCB_NLSURE_Options_Page() : CCBPage("Options") {
    Add(Group("Model", Labelled("Estimator:", estimator), robust,
              Labelled("Diagonal matrix:", matrix)),
        estimation, instruments, Group("Output", covariance));
    estimator.Select(kGls);
    robust.EnabledWhen(estimator.Is(kGmm));
    // The engine weighs the equations by the variances of their residuals with ;Sigma=D; a matrix
    // after ;Sigma= would only start the iterations of nonlinear GLS.
    matrix.EnabledWhen(ui::Never());
    instruments.EnabledWhen(estimator.Is(kTwoStage) || estimator.Is(kWeightedTwoStage) ||
                            estimator.Is(kThreeStage) || estimator.Is(kGmm));
    // The start values are those of the Main page.
    estimation.optimization.EnableStartValues(false);
  }

  // The equations one by one weight their residuals by the identity or by the inverses of the
  // residual variances of a first fit.
  Choice estimator{{"OLS eqn. by eqn. (NLOLS)", ";Sigma=I"},
                   {"Weighted LS eqn. by eqn. (NLWLS)", ";Sigma=D"},
                   {"IV eqn. by eqn. (NL2SLS)", ";Sigma=I"},
                   {"Weighted IV eqn. by eqn. [WNL2SLS]", ";Sigma=D"},
                   {"Nonlinear GLS (NLSURE)", ""},
                   {"Nonlinear IV systems (NL3SLS)", ""},
                   {"GMM", ""}};
  RobustEstimator robust;
  NameCombo matrix{"diagonal matrix", FillComboWithMatrices};
  EstimationDialogs estimation;
  InstrumentalVariables instruments;
  DisplayCovariance covariance;

 protected:
  std::string Written() const override {
    return estimator.Text() + matrix.Text() + Keyed(";Inst=", instruments) + robust.Text() +
           covariance.Text() + estimation.Text();
  }
};

}  // namespace rorode::builder
