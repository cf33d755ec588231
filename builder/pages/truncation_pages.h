// The pages of TRUNCATION.
#pragma once

#include "builder/dialogs/option_dialogs.h"

namespace rorode::builder {

struct CCB_TRUNCATION_Page : StandardMainPage {
  // The two controls come from the base class; this only puts them ahead in the checks.
  CCB_TRUNCATION_Page() { CheckFirst({&weight, &dependent}); }
};

struct CCB_TRUNCATION_Options_Page : CCBPage {
  CCB_TRUNCATION_Options_Page() : CCBPage("Options") {
    Add(Group("Model", truncation, estimation), Group("Output", effects, output));
  }

  // The control that TOBIT uses for censoring, here without that page's demand for a limit of
  // zero.
  LimitPoints truncation{"Truncation:"};
  EstimationDialogs estimation;
  PartialEffects effects;
  OutputDialogs output;
};

}  // namespace rorode::builder
