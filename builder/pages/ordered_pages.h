// The pages of ORDERED.
#pragma once

#include "builder/pages/logit_pages.h"

namespace rorode::builder {

using CCB_ORDEREDPROBABILITY_Page = MultipleChoicesPage;

// The members are built before the constructor body runs, so the body can place them and then tie
// them together. The hazard switch divides the page: interval endpoints belong to the hazard form,
// and the variance settings to the other one.
struct CCB_ORDEREDPROBABILITY_Options_Page : CCBPage {
  CCB_ORDEREDPROBABILITY_Options_Page() : CCBPage("Options") {
    Add(Labelled("Model:", model), censor, strata, selection, hazard, Indented(endpoints),
        heteroscedastic, variance_variables, panel,
        Indented("Number of periods:", periods).EnabledWhen(panel), estimation);
    endpoints.EnabledWhen(hazard);
    // The hazard form has no heteroscedastic variance.
    heteroscedastic.EnabledWhen(!hazard);
    variance_variables.EnabledWhen(heteroscedastic);
  }

  Choice model{{"Probit", ""},
               {"Logit", ";Logit"},
               {"ExtremeValue", ";ExtremeValue"},
               {"Gompertz", ";Gompertz"}};
  // The text starts with a comma, not a semicolon, so it continues the clause before it and has to
  // directly follow that clause's names.
  Option<NameCombo> censor{"Censor using variable:", ",", "censor variable"};
  Option<NameCombo> strata{"Stratify using variable:", ";Str=", "stratify variable"};
  Switch selection{"Use sample selection model", ";Selection"};
  // One switch writes both keywords, so the hazard form brings ;Logit with it.
  Switch hazard{"Use hazard model", ";Hazard;Logit"};
  Option<FreeText> endpoints{"Set interval endpoints:", ";Endpoints=", "list of endpoints"};
  // A second list of regressors would make a bivariate ordered probit of the censored model, and
  // is ignored otherwise.
  Switch heteroscedastic{"Use heteroscedastic model:", ";Het;Hfn="};
  // These names complete the ;Hfn= that the switch above leaves open, so they have to be written
  // directly behind it.
  VariablePicker variance_variables{"Heteroscedastic variables:", "heteroscedastic variable"};
  CheckBox panel{"Use panel data, random effects model:"};
  PanelPeriods periods;
  EstimationDialogs estimation;
};

struct CCB_ORDEREDPROBABILITY_Output_Page : CCBPage {
  CCB_ORDEREDPROBABILITY_Output_Page() : CCBPage("Output") { Add(dialogs, effects); }

  OutputDialogs dialogs;
  Switch effects{"Display marginal effects", ";Marginal Effects"};
};

}  // namespace rorode::builder
