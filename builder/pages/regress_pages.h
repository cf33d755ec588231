// The pages of REGRESS.
#pragma once

#include "builder/groups.h"
#include "builder/pages/regress_dialogs.h"

namespace rorode::builder {

// Adds least absolute deviations and GARCH to the standard main page. The GARCH boxes and orders
// are separate controls that together describe one ;Model= clause.
struct CCB_REGRESS_Page : StandardMainPage {
  CCB_REGRESS_Page() {
    // The trailing words are wrapped in an item of their own so that they can be disabled along
    // with the number they follow.
    Add(Row(lad, replications, ui::Item("bootstrap replications.").EnabledWhen(lad)),
        Group("GARCH models",
              Grid(Row(garch, "P= no. of lagged variance terms", p),
                   Row(garch_in_mean, "Q=no. of lagged squared disturb's.", q)),
              keep_variances),
        also_mle);
    replications.EnabledWhen(lad);
  }

  // ;Model=GARCH(p,q) or GARCH(p,q,1) in mean
  Rule garch_model() const { return garch || garch_in_mean; }

  // Ends in an open ;Nbt=, which the number of replications has to complete.
  Switch lad{"Use least absolute deviations estimator with", ";Alg=LAD;Nbt="};
  Integer replications;
  CheckBox garch{"GARCH(P,Q) model"};
  CheckBox garch_in_mean{"GARCH in mean (P,Q)"};
  // Both orders start at 1, which corresponds to ;Model=GARCH(1,1), or ;Model=GARCH(1,1,1) for the
  // in mean form.
  Integer p{1};
  Integer q{1};
  // The name may be left out.
  Option<NewName> keep_variances{"Keep cond. vars. as", ";Cvar=", ""};
  Switch also_mle{"MLE results also displayed", ";MLE"};
};

// The model type opens one of three blocks: omitted variables and autocorrelation, stepwise
// forcing, or panel data. Restrictions and the robust covariance matrix stand above them and apply
// across the types.
struct CCB_REGRESS_Options_Page : CCBPage {
  // These three enums are positions in the robust, type and panel_model lists below, so an entry
  // inserted in a list shifts the meaning of every rule that uses a later value.
  enum Robust : size_t { kWhite, kHC1, kHC2, kHC3, kNeweyWest, kPhillipsPerron };
  enum ModelType : size_t { kStandard, kStepwise, kPanel };
  enum PanelModel : size_t { kBothEffects, kFixedEffects, kRandomEffects, kRandomCoefficients };

  CCB_REGRESS_Options_Page() : CCBPage("Options") {
    // Kept under a name because the column is used twice: it is placed in the group and later gets
    // its rule as a whole.
    const auto standard = Column(analyze_omitted, autocorrelation.button);
    const auto panel =
        Grid(Row(strata, fixed_periods, periods),
             Row(Labelled("Model type:", panel_model), Row(effects.button, coefficients.button)));
    Add(restrictions, Row(robust, Labelled("Number of periods:", lags)),
        Group("Model type",
              Grid(Row(Column(type[kStandard], Indented(standard)), omitted), Line(),
                   Row(Column(type[kStepwise], Indented(force)), forced), Line()),
              type[kPanel], Indented(panel)));

    // Only the last two entries take a lag count. The four ;Het forms are complete as they stand.
    lags.EnabledWhen(robust && (robust.value.Is(kNeweyWest) || robust.value.Is(kPhillipsPerron)));
    // Without lags the engine gives the ordinary standard errors; the test may go without them.
    RequirePeriods(lags, robust.value.Is(kNeweyWest));
    standard.EnabledWhen(type.Is(kStandard));
    omitted.EnabledWhen(analyze_omitted);
    // Stepwise regression needs two steps to reach the list: the type opens the box, and the box
    // opens the variables.
    force.EnabledWhen(type.Is(kStepwise));
    forced.EnabledWhen(force);
    strata.EnabledWhen(type.Is(kPanel));
    fixed_periods.EnabledWhen(type.Is(kPanel));
    periods.EnabledWhen(fixed_periods);
    panel_model.EnabledWhen(type.Is(kPanel));
    effects.button.EnabledWhen(type.Is(kPanel));
    // The two buttons have the same caption and share a place. Random coefficients shows its own,
    // and the other three panel models show the effects button.
    effects.button.VisibleWhen(!panel_model.Is(kRandomCoefficients));
    coefficients.button.EnabledWhen(type.Is(kPanel));
    coefficients.button.VisibleWhen(panel_model.Is(kRandomCoefficients));
    // Both conditions matter: a box left ticked after a change to another model type must not
    // demand a number of periods.
    RequirePeriods(periods, type.Is(kPanel) && fixed_periods);
  }

