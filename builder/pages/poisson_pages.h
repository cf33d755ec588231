// The pages of POISSON, and its dialog for panel data.
#pragma once

#include "builder/dialogs/option_dialogs.h"

namespace rorode::builder {

// Adds the form of the mean or distribution and the robust covariance switch to the standard main
// page.
struct CCB_POISSON_Page : StandardMainPage {
  CCB_POISSON_Page() {
    // The buttons are numbered down the columns: 0 and 1 stand on the left, 2 and 3 on the right.
    // Reordering the alternatives below therefore moves buttons here.
    Add(Group("Alternative forms of the model", Grid(Row(form[0], form[2]), Row(form[1], form[3]))),
        robust);
  }

  RadioChoice form{{"Standard loglinear poisson", ""},
                   {"Box Cox Mean Function", ";Model=BoxCox"},
                   {"Negative Binomial", ";Model=NegBin"},
                   {"Gamma Probabilities", ";Model=Gamma"}};
  Switch robust{"Robust (sandwich) covariance matrix", ";Robust"};
};

// A dialog that lives inside the Options page as a member. That page shows only its button, and
// the settings come back as one string from Written.
struct CCB_POISSON_PanelData_Page : Dialog {
  // The values are positions in the effects list below, so both have to keep the same order;
  // kRandom is 2, the third entry.
  enum Effects : size_t { kConditional, kUnconditional, kRandom };

  CCB_POISSON_PanelData_Page() : Dialog("Panel Data") {
    Add(Grid(Labelled("Effects:", effects), Labelled("Heterogeneity:", heterogeneity)),
        "Number of periods:", Indented(periods),
        Group("", semiparametric,
              Indented(Labelled("Support points:", points), latent_class,
                       "For the latent class form of this model, choose ONE as the only covariate.",
                       covariates, intermittency, Grid(keep_probabilities, keep_group))
                  .EnabledWhen(semiparametric)));
    // The distribution of the heterogeneity is a question for random effects only; both fixed
    // effects forms leave it disabled.
    heterogeneity.EnabledWhen(effects.Is(kRandom));
    covariates.EnabledWhen(!latent_class);
  }

  // The owning page places this button, which is why the constructor above does not add it.
  DialogButton button{"Options...", *this};
  Choice effects{{"Fixed effects: Conditional MLE", ""},
                 {"Fixed effects: Unconditional MLE", ";FEM"},
                 {"Random effects", ";Random"}};
  Choice heterogeneity{{"log-gamma", ""}, {"lognormal", ";Normal"}};
  PanelPeriods periods;
  // Carries no keyword and is absent from Written. It only opens the group beneath it, whose
  // controls supply the text.
  CheckBox semiparametric{"Use semiparametric model"};
  FreeText points{"number of support points", FreeText::Width::Short};
  Switch latent_class{"Latent class form of the model", ";LCM"};
  VariablePicker covariates{"Heterogeneity covariates:", "heterogeneity covariate variable"};
  Switch intermittency{"Use intermittency model", ";ZIP"};
  Option<NewName> keep_probabilities{"Keep conditional probs. as variable:", ";Cprob="};
  Option<NewName> keep_group{"Keep predicted group as variable:", ";Group="};

 protected:
  // Sets the order of the clauses, which is not the order on screen. Random effects with lognormal
  // heterogeneity give ;Random;Normal right after the periods, since ;Normal qualifies the
  // effects. A control added to this dialog writes nothing until it is added here too.
  std::string Written() const override {
    return periods.Text() + effects.Text() + heterogeneity.Text() + Keyed(";Pts=", points) +
           Keyed(";Rh2=", covariates) + latent_class.Text() + intermittency.Text() +
           keep_probabilities.Text() + keep_group.Text();
  }
};

// One radio choice picks the model type, and each type opens the settings in its own row. The
// covariate list and the estimation dialogs lie below the rows because they are not tied to a
// single type.
struct CCB_POISSON_Options_Page : CCBPage {
  // Each value is the position of its button in the type member. TypeRow uses it both to fetch the
  // button and to test the selection, so the two orders must agree.
  enum Type : size_t {
    kStandard,
    kTruncation,
    kCensoring,
    kSelection,
    kPanel,
    kZeroInflation,
    kUnderreporting
  };
  // Shared by two lists. The zero inflation list has only the first two entries, so kCloglog can
  // be selected in the hurdle list alone.
  enum Splitting : size_t { kLogistic, kNormal, kCloglog };
  enum UnderreportingForm : size_t {
    kExogenous,
    kHeterogeneousExogenous,
    kHeterogeneousEndogenous
  };
  enum UnderreportingLink : size_t { kProbitLink, kLogitLink };

