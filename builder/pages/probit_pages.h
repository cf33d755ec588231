// The pages of PROBIT.
#pragma once

#include "builder/dialogs/option_dialogs.h"

namespace rorode::builder {

// The standard main page with one more switch, for choice based sampling.
struct CCB_PROBIT_Page : StandardMainPage {
  CCB_PROBIT_Page() { Add(choice_based); }

  Switch choice_based{"Use choice based sampling", ";ChoiceBased"};

 protected:
  // This override replaces the text of the base page, so the variables and the weight are named
  // again here. The switch goes between them, ahead of the weight.
  std::string Written() const override {
    return VariablesText() + choice_based.Text() + weight.Text();
  }
};

// The model decides which variable list is seen: the variance covariates for the binary probit,
// the second equation's covariates for the two bivariate forms, and neither for the rest.
struct CCB_PROBIT_Options_Page : CCBPage {
  // Names only the first three of the six entries in the model list, the ones that rules refer to.
  // A new entry belongs after them, or the values here have to move along.
  enum Model : size_t { kProbit, kPoirier, kAbowd };

  CCB_PROBIT_Options_Page() : CCBPage("Options") {
    Add(Labelled("     Model:", model),
        Column(heteroscedastic, variance_variables).VisibleWhen(model.Is(kProbit)), covariates,
        Group("Panel data models (REM is for probit only, FEM and LCM are for all except partial "
              "observability)",
              panel,
              Indented("Specify the number of periods:", periods,
                       Row("Alternatives to random effects:", "(Specify only one of these.)"),
                       fixed_effects, latent_classes)
                  .EnabledWhen(panel)),
        estimation);
    variance_variables.EnabledWhen(heteroscedastic);
    covariates.VisibleWhen(bivariate());
    // Fixed effects and latent classes are alternatives, and the fixed effects switch takes
    // precedence by closing the other.
    latent_classes.EnabledWhen(!fixed_effects);
  }

  // Returns a rule, not a result, so the model is looked at again whenever the rule is evaluated.
  Rule bivariate() const { return model.Is(kPoirier) || model.Is(kAbowd); }

  Choice model{{"Binary probit", ""},
               {"Bivariate probit, Poirier", ""},
               {"Bivariate probit, Abowd", ";Sel"},
               {"Complementary log log", ";Model=CompLogLog"},
               {"Gompertz, extreme value", ";Model=Gompertz"},
               {"Arctangent", ";Model=Arctangent"}};
  Switch heteroscedastic{"Use heteroscedastic model:", ";Het;Hfn="};
  VariablePicker variance_variables{"Covariates", "heteroscedasticity variable", Constant::LeftOut};
  VariablePicker covariates{"Covariate variables:", "covariate variable"};
  CheckBox panel{"Use panel data (Default is random effects model):"};
  PanelPeriods periods{"Fixed number of periods"};
  Switch fixed_effects{"Fixed effects model", ";FixedEffects"};
  // One setting writes two clauses: a count of 5 gives ;LCModel;Pts=5.
  Option<Integer> latent_classes{"Latent classes model: Specify number of support points (classes)",
                                 ";LCModel;Pts=", 5};
  EstimationDialogs estimation;
};

// What the Output pages of the binary choice models have in common.
struct BinaryChoiceOutputPage : CCBPage {
  // `with_hold` goes under the box that keeps the results for a selection model.
  template <class... Controls>
  void Arrange(Controls&... with_hold) {
    // The pack expands to one indented item per control, each with its own rule on hold. With no
    // arguments, nothing stands between the box and the probabilities.
    Add(hold, Indented(with_hold).EnabledWhen(hold)..., probabilities, effects, fitted,
        estimates.button);
    fitted.set_caption("Predictions");
  }

  // Covers just these three groups. The hold switch, the controls under it and the estimates
  // dialog are not included.
  std::string ResultsText() const { return probabilities.Text() + effects.Text() + fitted.Text(); }

  Switch hold{"Keep results for sample selection model", ";Hold"};
  KeepProbabilities probabilities;
  PartialEffects effects;
  PredictionsAndResiduals fitted;
  CModelEstimatesDlg estimates;

 protected:
  BinaryChoiceOutputPage() : CCBPage("Output") {}
};

struct CCB_PROBIT_Output_Page : BinaryChoiceOutputPage {
  CCB_PROBIT_Output_Page() { Arrange(mills_ratio); }

  // Continues ;Hold, as in ;Hold(IMR=name). The keyword has only the opening parenthesis, so the
  // closing one has to be added where the text is put together.
  Option<NewName> mills_ratio{"Keep IMR as variable:", "(IMR="};
};

}  // namespace rorode::builder
