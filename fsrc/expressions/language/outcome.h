// The value of an operation, or the reason why it has none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace rorode {

enum class Fault : std::uint8_t {
  None,
  ZeroDivide,
  FractionalPowerOfNegative,
  Overflow,
  BoxCoxDomain,
  LogDomain,
  ExponentialOverflow,
  SquareRootDomain,
  GammaDomain,
  GammaOverflow,
  NotAProbability,
  BadParameter,
  BadValue,
  Missing,
};

// What a user is shown for each fault, in the order above.
inline constexpr std::string_view kFunctionStatusLabels[] = {
    "",         "Zero_dvd", "-to_-pwr", "Overflow", "BCX-Pwr ", "Logminus", "Expoflow",
    "SQRminus", "GMA of-#", "GMAoflow", "Pnot 0-1", "BadFnPrm", "Badvalue", "MissingX"};

inline std::string_view FaultLabel(Fault fault) {
  return kFunctionStatusLabels[static_cast<std::size_t>(fault)];
}

// Converts from either, so that a function can simply return a number or a fault.
struct Outcome {
  Outcome(double number) : value(number) {}
  Outcome(Fault reason) : fault(reason) {}

  bool ok() const { return fault == Fault::None; }

  double value = 0.0;
  Fault fault = Fault::None;
};

}  // namespace rorode
