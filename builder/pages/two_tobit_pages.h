// The pages of NTOBIT and BTOBIT, the tobit models of two equations.
#pragma once

#include "builder/dialogs/option_dialogs.h"

namespace rorode::builder {

struct CCB_NTOBIT_Page : TwoEquationsPage {
  CCB_NTOBIT_Page()
      : TwoEquationsPage({"Independent variables:", "Independent variables:", true}) {}
};

struct CCB_NTOBIT_Options_Page : CCBPage {
  CCB_NTOBIT_Options_Page() : CCBPage("Options") {
    Add(Group("Model", estimation), Group("Output", estimates.button));
  }

  EstimationDialogs estimation;
  CModelEstimatesDlg estimates;
};

using CCB_BTOBIT_Page = CCB_NTOBIT_Page;
using CCB_BTOBIT_Options_Page = CCB_NTOBIT_Options_Page;

}  // namespace rorode::builder
