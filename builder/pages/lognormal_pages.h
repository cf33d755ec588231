// The pages of LOGNORMAL.
#pragma once

#include "builder/dialogs/option_dialogs.h"

namespace rorode::builder {

using CCB_LOGNORMAL_Page = StandardMainPage;

// The truncation limit stands beside the common estimation settings, and its value follows the
// key: a limit of 5 gives ;Limits=5.
struct CCB_LOGNORMAL_Options_Page : CCBPage {
  CCB_LOGNORMAL_Options_Page() : CCBPage("Options") {
    Add(Group("Model", upper, estimation), Group("Output", output));
  }

  Option<Number> upper{"Truncate at upper limit:", ";Limits="};
  EstimationDialogs estimation;
  OutputDialogs output;
};

}  // namespace rorode::builder
