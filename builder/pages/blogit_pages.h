// The pages of the binomial LOGIT.
#pragma once

#include "builder/pages/probit_pages.h"

namespace rorode::builder {

using CCB_BLOGIT_Page = CCB_PROBIT_Page;

struct CCB_BLOGIT_Options_Page : CCBPage {
  // Positions in the list of panel alternatives below, in the same order: kLatentClasses is 3, the
  // fourth entry, which writes ";LCModel".
  enum PanelModel : size_t { kConditional, kUnconditional, kRandomEffects, kLatentClasses };

  CCB_BLOGIT_Options_Page() : CCBPage("Options") {
    Add(panel,
        Indented("Number of periods:", periods,
                 Labelled("Specify the number of supports (classes) for the latent class model:",
                          classes))
            .EnabledWhen(panel),
        Line(), heteroscedastic, variance_variables, burr, estimation);
    // The picker goes off with the box, so that a heteroscedastic variable is asked for just with
    // that model.
    variance_variables.EnabledWhen(heteroscedastic);
    // This comes on top of the condition on the indented block around it: classes needs the panel
    // box ticked and the latent class model chosen.
    classes.EnabledWhen(panel.value.Is(kLatentClasses));
  }

  // On LOGIT ";FixedEffects" asks for the conditional estimator too; ";FEM" is the unconditional.
  Option<Choice> panel{"Use panel data, with:", "",
                       std::vector<Alternative>{{"Fixed effects (conditional MLE)", ""},
                                                {"Fixed effects (unconditional MLE)", ";FEM"},
                                                {"Random effects", ";RandomEffects"},
                                                {"Latent class model", ";LCModel"}}};
  PanelPeriods periods;
  Integer classes{5};
  Switch heteroscedastic{"Use heteroscedastic model:", ";Het"};
  VariablePicker variance_variables{"Heteroscedasticity:", "heteroscedastic variable"};
  Switch burr{"Burr (Scobit) Model", ";Model=Burr"};
  EstimationDialogs estimation;
};

struct CCB_BLOGIT_Output_Page : BinaryChoiceOutputPage {
  // The base leaves the call of Arrange() to the derived page, which adds no controls of its own.
  CCB_BLOGIT_Output_Page() { Arrange(); }
};

}  // namespace rorode::builder
