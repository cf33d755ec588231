// The pages of MSCORE, and of the semiparametric estimator that shares them.
#pragma once

#include "builder/dialogs/option_dialogs.h"

namespace rorode::builder {

// Picks the variables of a maximum score model and, on one tick, opens the settings of the
// Klein/Spady estimator instead. The second page holds the quantile, bootstrap and tie settings
// with the common estimation and prediction controls.
struct CCB_MSCORE_Page : CCBPage {
  CCB_MSCORE_Page() : CCBPage("Main") {
    Add(Labelled("Dependent variable:", dependent), independents,
        Group("Klein/Spady Semiparametric", klein_spady,
              Indented(smoothing, normal_kernel, "(Default is Logistic)", effects)));
    // These belong to the semiparametric estimator; maximum score has no kernel.
    smoothing.EnabledWhen(klein_spady);
    // Left unticked, the kernel is the logistic one named in the note beside it.
    normal_kernel.EnabledWhen(klein_spady);
    effects.EnabledWhen(klein_spady);
  }

  NameCombo dependent{"dependent variable"};
  VariablePicker independents{"Independent variables:", "independent variable",
                              Constant::Preselected};
  Option<Number> smoothing{"Set Smoothing Parameter", ";Smooth="};
  Switch normal_kernel{"Use Normal Kernel Function", ";Kernel=Normal"};
  Switch effects{"Display marginal effects", ";MarginalEffects"};
  // Unlike the switches it has no option text, and serves as the condition for them. It may be
  // declared last because the conditions are set in the constructor body, when all members exist.
  CheckBox klein_spady{"Fit Klein/Spady Model"};
};

struct CCB_MSCORE_Options_Page : CCBPage {
  CCB_MSCORE_Options_Page() : CCBPage("Options") {
    Add(Group("Model", quantile, bootstraps, ties, endgame, estimation),
        Group("Output", Group("Predictions", fitted), estimates.button, probabilities));
  }

  Option<Number> quantile{"Set quantile value:", ";Qnt="};
  Option<Integer> bootstraps{"Set number of bootstraps:", ";Nbt="};
  Switch ties{"Analyze ties", ";Ties"};
  Option<Integer> endgame{"Set number of endgame iterations:", ";End="};
  EstimationDialogs estimation;
  PredictionsAndResiduals fitted;
  // Only its button is on the page, whereas `fitted` is shown in place.
  CModelEstimatesDlg estimates;
  Option<NewName> probabilities{"Keep probabilities as variable", ";Prob="};
};

}  // namespace rorode::builder
