// The pages of SELECTION, whose selection equation the engine holds from an earlier model.
#pragma once

#include "builder/dialogs/option_dialogs.h"

namespace rorode::builder {

using CCB_SELECTION_Page = StandardMainPage;

// Besides being a page, this receives the known names, because the earlier selection model decides
// which rule for picking observations is shown: one indicator or two.
struct CCB_SELECTION_Options_Page : CCBPage, NameSource {
  enum Estimator : size_t { kHeckman, kMle };

  CCB_SELECTION_Options_Page() : CCBPage("Options") {
    // Reads the flag each time it is evaluated, so a later Offer takes effect without new rules.
    // It holds the address of this page, which therefore has to stay in place.
    const Rule two_indicators = [this] { return two_indicators_; };
    Add(Group(
            "Model", Labelled("Estimator:", estimator),
            Row(ui::Item("Select observations with Z=").VisibleWhen(!two_indicators), one_rule,
                ui::Item("Select observations with Z1, Z2=").VisibleWhen(two_indicators), two_rules)
                .EnabledWhen(estimator.Is(kHeckman)),
            control, treatment, tobit, Row(optimization.button, tests.button)),
        Group("Output", effects, Row(estimates.button, fitted.button)));
    // Exactly one of the two lists is visible, together with its label in the row above.
    one_rule.VisibleWhen(!two_indicators);
    two_rules.VisibleWhen(two_indicators);
    tobit.EnabledWhen(estimator.Is(kMle));
    optimization.button.EnabledWhen(estimator.Is(kMle));
    // With two indicators the tests are open for either estimator; with one they need MLE.
    tests.button.EnabledWhen(estimator.Is(kMle) || two_indicators);
  }

  void Offer(const KnownNames& names) override { two_indicators_ = names.two_indicator_selection; }

  Choice estimator{{"Heckman", ""}, {"MLE", ";MLE"}};
  // The first entry in both lists is the default and writes nothing. Choosing 0 writes ;Limits,
  // while 1,0 writes ;Selection=1,0.
  Choice one_rule{{"1", ""}, {"0", ";Limits"}};
  Choice two_rules{
      {"1,1", ""}, {"1,0", ";Selection=1,0"}, {"0,1", ";Selection=0,1"}, {"0,0", ";Selection=0,0"}};
  // Written after the dependent variable: ;Lhs=y,d
  Option<NameCombo> control{"Use control observations, binary indicator variable:", ",",
                            "binary indicator variable"};
  Switch treatment{"Use treatment effects model", ";All"};
  Switch tobit{"Use tobit specification", ";Tobit"};
  COptimizationPage optimization;
  CHypothesisTestsPage tests;
  PartialEffects effects;
  CModelEstimatesDlg estimates;
  CFittedValuesDlg fitted;

 private:
  // Until names have been offered, the page shows the form with one indicator.
  bool two_indicators_ = false;
};

}  // namespace rorode::builder
