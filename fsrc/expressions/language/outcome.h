// The value of an operation, or the reason why it has none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace rorode {

enum class Fault : std::uint8_t {
  kNone,
  kZeroDivide,
  kFractionalPowerOfNegative,
  kOverflow,
  kBoxCoxDomain,
  kLogDomain,
  kExponentialOverflow,
  kSquareRootDomain,
  kGammaDomain,
  kGammaOverflow,
  kNotAProbability,
  kBadParameter,
  kBadValue,
  kMissing,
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

  bool ok() const { return fault == Fault::kNone; }

  double value = 0.0;
  Fault fault = Fault::kNone;
};

}  // namespace rorode
