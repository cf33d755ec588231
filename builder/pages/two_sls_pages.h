// The pages of 2SLS.
#pragma once

#include "builder/pages/regress_pages.h"

namespace rorode::builder {

struct CCB_2SLS_Page : CCBPage {
  CCB_2SLS_Page() : CCBPage("Main") {
    Add(Labelled("Dependent variable:", dependent),
        Row(Column(independents, instruments), available), weight, correct_variance);
  }

  NameCombo dependent{"dependent variable"};
  // Stands before the two lists that copy from it, as they are constructed with a reference to it.
  // A variable can be both independent and an instrument.
  AvailableVariables available{Constant::Preselected};
  VariableCopies independents{"Independent Variables:", "independent variable", available};
  VariableCopies instruments{"Instrumental Variables:", "instrumental variable", available};
  Weight weight;
  Switch correct_variance{"Make degrees of freedom correction in residual variance", ";DFC"};
};

struct CCB_2SLS_Autocorr_Page : CCB_REGRESS_Autocorr_Page {
  // Reuses the page of REGRESS under another caption and puts one more estimator below its
  // controls.
  CCB_2SLS_Autocorr_Page() : CCB_REGRESS_Autocorr_Page("Prais and Winsten algorithm") {
    Add(hatanaka);
  }

  Switch hatanaka{"Use Hatanaka estimator", ";Hatanaka"};
};

struct CCB_2SLS_Options_Page : CCBPage {
  enum Robust : size_t { kWhite, kNeweyWest };

  CCB_2SLS_Options_Page() : CCBPage("Options") {
    Add(Grid(restrictions, robust), Indented(Labelled("Number of periods:", lags)),
        correct_variance, autocorrelation.button);
    // The same rule opens the field and makes it required, so a number is never demanded while the
    // field is closed.
    lags.EnabledWhen(newey_west());
    // Without lags the engine gives the ordinary standard errors.
    RequirePeriods(lags, newey_west());
  }

  // True only if the option is ticked and its second row is chosen; a row chosen under an unticked
  // option does not count.
  Rule newey_west() const { return robust && robust.value.Is(kNeweyWest); }

  Restrictions restrictions;
  // The option has no keyword because each row brings its own. ;Het is complete, but ;Pds= still
  // needs the number from `lags`, as in ;Pds=4, which is why that field is added right behind it.
  Option<Choice> robust{
      "Use robust covariance matrix for:", "",
      std::vector<Alternative>{{"heteroscedasticity", ";Het"}, {"autocorrelation", ";Pds="}}};
  Integer lags;
  Switch correct_variance{"Degrees of freedom correction in residual variance", ";DFC"};
  CCB_2SLS_Autocorr_Page autocorrelation;
};

using CCB_2SLS_Output_Page = CCB_REGRESS_Output_Page;

}  // namespace rorode::builder