  Restrictions restrictions;
  // The common keyword is empty because the entries carry complete clauses. The autocorrelation
  // entry has no text either, so its clause depends on the lags.
  Option<Choice> robust{"Robust VC matrix/Phil.-Perron test:", "",
                        std::vector<Alternative>{{"hetero. (White)", ";Het"},
                                                 {"hetero. HC1", ";Het;HC1"},
                                                 {"hetero. HC2", ";Het;HC2"},
                                                 {"hetero. HC3", ";Het;HC3"},
                                                 {"autocorrelation", ""},
                                                 {"Phillips-Perron test", ";PPT"}}};
  Integer lags;
  RadioChoice type{
      {"Standard model", ""}, {"Stepwise regression", ";Alg=Step"}, {"Panel data model", ";Panel"}};

  CheckBox analyze_omitted{"Analyze omitted variables:"};
  VariablePicker omitted{"", "omitted variable"};
  CCB_REGRESS_Autocorr_Page autocorrelation;

  CheckBox force{"Force variables to enter:"};
  VariablePicker forced{"", "forced variable"};

  Option<NameCombo> strata{"Stratification variable:", ";Str=", "stratify variable"};
  CheckBox fixed_periods{"Fixed periods"};
  Integer periods;
  // Having both effects is the silent default; the other entries each narrow or replace it with a
  // keyword.
  Choice panel_model{{"Fixed and Random effects", ""},
                     {"Fixed effects", ";Fixed"},
                     {"Random effects", ";Random"},
                     {"Random coefficents", ";RCM"}};
  CCB_REGRESS_FixedRandom_Effects_Page effects;
  CCB_REGRESS_Random_Coefficients_Page coefficients;
};

// Gathers what is displayed, listed and kept after estimation, and writes it in an order that
// differs from the layout.
struct CCB_REGRESS_Output_Page : CCBPage {
  CCB_REGRESS_Output_Page() : CCBPage("Output") {
    Add(covariance, list, Group("Predictions", predictions, fill),
        Group("Residuals", cusum, standardize, Row(plot, against), residuals), table);
    against.EnabledWhen(plot);
  }

  Switch covariance{"Display estimated parameter covariance matrix", ";PrintVC"};
  ListPredictions list;
  KeepPredictions predictions;
  DataFill fill;
  Switch cusum{"Perform CUSUMS test", ";Cusum"};
  Switch standardize{"Standardize residuals before plotting or keeping", ";Standardize"};
  Switch plot{"Plot residuals", ";Plot"};
  Option<NameCombo> against{"Against variable:", "(", "plot variable"};
  KeepResiduals residuals;
  KeepForTable table;

 protected:
  // Standardizing is written only if residuals are plotted or kept, as it has nothing to act on
  // otherwise. The plot variable opens a parenthesis that is closed here and must come straight
  // after ;Plot: standardized residuals plotted against x1 give ;Standardize;Plot(x1).
  std::string Written() const override {
    return covariance.Text() + table.Text() + list.Text() + predictions.Text() + fill.Text() +
           cusum.Text() + When(plot || residuals, standardize.Text()) + plot.Text() +
           When(against, against.Text() + ')') + residuals.Text();
  }
};

}  // namespace rorode::builder
