// The pages of TOBIT.
#pragma once

#include "builder/dialogs/option_dialogs.h"

namespace rorode::builder {

struct CCB_TOBIT_Page : StandardMainPage {
  CCB_TOBIT_Page() {
    // These controls are added to those that the base class has already put on the page.
    Add(Group("Fixed and Random Effects Models", panel, Indented(periods, fixed_effects)));
    periods.EnabledWhen(panel);
    fixed_effects.EnabledWhen(panel);
  }

  CheckBox panel{"Panel data model (Random effects is the default model.)"};
  PanelPeriods periods{"Fixed number of periods", "Indicator for variable periods"};
  // Both states write a keyword: ;FixedEffects when ticked and ;RandomEffects when not. It is
  // therefore tied to `panel`, so that a model without panel data gets neither.
  Switch fixed_effects{"Fixed effects model", ";FixedEffects", ";RandomEffects"};
};

struct CCB_TOBIT_Options_Page : CCBPage {
  CCB_TOBIT_Options_Page() : CCBPage("Options") {
    Add(Group("Model", Row(simultaneous, Labelled("Dependent variable:", second_dependent)),
              heteroscedastic, second_variables, censoring, estimation),
        Group("Output", effects, output));
    second_dependent.EnabledWhen(simultaneous);
    // The two extensions exclude each other, and the simultaneous model takes precedence because
    // it disables this switch.
    heteroscedastic.EnabledWhen(!simultaneous);
    // One list serves both extensions, so either of them opens it.
    second_variables.EnabledWhen(simultaneous || heteroscedastic);
    // The caption is worked out from the current state, since the meaning of the list changes with
    // the model. The function reads this page, which must therefore outlive the list's use of it.
    second_variables.set_caption([this]() -> std::string {
      return simultaneous.on() ? "Independent variables:" : "Heteroscedastic variables:";
    });
    // The engine drops the limits of the model with a second equation without a word.
    censoring.side.Require(!simultaneous || (censoring.side.Is(LimitPoints::kBelow) &&
                                             [this] { return censoring.limit.value() == 0; }),
                           "The simultaneous equations model is censored at zero, from below.");
  }

  CheckBox simultaneous{"Use simultaneous equations model:"};
  NameCombo second_dependent{"dependent variable"};
  Switch heteroscedastic{"Use heteroscedasticity model:", ";Het"};
  // Has no caption here because the constructor sets one that depends on the model.
  VariablePicker second_variables{"", "independent variable"};
  LimitPoints censoring{"Censoring:"};
  EstimationDialogs estimation;
  PartialEffects effects;
  OutputDialogs output;
};

}  // namespace rorode::builder
