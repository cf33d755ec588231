/*
 * Converts between dates written as numbers and rows of the data counted from 0. Both directions
 * go through a running count of periods, year times periods per year plus the period from 0,
 * relative to the count of the calendar's first period. Data without dates use plain observation
 * numbers from 1.
 */
#include "common/calendar.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>

namespace rorode {
namespace {

constexpr double kLatestDate = 1e9;

// Periods are counted from the first one of year 0.
std::int64_t FirstPeriodCount(const Calendar& calendar) {
  const int periods = calendar.periods_per_year();
  return std::int64_t{calendar.first_year} * periods +
         std::clamp(calendar.first_period, 1, periods) - 1;
}

}  // namespace

int Calendar::periods_per_year() const {
  if (frequency == DataFrequency::Quarterly) return 4;
  return frequency == DataFrequency::Monthly ? 12 : 1;
}

std::optional<std::size_t> DateToObservationNumber(const Calendar& calendar, double date) {
  // Written as a negation so that NaN is refused too; the upper bound keeps llround within range.
  if (!(date >= 0.0 && date <= kLatestDate)) return std::nullopt;
  // Rounding comes before the split, as 1990.05 * 100 might fall just below 199005 and lose a
  // month. Monthly 1990.1 reads as month 10, being the same number as 1990.10.
  const std::int64_t hundredths = std::llround(date * 100.0);
  const std::int64_t year = hundredths / 100;
  std::int64_t period = 1;
  if (calendar.frequency == DataFrequency::Quarterly) period = hundredths % 100 / 10;
  if (calendar.frequency == DataFrequency::Monthly) period = hundredths % 100;
  if (period < 1 || period > calendar.periods_per_year()) return std::nullopt;

  const std::int64_t first = calendar.dated() ? FirstPeriodCount(calendar) : 1;
  // Monthly data from March 1990 start at 1990 * 12 + 2 = 23882, so 1990.05 gives 23884 - 23882 =
  // row 2. Undated, 5 gives 5 - 1 = row 4. The end of the data is not checked here.
  const std::int64_t row = year * calendar.periods_per_year() + period - 1 - first;
  if (row < 0) return std::nullopt;
  return static_cast<std::size_t>(row);
}

std::string FormatObservationLabel(const Calendar& calendar, std::size_t row) {
  if (!calendar.dated()) return std::to_string(row + 1);
  const auto count =
      static_cast<std::size_t>(std::max<std::int64_t>(FirstPeriodCount(calendar), 0)) + row;
  const auto periods = static_cast<std::size_t>(calendar.periods_per_year());
  std::string label = std::to_string(count / periods);
  if (calendar.frequency == DataFrequency::Quarterly) {
    label += '.' + std::to_string(count % periods + 1);
  } else if (calendar.frequency == DataFrequency::Monthly) {
    constexpr std::string_view kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
    label += '.';
    // Row 2 of that monthly example has count 23884, remainder 4, and so the label 1990.May.
    label += kMonths.substr(3 * (count % periods), 3);
  }
  return label;
}

}  // namespace rorode
