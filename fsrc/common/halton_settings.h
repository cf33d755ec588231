// What the HALTON command sets for the simulated estimators: engine.table<HaltonSettings>().
#pragma once

#include <cstddef>

namespace rorode {

struct HaltonSettings {
  bool report = false;        // ;Report  ;Noreport
  bool common_draws = false;  // ;Common  ;Nocommon
  std::size_t burn_in = 10;   // ;Burnin=n
  std::size_t skip = 0;       // ;Skip=n

  bool operator==(const HaltonSettings&) const = default;
};

}  // namespace rorode
