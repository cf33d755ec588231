// Options of the systems of equations: SURE, 3SLS and NLSURE.
#pragma once

#include "common/options/general_options.h"

namespace rorode {

struct SystemOptions {
  bool ar1 = false;         // ;AR1
  bool common_rho = false;  // ;Model=2  ;Common
  OptionText sigma;         // ;Sigma=name: for SURE and 3SLS a matrix that exists
  OptionText pattern;       // ;Pattern=list
  OptionText prior;         // ;Prior  ;Prior=list
  bool pooled = false;      // ;Pooled
};

}  // namespace rorode
