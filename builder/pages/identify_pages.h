// The page of IDENTIFY and SPECTRAL.
#pragma once

#include "builder/groups.h"

namespace rorode::builder {

// The autocorrelations of a series or, with `spectral` ticked, its spectral density.
struct CCB_IDENTIFY_Page : CCBPage {
  CCB_IDENTIFY_Page() : CCBPage("Main") {
    Add(Labelled("Variable:", variable),
        Group("Autocorrelations and Partial Autocorrelations", Row("Number of lags:", lags), burg)
            .EnabledWhen(!spectral),
        spectral,
        Group("Spectral Density Estimator", truncate, Row("Lag window type:", tukey, parzen),
              "(Bartlett is the default.)")
            .EnabledWhen(spectral));
  }

  // Both windows, like neither, leave the engine's own.
  std::string WindowText() const {
    return When(!parzen, tukey.Text()) + When(!tukey, parzen.Text());
  }

  NameCombo variable{"variable"};
  Integer lags;
  Switch burg{"Use Burg method for partial autocorrelations", ";Alg=Burg"};
  CheckBox spectral{"Compute spectral density function"};
  Switch truncate{"Truncate lags in computation", ";Truncate"};
  Switch tukey{"Tukey", ";Window=Tukey"};
  Switch parzen{"Parzen", ";Window=Parzen"};
};

}  // namespace rorode::builder
