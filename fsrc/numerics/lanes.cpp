/*
 * Applies the lane functions to whole arrays, four elements a step and the remainder in a shorter
 * last step: 10 elements go as 4, 4 and 2. The result must be at least as long as x.
 */
#include "numerics/lanes.h"

namespace rorode {

RORODE_WIDE_VECTORS void ExpOfEach(std::span<const double> x, std::span<double> result) {
  for (std::size_t place = 0; place < x.size(); place += kLanes) {
    const std::size_t count = std::min(kLanes, x.size() - place);
    StorePartial(&result[place], Exp(LoadPartial(&x[place], count)), count);
  }
}

RORODE_WIDE_VECTORS void LogOfEach(std::span<const double> x, std::span<double> result) {
  for (std::size_t place = 0; place < x.size(); place += kLanes) {
    const std::size_t count = std::min(kLanes, x.size() - place);
    // The lanes that pad a short step hold ln 0, which is -infinity; StorePartial drops them.
    StorePartial(&result[place], Log(LoadPartial(&x[place], count)), count);
  }
}

RORODE_WIDE_VECTORS void LogOnePlusOfEach(std::span<const double> x, std::span<double> result) {
  for (std::size_t place = 0; place < x.size(); place += kLanes) {
    const std::size_t count = std::min(kLanes, x.size() - place);
    StorePartial(&result[place], LogOnePlus(LoadPartial(&x[place], count)), count);
  }
}

}  // namespace rorode
