// The pages of the three forms of SURVIVAL: parametric, semiparametric and nonparametric.
#pragma once

#include <initializer_list>

#include "builder/dialogs/option_dialogs.h"

namespace rorode::builder {

// ;Lhs=t,c: the duration and, if it is given, the variable that tells a censored spell.
struct Durations : Panel {
  // Defined out of line, so the layout and any rules for the two controls are set in one place for
  // the three main pages that hold this panel.
  Durations();

  // The parametric, semiparametric and nonparametric main pages each hold this panel, so a change
  // here reaches all three.
  NameCombo dependent{"dependent variable"};
  Option<NameCombo> censor{"Censor using variable:", ",", "censor variable"};

 protected:
  // The comma before the censor variable is that option's own keyword, so the text ends after the
  // duration when no censor variable is given.
  std::string Written() const override { return ";Lhs=" + dependent.Text() + censor.Text(); }
};

// Shared by the semiparametric and nonparametric pages; the parametric main page has a weight
// instead.
struct StratifyVariable : Option<NameCombo> {
  StratifyVariable() : Option("Stratify using variable:", ";Str=", "stratify variable") {}
};

struct ListHazards : Switch {
  ListHazards() : Switch("Display hazard and survival for individuals", ";List") {}
};

struct PlotHazards : Switch {
  PlotHazards() : Switch("Plot hazard and survival functions", ";Plot") {}
};

struct KeepIntegratedHazard : Option<NewName> {
  KeepIntegratedHazard() : Option("Keep integrated hazard as variable:", ";Res=") {}
};

// The semiparametric options page uses ;Keep= for the survival rate, so these two controls must
// not meet on one page.
struct KeepHazard : Option<NewName> {
  KeepHazard() : Option("Keep hazard function as variable:", ";Keep=") {}
};

struct CCB_SURVIVAL_P_Page : CCBPage {
  CCB_SURVIVAL_P_Page();

  Durations durations;
  // The constant starts out selected in the right-hand list, not picked: the first "<<" takes it
  // along unless the user has deselected it.
  VariablePicker independents{"Independent variables:", "independent variable",
                              Constant::Preselected};
  Weight weight;
};

// The enumerators stand in the same order as the rows of `type`, because a form is known by its
// position: kGamma is 3 and so means the fourth row, "Generalized Gamma". A form added to one must
// be added at the same place in the other.
struct CCB_SURVIVAL_P_Model_Page : CCBPage {
  enum Type : size_t {
    kWeibull,
    kExponential,
    kGompertz,
    kGamma,
    kF,
    kLognormal,
    kLoglogistic,
    kInverseGaussian,
    kProportionalHazards
  };

  CCB_SURVIVAL_P_Model_Page();

  // Turns a list of forms into one rule, so that Truncatable and ScaleVaries differ only in the
  // forms they name.
  Rule TypeIn(std::initializer_list<Type> types) const;
  // The forms that take a truncated distribution and a split population.
  Rule Truncatable() const { return TypeIn({kWeibull, kExponential, kLognormal, kLoglogistic}); }
  // Those whose scale may vary with covariates. The proportional hazards form has no scale.
  Rule ScaleVaries() const {
    // This list neither contains that of Truncatable nor is contained in it: the exponential form
    // is only there, while the generalized F and the inverse Gaussian are only here.
    return TypeIn({kWeibull, kF, kLognormal, kLoglogistic, kInverseGaussian});
  }

  // The keyword does not always repeat the caption: "Lognormal" writes Normal and "Loglogistic"
  // writes Logistic.
  Choice type{{"Weibull", ";Model=Weibull"},
              {"Exponential", ";Model=Exponential"},
              {"Gompertz", ";Model=Gompertz"},
              {"Generalized Gamma", ";Model=Gamma"},
              {"Generalized F", ";Model=F"},
              {"Lognormal", ";Model=Normal"},
              {"Loglogistic", ";Model=Logistic"},
              {"Inverse Gaussian", ";Model=InverseGauss"},
              {"Proportional Hazards", ";Model=ProportionalHazard"}};
  Switch heterogeneity{"Unobserved heterogeneity", ";Heterogeneity"};
  Option<Number> theta{"Specify theta:", ";Theta="};
  Switch fixed_theta{"Treat theta as fixed", ";Fix"};
  // M1 and M2 have no keyword of their own. FixedShapes writes them as a pair, in which a shape
  // that is not fixed is given by its name.
  Option<Number> m1{"M1:", ""};
  Option<Number> m2{"M2:", ""};
  CheckBox truncate{"Truncate"};
  // "Below" adds nothing to the command, so it is the side that holds when no keyword is written.
  Choice side{{"Below", ""}, {"Above", ";Upper"}};
  Number limit;
  CheckBox time_varying{"Time varying covariates:"};
  PanelPeriods intervals;

 protected:
  std::string Written() const override;

 private:
  // (1.5,M2): the shapes of the generalized F that are fixed.
  std::string FixedShapes() const;
};

struct CCB_SURVIVAL_P_Options_Page : CCBPage {
  CCB_SURVIVAL_P_Options_Page();

  ListHazards list;
  KeepIntegratedHazard integrated_hazard;
  KeepHazard hazard;
  DataFill fill;
  PlotHazards plot;
  CModelEstimatesDlg estimates;
  // Must be declared before `split` and `scale`, which are constructed with a reference to it.
  AvailableVariables available{Constant::Listed};
  // The empty second argument means that no minimum is checked, so this list and the next may both
  // stay empty.
  VariableCopies split{"Split population:", "", available};
  VariableCopies scale{"Scale heterogeneity:", "", available};
  Switch logit{"Logit instead of normal model", ";Logit"};
  EstimationDialogs estimation;
};

struct CCB_SURVIVAL_S_Page : CCBPage {
  CCB_SURVIVAL_S_Page();

  Durations durations;
  // The proportional hazards model has no constant.
  VariablePicker independents{"Independent variables:", "independent variable"};
  Option<FreeText> covariate{
      "Define time dependent covariate:", ";TVC=", "time dependent covariate"};
  StratifyVariable stratify;
};

struct CCB_SURVIVAL_S_Options_Page : CCBPage {
  CCB_SURVIVAL_S_Options_Page();

  PlotHazards plot;
  KeepIntegratedHazard integrated_hazard;
  // Same keyword as KeepHazard, but here it names the variable for the survival rate.
  Option<NewName> survival{"Keep survival rate as variable:", ";Keep="};
  CModelEstimatesDlg estimates;
  EstimationDialogs estimation;
};

struct CCB_SURVIVAL_N_Page : CCBPage {
  CCB_SURVIVAL_N_Page();

  Durations durations;
  StratifyVariable stratify;
};

struct CCB_SURVIVAL_N_Options_Page : CCBPage {
  CCB_SURVIVAL_N_Options_Page();

  ListHazards list;
  PlotHazards plot;
  Option<Integer> intervals{"Set number of table intervals:", ";Int="};
  KeepIntegratedHazard integrated_hazard;
  KeepHazard hazard;
  Switch times{"Keep duration times", ";Fill"};
};

}  // namespace rorode::builder
