// The dialogs behind the Options page of REGRESS.
#pragma once

#include "builder/groups.h"

namespace rorode::builder {

// Settings for first order autocorrelation. The algorithm chosen decides which detail is open: the
// bounds and step for a grid search, the iteration limit for the other three.
struct CCB_REGRESS_Autocorr_Page : Dialog {
  // Positions in the list of algorithms that the constructor builds, so the two have to be changed
  // together.
  enum Algorithm : size_t { kPraisWinsten, kCochraneOrcutt, kGridSearch, kMaximumLikelihood };

  // A caller can relabel the first algorithm, which is why the list is built here and not beside
  // the member. Only the label varies: that entry still writes nothing, leaving plain ;Ar1.
  explicit CCB_REGRESS_Autocorr_Page(const char* prais_winsten = "Prais-Winsten algorithm")
      : Dialog("Autocorrelation"),
        correction("Correct for autocorrelation using:", ";Ar1",
                   std::vector<Alternative>{{prais_winsten, ""},
                                            {"Cochrane-Orcutt algorithm", ";Alg=C"},
                                            {"Grid search", ";Alg=Grid"},
                                            {"MLE", ";Alg=MLE"}}) {
    Add(correction, Indented(iterations, grid), differences);
    // With the correction unticked both details are closed; with it ticked exactly one is open.
    iterations.EnabledWhen(correction && !searches_grid());
    grid.EnabledWhen(searches_grid());
  }

  // Tests the box as well as the selection, so a grid search left selected under an unticked box
  // does not open the grid.
  Rule searches_grid() const { return correction && correction.value.Is(kGridSearch); }

  // (lower,upper,step)
  struct GridSearch : Panel {
    GridSearch() : Panel(Layout::Row) {
      set_caption("Grid search");
      Add(bounds, Labelled("Step size:", step));
    }

    Limits bounds{"Lower bound:", "Upper bound:"};
    Number step;

   protected:
    // Has no keyword of its own and relies on ;Alg=Grid standing directly before it. Bounds of 0.1
    // and 0.9 with a step of 0.05 give (0.1,0.9,0.05).
    std::string Written() const override { return '(' + bounds.Text() + ',' + step.Text() + ')'; }
  };

  // Built before the controls below it, so at that moment the dialog it refers to is not yet
  // complete.
  DialogButton button{"Autocorrelation...", *this};
  Option<Choice> correction;
  Option<Integer> iterations{"Maximum iterations:", ";Maxit="};
  GridSearch grid;
  Option<FreeText> differences{
      "Use differences in data. Coefficient vector:", ";Dfr=", "coefficient vector"};
};

// The constructor sets no rules between these switches, so they can be combined freely.
struct CCB_REGRESS_FixedRandom_Effects_Page : Dialog {
  CCB_REGRESS_FixedRandom_Effects_Page() : Dialog("Fixed/Random effects model") {
    Add(means, no_constant, display_effects, autocorrelation, two_way, Row(robust, group_specific),
        instruments, Indented(predictions_only));
  }

  DialogButton button{"Settings...", *this};
  Switch means{"Compute group means estimator", ";Means"};
  Switch no_constant{"Suppress constant term in REM", ";NoConstant"};
  Switch display_effects{"Display estimated fixed effects", ";Output=2"};
  Switch autocorrelation{"Estimate model with autocorrelation correction", ";AR1"};
  Option<NameCombo> two_way{
      "Use two way effects model. Time variable:", ";Period=", "time variable"};
  Switch robust{"Heteroscedasticity robust VC matrix (White)", ";Het"};
  Switch group_specific{"Group specific", ";Het=GroupSpecific"};
  Option<FreeText> instruments{"Two stage least squares:", ";Inst=", "list of instruments"};
  Switch predictions_only{"Just keep predictions for 2SLS", ";Output=5"};
};

// Takes the place of the fixed and random effects dialog when the Options page of REGRESS is set
// to random coefficients.
struct CCB_REGRESS_Random_Coefficients_Page : Dialog {
  CCB_REGRESS_Random_Coefficients_Page() : Dialog("Random coefficients model") {
    Add(Grid(predict, display_all, nonrandom, common_variance, labels));
  }

  DialogButton button{"Settings...", *this};
  Switch predict{"Predict group specific coefficient vectors", ";Output=1"};
  Switch display_all{"Display all OLS results", ";All"};
  Option<FreeText> nonrandom{
      "Variables with nonrandom coefficients:", ";Rh2=", "list of variables"};
  // The same text selects Cochrane-Orcutt in the autocorrelation dialog; what ;Alg=C means depends
  // on the model it is written for.
  Switch common_variance{"Force common disturbance variance", ";Alg=C"};
  Option<FreeText> labels{"Group labels:", ";Labels=", "label for each group"};
};

}  // namespace rorode::builder
