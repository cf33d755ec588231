// Options of PARTIALS, SIMULATE, DECOMPOSE and MATCH.
#pragma once

#include "common/options/general_options.h"

namespace rorode {

// Which probability of a model of several equations is analysed.
enum class AnalysedProbability {
  Outcome,              // ;Prob
  Posterior,            // ;Post
  Inflation,            // ;Infl
  Misreporting,         // ;Misr
  Joint,                // ;Joint
  PosteriorOfMiddle,    // ;Post23
  OutcomeAndTruthful,   // ;PYNT
  OutcomeAndMisreport,  // ;PYNM
  GivenTruthful,        // ;PYGT
  GivenMisreport,       // ;PYGM
};

enum class EffectsPlot { None, Plain, WithIntervals, Contour };

// The average effect of a treatment that the effects are of, after a recursive bivariate probit.
enum class TreatmentEffect { None, Average, OnTheTreated };

struct PartialsOptions {
  bool simulate = false;                // SIMULATE
  OptionText scenario;                  // ;Effects:list  ;Scenario:list
  OptionText fixed_values;              // ;Set=list
  OptionText function;                  // ;Function=expression
  OptionText model;                     // ;Model=name
  OptionText summary_table;             // ;Summary(list)
  std::vector<std::string> categories;  // ;Category=list
  AnalysedProbability probability = AnalysedProbability::Outcome;
  OptionText joint_outcome;                                  // ;Prob(name=value,...)
  std::vector<int> outcome;                                  // ;Outcome=j  ;Outcome=j,k
  bool every_outcome = false;                                // ;Outcome=*
  bool adjusted = false;                                     // ;Adjust
  bool detailed = false;                                     // ;Details
  bool kernel = false;                                       // ;Kernel, here and on MATCH
  bool quantiles = false;                                    // ;Quantiles
  bool cross_effects = false;                                // ;Cross
  bool transitions = false;                                  // ;Transitions  ;MDE
  TermList difference_in_differences;                        // ;DiD=post_t,post_c,pre_t
  TreatmentEffect treatment_effect = TreatmentEffect::None;  // ;ATE  ;ATET
  EffectsPlot plot = EffectsPlot::None;                      // ;Plot  ;Plot(ci)  ;Plot(c)
  std::optional<double> theta;                               // ;Theta=value on DECOMPOSE

  // MATCH.
  bool common_support = false;  // ;Common
  std::optional<double> range;  // ;Range=r
  OptionText matches;           // ;Match=name
};

}  // namespace rorode
