// The pages of SWITCH, the switching regressions.
#pragma once

#include "builder/dialogs/option_dialogs.h"

namespace rorode::builder {

// The base class supplies the controls and their checks; only the two captions are set here, and
// their order is that of the equations.
struct CCB_SWITCH_Page : TwoEquationsPage {
  CCB_SWITCH_Page() : TwoEquationsPage({"Equation 1:", "Equation 2:"}) {}
};

struct CCB_SWITCH_Options_Page : CCBPage {
  CCB_SWITCH_Options_Page() : CCBPage("Options") {
    Add(Group("Model", separate, correlated, Labelled("Observation mechanism:", mechanism),
              estimation),
        Group("Output", output));
  }

  Option<NameCombo> separate{"Separate using indicator variable:", ";Sep=", "indicator variable"};
  Switch correlated{"Correlated equations", ";Cor"};
  // The minimum is what holds without a keyword, so only the choice of the maximum adds text.
  Choice mechanism{{"min(y1, y2)", ""}, {"max(y1, y2)", ";Max"}};
  EstimationDialogs estimation;
  OutputDialogs output;
};

}  // namespace rorode::builder
