// The pages of FRONTIER: stochastic frontiers and data envelopment analysis.
#pragma once

#include "builder/dialogs/option_dialogs.h"

namespace rorode::builder {

using CCB_FRONTIER_Page = StandardMainPage;

// The stochastic frontier forms and the envelopment forms share one list, and the selected
// position tells them apart. Only the buttons of the optimization, tests and estimates dialogs are
// placed on the page; their settings stay in the dialog members.
struct CCB_FRONTIER_Options_Page : CCBPage {
  // The values are positions in the list of `form`. kFirstEnvelopment is 4, the place of the first
  // DEA entry, and everything from there on counts as envelopment, so a new stochastic form must
  // go before it and raise it.
  enum Form : size_t { kHalfNormal, kExponential, kTruncatedNormal, kGamma, kFirstEnvelopment };

  CCB_FRONTIER_Options_Page() : CCBPage("Options") {
    Add(Group("Model", Row(Labelled("Model type:", type), form), panel,
              Indented(Row("Number of periods:", periods)).EnabledWhen(panel),
              Row(optimization.button, tests.button)),
        Group("Output", Group("Predictions", list, Grid(bootstraps, inefficiency), fill),
              estimates.button));
    // The replications are those of the envelopment analysis; a stochastic frontier has none.
    bootstraps.EnabledWhen([this] { return form.selected() >= kFirstEnvelopment; });
    // A count of 0 is refused, 1 is the smallest accepted.
    bootstraps.value.Require([this] { return bootstraps.value.value() >= 1; },
                             PleaseSpecify("number of bootstraps"));
  }

  Choice type{{"Production Frontier", ""}, {"Cost Frontier", ";Cost"}};
  // An entry may carry two options at once: constant returns gives ;ALG=DEA;CRS, while variable
  // returns is ;ALG=DEA alone.
  Choice form{{"Half Normal", ""},
              {"Exponential", ";Model=E"},
              {"Truncated Normal", ";Model=T"},
              {"Gamma", ";Model=G"},
              {"DEA (Variable Returns)", ";ALG=DEA"},
              {"DEA (Constant Returns)", ";ALG=DEA;CRS"},
              {"DEA (Nondecreasing Rtns)", ";ALG=DEA;NDS"},
              {"DEA (Nonincreasing Rtns)", ";ALG=DEA;NRS"}};
  CheckBox panel{"Use panel data, random effects model or Malmquist index with DEA"};
  PanelPeriods periods;
  COptimizationPage optimization;
  CHypothesisTestsPage tests;
  Switch list{"Display predictions and estimated inefficiencies", ";List"};
  Option<Integer> bootstraps{"No. of bootstraps for DEA:", ";Nbt="};
  Option<NewName> inefficiency{"Keep E[u|e] as variable:", ";Eff="};
  DataFill fill;
  CModelEstimatesDlg estimates;
};

}  // namespace rorode::builder