  CCB_POISSON_Options_Page() : CCBPage("Options") {
    Add("Model type:",
        Grid(TypeRow(kStandard, normal_heterogeneity),
             TypeRow(kTruncation, Row(truncation_side, Labelled("value:", truncation_limit))),
             TypeRow(kCensoring, Row(censoring_side, Labelled("value:", censoring_limit))),
             TypeRow(kSelection, Row(selection_mle, incidental)), TypeRow(kPanel, panel.button),
             TypeRow(kZeroInflation,
                     Row("Splitting distribution:", zip_splitting, hurdle_splitting, hurdle)),
             Row("", Row(heterogeneity, endogenous, use_covariates))
                 .EnabledWhen(type.Is(kZeroInflation)),
             TypeRow(kUnderreporting, Row(underreporting_form, underreporting_link))),
        covariates, estimation);
    // Two models share this one list: zero inflation opens it through its check box, and
    // underreporting opens it without one.
    covariates.EnabledWhen(use_covariates || type.Is(kUnderreporting));
    // Narrows the rule of the row: besides the selection model, this switch needs the ML
    // estimator.
    incidental.EnabledWhen(selection_mle);
    // The cloglog splitting distribution is for the hurdle model only.
    zip_splitting.VisibleWhen(!hurdle);
    // The two splitting lists sit side by side in the row and the hurdle switch shows one of them,
    // so they look like a single list whose entries change.
    hurdle_splitting.VisibleWhen(hurdle);
    // The hurdle model takes neither of these.
    heterogeneity.EnabledWhen(!hurdle);
    // With heterogeneity the splitting model is a probit unless the command says otherwise.
    heterogeneity.AlsoWrites(";Logit", zip_splitting.Is(kLogistic));
    endogenous.EnabledWhen(!hurdle);
    // The engine correlates the zero with the heterogeneity only in this form, and otherwise fits
    // the exogenous model without a word.
    endogenous.Require(
        !endogenous || (heterogeneity && use_covariates && zip_splitting.Is(kNormal)),
        "Endogenous Zero P needs Heterogeneity, covariates and the normal "
        "splitting distribution.");
    // The condition is an implication, so it can fail only for the endogenous form. That form with
    // the logit link brings up the message, while the exogenous forms pass with either link.
    underreporting_link.Require(
        !underreporting_form.Is(kHeterogeneousEndogenous) || underreporting_link.Is(kProbitLink),
        "The endogenous underreporting model takes the normal link only.");
  }

  // The radio button of a model type, and beside it the settings that it enables.
  ui::Item TypeRow(Type which, const ui::Item& settings) {
    // The same index fetches the button and builds the rule, so a row cannot be opened by another
    // row's button.
    return Row(type[which], settings.EnabledWhen(type.Is(which)));
  }

  // An empty text means that the button alone adds nothing. For censoring, panel data, zero
  // inflation and underreporting, the settings in the row have to supply what the command needs.
  RadioChoice type{{"Standard", ""},
                   {"Truncation", ";Truncation"},
                   {"Censoring", ""},
                   {"Sample selection model", ";Sel"},
                   {"Panel data:", ""},
                   {"ZIP model", ""},
                   {"Underreporting model:", ""}};
  Switch normal_heterogeneity{"Normal Heterogeneity", ";Het"};
  Choice truncation_side{{"Left", ""}, {"Right", ";Upper"}};
  Number truncation_limit;
  // The defaults are opposite to those of truncation: here right is the silent choice and left
  // writes ;Maximum, while there left is silent and right writes ;Upper.
  Choice censoring_side{{"Right", ""}, {"Left", ";Maximum"}};
  Number censoring_limit;
  Switch selection_mle{"Use ML estimator", ";MLE"};
  Switch incidental{"Incidental truncation model", ";ALL"};
  CCB_POISSON_PanelData_Page panel;
  // The normal entry is only a suffix. It has to come directly after the ;ZIP held by the hurdle
  // switch, giving ;ZIP=N; the hurdle list uses whole keywords instead.
  Choice zip_splitting{{"logistic", ""}, {"normal", "=N"}};
  Choice hurdle_splitting{{"logistic", ""}, {"normal", ";Normal"}, {"cloglog", ";Cloglog"}};
  Switch hurdle{"Hurdle model", ";Hurdle", ";ZIP"};
  Switch heterogeneity{"Heterogeneity", ";Het"};
  Switch endogenous{"Endogenous Zero P", ";Cor"};
  CheckBox use_covariates{"Use covariates:"};
  // Both heterogeneous forms write ;Het, and ;NoCorr is what marks the exogenous one. Dropping it
  // would turn the second choice into the third.
  Choice underreporting_form{{"Exogenous", ""},
                             {"Heterogeneity/Exogenous", ";Het;NoCorr"},
                             {"Heterogeneity/Endogenous", ";Het"}};
  Choice underreporting_link{{"normal", ""}, {"logit", ";Logit"}};
  VariablePicker covariates{"Covariate variables:", "covariate variable"};
  EstimationDialogs estimation;
};

struct CCB_POISSON_Output_Page : CCBPage {
  CCB_POISSON_Output_Page() : CCBPage("Output") { Add(effects, probabilities, dialogs); }

  PartialEffects effects;
  KeepProbabilities probabilities;
  OutputDialogs dialogs;
};

}  // namespace rorode::builder
