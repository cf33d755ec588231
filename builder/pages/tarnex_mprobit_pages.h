// The pages of the multinomial probit, heteroscedastic extreme value and random parameters logit
// forms of TARNEX.
#pragma once

#include "builder/pages/choice_pages.h"

namespace rorode::builder {

struct CCB_TARNEX_MPROBIT_Page : CCBPage {
  // The values are the positions of the captions in `utilities`: 0 is "Rhs/Rh2:" and 1 is "Specify
  // utility functions:".
  enum Utilities : size_t { kLists, kFunctions };

  CCB_TARNEX_MPROBIT_Page() : CCBPage("Main") {
    Add(Labelled("Choice variable:", choice), Labelled("Data type:", data_type),
        Labelled("Choice names:", choices), code,
        Group("Utility functions", utilities[kLists], lists, Line(), utilities[kFunctions],
              Indented(functions, box_cox).EnabledWhen(utilities.Is(kFunctions))));
    // Exactly one of the two ways to give the utilities is open at a time. Written relies on this,
    // since it joins the text of both without asking which is chosen.
    lists.EnabledWhen(utilities.Is(kLists));
  }

  NameCombo choice{"choice variable"};
  Choice data_type{{"Individual", ""}, {"Proportion", ""}, {"Frequency", ";Frequencies"}};
  FreeText choices{"list of choice names"};
  Option<FreeText> code{"Data coded on one line. Code:", ";Attr=", "one line code"};
  RadioGroup utilities{{"Rhs/Rh2:", "Specify utility functions:"}};
  AttributeLists lists{"Attributes (Rhs):", "Attribute variable", "Characteristics (Rh2):"};
  FreeText functions{"utility function"};
  Option<Number> box_cox{"Box Cox:", ";Lambda="};

 protected:
  // ;Lhs=mode;Attr=code;Choices=air,train,bus,car;Rhs=cost or ;Model:...
  std::string Written() const override {
    // The order matters for a reader of the command, as the data type and the one line code come
    // between ;Lhs= and ;Choices=. With mode as the choice variable, frequency data, the names
    // air,bus and the attribute cost, the text is ;Lhs=mode;Frequencies;Choices=air,bus;Rhs=cost.
    return ";Lhs=" + choice.Text() + data_type.Text() + code.Text() + ";Choices=" + choices.Text() +
           lists.Text() + Keyed(";Model:", functions) + box_cox.Text();
  }
};

struct CCB_TARNEX_MPROBIT_Options_Page : CCBPage {
  // In the order of the rows of `model`. The constructor uses these positions to show the group of
  // the chosen model and hide the other two.
  enum Model : size_t { kMultinomialProbit, kExtremeValue, kRandomParameters };

  CCB_TARNEX_MPROBIT_Options_Page() : CCBPage("Options") {
    Add(Labelled("Model:", model),
        Group("MNP model", mnp_points, correlation, mnp_pattern, heterogeneity,
              heterogeneity_variables)
            .VisibleWhen(model.Is(kMultinomialProbit)),
        Group("HEV model", hev_pattern).VisibleWhen(model.Is(kExtremeValue)),
        Group("RPL model", rpl_points, correlated, random_parameters, heterogeneity_in_mean,
              mean_variables)
            .VisibleWhen(model.Is(kRandomParameters)),
        estimation);
    // The engine's multinomial probit has no covariance heterogeneity: it would drop ;Hfn.
    heterogeneity.EnabledWhen(ui::Never());
    heterogeneity_variables.EnabledWhen(heterogeneity);
    // The list belongs to the box before it and cannot be filled while that box is off.
    mean_variables.EnabledWhen(heterogeneity_in_mean);
  }

  Choice model{{"Multinomial Probit", ";MNP"},
               {"Hetero. Extreme Value", ";HET"},
               {"Random Parameters Logit", ";RPL"}};
  // `rpl_points` writes the same ;Pts= from another group. Only the group of the chosen model is
  // visible, so the two are never offered together.
  Option<Integer> mnp_points{"Number of points for simulated probabilities:", ";Pts="};
  // Here ;Cor= takes a structure as typed, whereas `correlated` of the random parameters model is
  // a bare ;Cor.
  Option<FreeText> correlation{"Specify correlation structure:", ";Cor=", "correlation structure"};
  Option<FreeText> mnp_pattern{
      "Specify standard deviation pattern:", ";SDV=", "standard deviation pattern"};
  CheckBox heterogeneity{"Covariance heterogeneity:"};
  VariablePicker heterogeneity_variables{"Variables:", "covariance heterogeneity variable"};
  // Has the caption of `mnp_pattern` but another keyword, and one that ends in a colon instead of
  // an equals sign.
  Option<FreeText> hev_pattern{
      "Specify standard deviation pattern:", ";IVSET:", "standard deviation pattern"};
  Option<Integer> rpl_points{"Number of points for simulated probabilities:", ";Pts="};
  Switch correlated{"Correlated parameters", ";Cor"};
  Option<FreeText> random_parameters{"Specify random parameters:", ";Fcn=", "random parameters"};
  CheckBox heterogeneity_in_mean{"Heterogeneity in mean:"};
  // The empty name leaves out the check for at least one variable, which `heterogeneity_variables`
  // does have.
  VariablePicker mean_variables{"Variables:", ""};
  EstimationDialogs estimation;
};

struct CCB_TARNEX_MPROBIT_Output_Page : CCBPage {
  CCB_TARNEX_MPROBIT_Output_Page() : CCBPage("Output") {
    // Of the estimates dialog only the button is put on the page; its controls stay in the dialog.
    Add(display, effects, probabilities, utilities, estimates.button, parameters);
  }

  ChoiceDisplay display{{"Display covariance matrix", "Display crosstabs",
                         "Display descriptive statistics", "Display predictions"}};
  ChoiceEffects effects{{"Display marginal effects:", "Weights", "Use means"}};
  Option<NewName> probabilities{"Keep choice probabilities as variable:", ";Prob="};
  Option<NewName> utilities{"Keep utilities as variable:", ";Utility="};
  CModelEstimatesDlg estimates;
  Switch parameters{"Keep individual parameters", ";Parameters"};
};

}  // namespace rorode::builder
