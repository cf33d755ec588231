// The pages of INCIDENTAL.
#pragma once

#include "builder/dialogs/option_dialogs.h"

namespace rorode::builder {

// Names the two equations of the shared two-equation page, a regression and a probit, and pairs it
// with an options page made of the common estimation and output dialogs.
struct CCB_INCIDENTAL_Page : TwoEquationsPage {
  CCB_INCIDENTAL_Page() : TwoEquationsPage({"Equation 1 (Regression):", "Equation 2 (Probit):"}) {}
};

struct CCB_INCIDENTAL_Options_Page : CCBPage {
  CCB_INCIDENTAL_Options_Page() : CCBPage("Options") {
    Add(Group("Model", estimation), Group("Output", output));
  }

  EstimationDialogs estimation;
  OutputDialogs output;
};

}  // namespace rorode::builder
