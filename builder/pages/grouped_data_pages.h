// The pages of GROUPEDDATA.
#pragma once

#include "builder/dialogs/option_dialogs.h"

namespace rorode::builder {

// Takes the standard main page, adds a field for the interval limits after its controls, and
// offers an options page with an optional selection equation. The fields of that equation open
// with a single tick.
struct CCB_GROUPEDDATA_Page : StandardMainPage {
  CCB_GROUPEDDATA_Page() { Add(Group("Interior limits of intervals", limits)); }

  // As typed: the engine says how many it needs.
  FreeText limits{""};
};

struct CCB_GROUPEDDATA_Options_Page : CCBPage {
  CCB_GROUPEDDATA_Options_Page() : CCBPage("Options") {
    Add(Group("Model", Row(selection, Labelled("Binary variable:", binary)),
              Row(tests.button, optimization.button), selection_variables),
        Group("Output", Group("Predictions", list, predictions, fill), estimates.button));
    // The binary variable and the variables of the selection equation belong together, so both
    // follow the same tick; the tests and optimization buttons beside them do not depend on it.
    binary.EnabledWhen(selection);
    selection_variables.EnabledWhen(selection);
  }

  CheckBox selection{"Use selection model:"};
  NameCombo binary{"binary variable"};
  CHypothesisTestsPage tests;
  COptimizationPage optimization;
  VariablePicker selection_variables{"Selection equation variables:",
                                     "selection equation variable"};
  ListPredictions list;
  KeepPredictions predictions;
  DataFill fill;
  CModelEstimatesDlg estimates;
};

}  // namespace rorode::builder
