// The dates of the data rows: years, quarters or months, counted from the first row.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace rorode {

// Project files hold these numbers.
enum class DataFrequency { Undated = 0, Yearly = 1, Quarterly = 2, Monthly = 3 };

struct Calendar {
  DataFrequency frequency = DataFrequency::Undated;
  int first_year = 0;
  int first_period = 0;  // the quarter or month of the first row, from 1

  bool dated() const { return frequency != DataFrequency::Undated; }
  int periods_per_year() const;
};

// The row, from 0, of a date written 1990, 1990.3 (a quarter) or 1990.03 (a month); in undated data
// the date is the row's number. Nothing for a period that no year has, or a date before the first
// row. The row may lie beyond the data.
std::optional<std::size_t> DateToObservationNumber(const Calendar& calendar, double date);

// "1990", "1990.3" or "1990.Mar"; in undated data the row's number, from 1.
std::string FormatObservationLabel(const Calendar& calendar, std::size_t row);

}  // namespace rorode
