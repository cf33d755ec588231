// The pages of NEGBIN, and its dialog for panel data.
#pragma once

#include "builder/pages/poisson_pages.h"

namespace rorode::builder {

// Adds the choice of the negative binomial form to the standard main page. The options page picks
// one model type by radio button, and each type opens its own settings, among them a separate
// dialog for panel data. Covariates and the alternative forms are open only for the types that use
// them.
struct CCB_NEGBIN_Page : StandardMainPage {
  enum Form : size_t { kNB1, kNB2, kNBP, kNBX };

  CCB_NEGBIN_Page() { Add(Labelled("Negative Binomial Model Form", form)); }

  Choice form{{"NegBin 1", ";Model=NB1"},
              {"Negbin 2", ";Model=NB2"},
              {"Negbin P", ";Model=NBP"},
              {"Negbin X", ";Model=NBX"}};
};

struct CCB_NEGBIN_PanelData_Page : Dialog {
  enum Effects : size_t { kFixed, kRandom };

  CCB_NEGBIN_PanelData_Page() : Dialog("Panel Data") {
    Add(Labelled("Effects:", effects), "Number of periods:", Indented(periods),
        Labelled("Heterogeneity:", heterogeneity));
    // The fixed effects model has no distribution of its effects.
    heterogeneity.EnabledWhen(effects.Is(kRandom));
  }

  // Receives the dialog while the members below are not yet constructed, so its constructor must
  // not touch them.
  DialogButton button{"Options...", *this};
  Choice effects{{"fixed effects", ";Fixed"}, {"random effects", ";Random"}};
  PanelPeriods periods;
  Choice heterogeneity{{"log-gamma", ""}, {"lognormal", ";Normal"}};

 protected:
  // Random effects with lognormal heterogeneity give the periods followed by ;Random;Normal. Fixed
  // effects close the heterogeneity, so that ;Normal is not left behind from an earlier choice.
  std::string Written() const override {
    return periods.Text() + effects.Text() + heterogeneity.Text();
  }
};

struct CCB_NEGBIN_Options_Page : CCBPage {
  // The values index the radio buttons of `type`, so they follow the order of its entries and not
  // that of the rows on the page.
  enum Type : size_t { kStandard, kTruncation, kCensoring, kDispersion, kPanel, kZeroInflation };

  CCB_NEGBIN_Options_Page() : CCBPage("Options") {
    Add(Row(Column(
                "Model type:",
                Grid(TypeRow(kStandard, normal_heterogeneity),
                     TypeRow(kTruncation,
                             Row(truncation_side, Labelled("value:", truncation_limit))),
                     TypeRow(kCensoring, Row(censoring_side, Labelled("value:", censoring_limit))),
                     TypeRow(kPanel, panel.button),
                     TypeRow(kZeroInflation,
                             Row("Splitting distribution:", splitting, use_covariates)),
                     Row(type[kDispersion], "paramater, ai=a*exp(d'zi)"),
                     Row("", "(This model requires covariates.)"))),
            Group("Alternative Negative Binomial Models", negbin_1, negbin_p, negbin_x)
                .EnabledWhen(type.Is(kStandard))),
        covariates, estimation);
    // Heterogeneous dispersion always needs covariates; the zero inflation model takes them only
    // if `use_covariates` is ticked.
    covariates.EnabledWhen((type.Is(kZeroInflation) && use_covariates) || type.Is(kDispersion));
    // The check is attached to one switch but covers all four.
    normal_heterogeneity.Require(
        [this] {
          // The switches are added as 0 or 1. None gives 0 and one gives 1, which pass; Normal
          // Heterogeneity with NegBin P gives 2 and is refused.
          return normal_heterogeneity.on() + negbin_1.on() + negbin_p.on() + negbin_x.on() <= 1;
        },
        "Choose one of Normal Heterogeneity, NegBin 1, NegBin P and NegBin X.");
  }

  // The radio button of a model type, and beside it the settings that it enables.
  ui::Item TypeRow(Type which, const ui::Item& settings) {
    // The condition closes the settings alone; the radio button stays open, or the type could not
    // be chosen again.
    return Row(type[which], settings.EnabledWhen(type.Is(which)));
  }

  RadioChoice type{{"Standard Negbin 2", ""}, {"Truncation", ";Truncation"},
                   {"Censoring", ""},         {"Heterogeneous dispersion", ""},
                   {"Panel data:", ""},       {"ZIP model", ";ZIP"}};
  Switch normal_heterogeneity{"Normal Heterogeneity", ";Het"};
  Choice truncation_side{{"Left", ""}, {"Right", ";Upper"}};
  Number truncation_limit;
  // The entry without a text is Right here, but Left for truncation, so the two lists are not
  // interchangeable.
  Choice censoring_side{{"Right", ""}, {"Left", ";Maximum"}};
  Number censoring_limit;
  CCB_NEGBIN_PanelData_Page panel;
  // The text has no semicolon because it continues an option: placed directly after ;ZIP it makes
  // ;ZIP=N.
  Choice splitting{{"logistic", ""}, {"normal", "=N"}};
  CheckBox use_covariates{"Use covariates:"};
  Switch negbin_1{"NegBin 1", ";Model=NB1"};
  Switch negbin_p{"NegBin P", ";Model=NBP"};
  Switch negbin_x{"NegBin X", ";Model=NBX"};
  VariablePicker covariates{"Covariate variables:", "covariate variable"};
  EstimationDialogs estimation;
};

// The output of the count models.
struct CCB_NEGBIN_Output_Page : CCB_POISSON_Output_Page {};

}  // namespace rorode::builder
