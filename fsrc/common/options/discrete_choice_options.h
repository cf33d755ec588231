// Options of the multinomial and nested logit family, of BLP and of NLCONVERT.
#pragma once

#include "common/options/general_options.h"

namespace rorode {

enum class BestWorstOrder { Simultaneous, BestFirst, WorstFirst };

enum class ExportKind { None, Table, Matrix, Output };

// ;Gamma=v is a start value and ;Gamma=[v] a fixed one.
struct StartOrFixed {
  double value = 0;
  bool fixed = false;
};

struct DiscreteChoiceOptions {
  // The form of the model.
  bool best_worst = false;                                         // ;BestWorst; BWMNL, BWRPL
  BestWorstOrder best_worst_order = BestWorstOrder::Simultaneous;  // ;Seq=BW  ;Seq=WB
  bool random_regret = false;        // ;RRM; RRLOGIT, RPRRLOGIT, LCRRLOGIT
  int regret_power = 0;              // ;Regret=n
  bool probit = false;               // ;MNP; MNPROBIT
  bool error_components = false;     // ECLOGIT
  bool generalized_mixed = false;    // ;GMX  ;SMNL; GMXLOGIT, SMNLOGIT
  bool scaled = false;               // ;SMNL; SMNLOGIT
  bool box_cox = false;              // ;BCL; BCLOGIT
  bool nonlinear = false;            // NLRPLOGIT
  bool random_effects_verb = false;  // REMLOGIT
  bool sequential = false;           // ;Sequential
  bool conditional = false;          // ;Conditional
  int normalization = 0;             // ;RU1  ;RU2  ;RU3

  // The data.
  bool ranks = false;                       // ;Ranks
  bool shares = false;                      // ;Shares
  bool frequencies = false;                 // ;Frequencies  ;Counts
  bool check_data = false;                  // ;CheckData
  bool constants_only = false;              // ;ASC
  OptionText choices;                       // ;Choices=list
  OptionText attributes;                    // ;Attr=list
  OptionText attendance;                    // ;Attendance=list
  OptionText ignored;                       // ;888:list
  OptionText omitted_choices;               // ;IAS=list
  OptionText size;                          // ;Size=list
  OptionText scale;                         // ;Scale=list
  OptionText merge;                         // ;MergeRPSP(id=variable, type=variable)
  TermList regret_attributes;               // ;RUM=list  ;Hf1=list
  TermList component_covariates;            // ;Hfe=list
  TermList tau_covariates;                  // ;Hft=list
  TermList box_cox_attributes;              // ;BCL=list: ;Rhs attributes with a lambda each
  std::optional<VariableId> mean_variable;  // ;Sep=name  ;PMN=name

  // The parts of the model.
  OptionText utilities;                 // ;Model:U(...)=...
  OptionText tree;                      // ;Tree=branches
  OptionText nests;                     // ;Nests=list
  OptionText inclusive_values;          // ;IVset:list
  OptionText components;                // ;ECM=list  ;Kernel=list
  OptionText component_deviations;      // ;SDE=list
  OptionText autocorrelation;           // ;AR1  ;AR1=list
  OptionText effect_correlations;       // ;RCR=list
  OptionText equal_correlations;        // ;EQC=list
  OptionText random_attributes;         // ;RPASC=list
  OptionText pattern;                   // ;Pattern=list
  OptionText heterogeneous_attributes;  // ;HAT=list
  OptionText priors;                    // ;PR0=list
  OptionText use;                       // ;UseRP
  OptionText utility_values;            // ;USET:(names)=values/(names)=[values]
  std::optional<StartOrFixed> gamma;    // ;Gamma=v
  std::optional<StartOrFixed> tau;      // ;Tau=v
  bool maximum_utility_given = false;   // ;Umax=v, 20 to 600
  bool centered = false;                // ;Center
  bool parallel = false;                // ;PRL
  bool scale_covariance = false;        // ;SCV
  bool no_constants = false;            // ;NoConstants
  bool calibrate = false;               // ;Calibrate
  bool monte_carlo = false;             // ;MCS

  // What is shown and kept.
  bool show_tree = false;                     // ;Show
  bool describe = false;                      // ;Describe
  bool cross_tabulation = false;              // ;Crosstab
  bool full_output = false;                   // ;Full
  bool arc_elasticities = false;              // ;Arc
  bool probability_weighted = false;          // ;Pwt  ;Differences
  OptionText effects;                         // ;Effects:list
  OptionText simulation;                      // ;Simulation  ;Simulation=list  ;Load
  OptionText scenario;                        // ;Scenario:changes
  OptionText krinsky_robb;                    // ;K&R=list
  OptionText willingness_to_pay;              // ;WTP=ratios
  TermList willingness_variables;             // ;WTP(list)=ratios
  OptionText limb_values;                     // ;IVL=name
  OptionText trunk_values;                    // ;IVT=name  ;PRB=name
  OptionText fitted_choice;                   // ;Fittedp=name
  OptionText actual_choice;                   // ;Actualy=name
  ExportKind export_kind = ExportKind::None;  // ;Export=Table  ;Export=Matrix  ;Export

  // NLCONVERT.
  OptionText names;    // ;Names=list
  bool clear = false;  // ;Clear
};

}  // namespace rorode
