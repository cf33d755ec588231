// The pages of TRUNCATION.
#pragma once

#include "builder/dialogs/option_dialogs.h"

namespace rorode::builder {

using CCB_TRUNCATION_Page = StandardMainPage;

struct CCB_TRUNCATION_Options_Page : CCBPage {
  CCB_TRUNCATION_Options_Page() : CCBPage("Options") {
    Add(Group("Model", truncation, estimation), Group("Output", effects, output));
  }

  LimitPoints truncation{"Truncation:"};
  EstimationDialogs estimation;
  PartialEffects effects;
  OutputDialogs output;
};

}  // namespace rorode::builder
