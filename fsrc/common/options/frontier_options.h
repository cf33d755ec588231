// Options of FRONTIER and of data envelopment analysis.
#pragma once

#include "common/options/general_options.h"

namespace rorode {

enum class ReturnsToScale { Variable, Constant, Nonincreasing, Nondecreasing };

enum class FixedEffectsFrontier { MaximumLikelihood, PairwiseDifferences, Moments };

// The form of the frontier is model.code.
struct FrontierOptions {
  bool cost = false;                   // ;Cost
  bool true_random_effects = false;    // ;TRE
  bool closed_skew_normal = false;     // ;CSN  ;GTRE
  bool keep_effects = false;           // ;Keep with ;CSN: EFF_SR and EFF_LR exist
  bool long_run_inefficiency = false;  // ;LRI
  bool local_regression = false;       // ;Lowess
  bool common_alpha = false;           // ;Alpha: the decay of ;Model=B from two halves of ;HFU
  FixedEffectsFrontier fixed_effects = FixedEffectsFrontier::MaximumLikelihood;  // ;PDE  ;MoM
  double tolerance = 0;                                                          // ;TLD=v
  OptionText scaling;                                                            // ;Scale=list

  OptionText inefficiency;          // ;Eff=name
  OptionText technical_efficiency;  // ;Techeff=name
  OptionText cost_efficiency;       // ;Costeff=name
  double interval_level = 0;        // ;CI(95)=lower,upper  ;CI(99)=lower,upper
  OptionText interval_lower;
  OptionText interval_upper;

  // Data envelopment analysis.
  ReturnsToScale returns = ReturnsToScale::Variable;  // ;CRS  ;NRS  ;NIS  ;NDS
  bool peers = false;                                 // ;Peers
  bool metafrontier = false;                          // ;Meta
  bool bias_correction = false;                       // ;Bias
  bool productivity = false;                          // ;TFP
  bool stochastic_method = false;                     // ;SFM
  OptionText unit_names;                              // ;DMU=list
};

}  // namespace rorode
