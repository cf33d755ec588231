// Options of the binary, ordered and multinomial choice models.
#pragma once

#include "common/options/general_options.h"

namespace rorode {

enum class ChoiceLink { Normal, Logistic, ExtremeValue, Arctangent, Gompertz };

enum class LogitForm { Plain, Scobit, Sequential, Arctangent };

// How the thresholds of an ordered model depend on their covariates.
enum class ThresholdSlopes { None, Common, Separate };

// ;GME=H,M(p1,...,pH)
struct EntropySupport {
  size_t error_points = 3;      // H
  size_t parameter_points = 0;  // M, when it is given
  std::vector<double> priors;   // H of them, when they are given
};

struct ChoiceOptions {
  // PROBIT, ORDERED and BINARY CHOICE: ;Model=name  ;Logit  ;Gompertz  ;ExtremeValue, and the verbs
  // COMPLOG, GOMPERTZ and OLOGIT.
  ChoiceLink link = ChoiceLink::Normal;
  // LOGIT: ;Model=name, and the verbs BURR, SEQLOGIT and ARCTANGENT.
  LogitForm logit_form = LogitForm::Plain;

  bool hosmer_lemeshow = false;           // ;Hosmer
  bool roc_curve = false;                 // ;ROC
  bool odds_ratios = false;               // ;Odds
  OptionText scale;                       // ;Scale  ;Scale=list
  std::optional<EntropySupport> entropy;  // ;GME
  bool partial_observability = false;     // ;Model=Partial on BIVARIATE

  // ORDERED.
  bool brant_test = false;                                   // ;Brant
  bool renormalize = false;                                  // ;Renormalize
  bool full_effects = false;                                 // ;Full
  bool cross_tabulation = false;                             // ;Crosstab
  bool hazard = false;                                       // ;Hazard
  OptionText endpoints;                                      // ;Endpoints=list
  bool zero_inflation = false;                               // ;ZIO
  bool random_thresholds = false;                            // ;RTM
  bool latent_variance = false;                              // ;RVM
  bool misreporting = false;                                 // ;QMV
  std::optional<double> rho_reporting_outcome;               // ;RhoRY=r
  std::optional<double> rho_reporting_inflation;             // ;RhoRM=r
  std::optional<VariableId> effects_variable;                // ;DFE=name
  ThresholdSlopes threshold_slopes = ThresholdSlopes::None;  // ;HO1=list  ;HO2=list
  TermList threshold_covariates;
  bool endogenous_regressor = false;  // IVOP
  bool two_step_estimator = false;    // ;2Step on IVOP
  bool show_first_steps = false;      // ;Show on IVOP

  // BINARY CHOICE.
  OptionText scenarios;  // ;Scenario:changes
  OptionText plots;      // ;Plot:variables

  // MSCORE.
  bool check_ties = false;         // ;Ties
  int end_game_iterations = 0;     // ;End=n
  std::optional<double> quantile;  // ;Qnt=q

  // FEMLOGIT.
  OptionText choices;                   // ;Choices=n  ;Choices=list
  OptionText base_choice;               // ;Base=n  ;Base=name
  bool minimum_distance = false;        // ;MDE
  bool conditional_likelihood = false;  // ;CML
};

}  // namespace rorode
