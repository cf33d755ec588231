// The pages of TSCS.
#pragma once

#include "builder/dialogs/option_dialogs.h"

namespace rorode::builder {

struct CCB_TSCS_Page : StandardMainPage {
  CCB_TSCS_Page() {
    // Belongs on the main page because the model cannot do without it: it is required for each
    // form, not just for some options.
    Add(Labelled("Num. of observations in unit:", periods));
    // The estimator cuts the sample into units of this many rows, and knows no other units.
    RequirePeriods(periods);
    CheckFirst({&periods, &dependent, &weight});
  }

  Integer periods;
};

struct CCB_TSCS_Options_Page : CCBPage {
  // The values are the positions of the captions in `model`.
  enum Model : size_t { kAllModels, kSpecificModel };

  CCB_TSCS_Options_Page() : CCBPage("Options") {
    Add(Group("Model", autocorrelation, maximum_likelihood, corrected_errors,
              Row("Estimate:", Column(model[kAllModels], model[kSpecificModel])),
              Indented(Grid(Labelled("Disturbance Covariance:", covariance),
                            Labelled("Autocorrelation:", correlation))),
              Grid(labels, restrictions)),
        Group("Output", matrix, fitted.button));
    covariance.EnabledWhen(model.Is(kSpecificModel));
    // The correlation needs two conditions: a specific model and the autocorrelation switch. With
    // the switch off, SpecificModelText puts R0 in its place.
    correlation.EnabledWhen(model.Is(kSpecificModel) && autocorrelation);
  }

  // ;Model=S1,R2: without the autocorrelation model, R0.
  std::string SpecificModelText() const {
    // The second part hangs on the first as a suffix, so nothing is written when no covariance is
    // in use. With groupwise heteroscedasticity and a coefficient common to all groups the result
    // is ;Model=S1,R1; with the autocorrelation switch off it is ;Model=S1,R0.
    return Keyed(";Model=S", covariance,
                 ",R" + (correlation.in_use() ? correlation.Text() : std::string("0")));
  }

  Switch autocorrelation{"Use autocorrelation model", ";AR1"};
  Switch maximum_likelihood{"Use ML estimation", ";MLE"};
  Switch corrected_errors{"Use panel corrected standard errors estimator", ";Robust"};
  RadioGroup model{{"All models", "Specific model:"}};
  // The rows hold bare digits and no keyword, because SpecificModelText builds them into ;Model=.
  // The digits of `correlation` work the same way.
  Choice covariance{{"No correlation or heteroscedasticity", "0"},
                    {"Groupwise heteroscedasticity", "1"},
                    {"Cross group correlation and groupwise", "2"}};
  Choice correlation{{"No autocorrelation", "0"},
                     {"Autocorrelation, coefficient same for all groups", "1"},
                     {"Autocorrelation, group specific coefficient", "2"}};
  Option<FreeText> labels{"Label groups:", ";Labels=", "label for each group"};
  // Takes a keyword here, unlike the restrictions of 2SLS and 3SLS, which keep the default.
  Restrictions restrictions{";Test:"};
  Switch matrix{"Display covariance matrix", ";PrintVC"};
  CFittedValuesDlg fitted;
};

}  // namespace rorode::builder
