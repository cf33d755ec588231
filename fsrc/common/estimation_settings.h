// The settings that every model command starts from, and which its options may override.
#pragma once

#include <cstddef>

namespace rorode {

// The values in force for one model command.
struct EstimationSettings {
  double gradient_tolerance = 1e-6;   // TOLG  ;Tlg=g
  double function_tolerance = 0;      // TOLF  ;Tlf=f
  double parameter_tolerance = 0;     // TOLB  ;Tlb=b  ;Tln=b
  double confidence_level = 0.95;     // C
  double maximum_utility = 100;       // U  ;Umax=v
  size_t maximum_iterations = 100;    // M  ;Maxit=n  ;LMTest (0)
  size_t hermite_points = 40;         // H  ;Hpt=n  (as asked for; the rule may have more or fewer)
  size_t laguerre_points = 20;        // L  ;Lpt=n
  size_t draws = 100;                 // P  ;Draws=n  ;Pts=n
  int technical_output = 0;           // O  ;Output=n
  bool information_criteria = false;  // I  ;Output=IC  ;Output=No
};

inline constexpr size_t kMaxHermitePoints = 96;
inline constexpr size_t kMaxLaguerrePoints = 68;
inline constexpr double kLargestMaximumUtility = 600;

// What the DEFAULTS command keeps. RESET leaves it alone.
struct DefaultSettings {
  EstimationSettings values;
  bool changed = false;  // a DEFAULTS command has set something
};

}  // namespace rorode
