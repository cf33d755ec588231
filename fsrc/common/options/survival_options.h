// Options of SURVIVAL.
#pragma once

#include "common/options/general_options.h"

namespace rorode {

// The distribution is model.code.
struct SurvivalOptions {
  bool split_population = false;          // ;Logit  ;Random  ;ZIP
  std::optional<VariableId> entry;        // ;Entry=name
  std::vector<std::string> time_varying;  // ;TVC=definition, once for each covariate
  bool fix_shape = false;                 // ;Fix
  OptionText plot;                        // ;Plot  ;Plot=matrix
  bool hazard_ratios = false;             // ;Hazard
};

}  // namespace rorode
