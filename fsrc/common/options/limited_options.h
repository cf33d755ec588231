// Options of TOBIT, TRUNCATION, GROUPED, SELECT and SWITCH.
#pragma once

#include "common/options/general_options.h"

namespace rorode {

struct LimitedOptions {
  bool hurdle = false;                   // ;Hurdle
  TermList hurdle_regressors;            // ;Hurdle=list
  bool inverse_hyperbolic_sine = false;  // ;Model=IHS
  std::optional<double> theta;           // ;Theta=value

  // SELECT.
  bool censored = false;            // ;Tobit
  bool observed_when_zero = false;  // ;Limits  ;Periods  ;Time, whatever their values
  OptionText selected_outcome;      // ;Choice=j, after a multinomial logit
  std::optional<double> rho;        // ;Rho=r

  // SWITCH.
  std::optional<VariableId> separation;  // ;Sep=name
  bool maximum = false;                  // ;Max
};

}  // namespace rorode
