/*
 * Reads calendar dates and turns them into row numbers. RunDatesCommand stores the calendar in the
 * engine's table; RunPeriodCommand needs a dated one there, and rewrites its date ranges as the
 * row ranges of a sample command, which then does the selecting. Both read the written form of a
 * date through CalendarFrom, so the number of digits after the point matters as much as their
 * value.
 */
#include "statistics/time_series/dates.h"

#include "common/calendar.h"
#include "common/command.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/output.h"
#include "common/scanning.h"
#include "common/text.h"
#include "data/sample_commands.h"
#include "statistics/described_data.h"

namespace rorode {
namespace {

// The digits after the point tell the frequency: 1990, 1990.3 or 1990.03.
std::optional<Calendar> CalendarFrom(std::string_view date) {
  constexpr int kLatestYear = 9999;
  constexpr DataFrequency kByDigits[] = {DataFrequency::Yearly, DataFrequency::Quarterly,
                                         DataFrequency::Monthly};
  const std::string_view digits = After(date, '.');
  const std::optional<int> year = ParseDigitString(Before(date, '.'));
  const std::optional<int> period = digits.empty() ? 1 : ParseDigitString(digits);
  // The length test also guards the lookup below, which the digit count indexes: 1990.123 is
  // refused here, while 1990.5 passes and is refused as a fifth quarter.
  if (!year || *year > kLatestYear || !period || digits.size() >= std::size(kByDigits)) {
    return std::nullopt;
  }
  const Calendar calendar{kByDigits[digits.size()], *year, *period};
  if (*period < 1 || *period > calendar.periods_per_year()) return std::nullopt;
  return calendar;
}

// A date must be written in the form of the calendar: in monthly data 1990.1 could be either of
// two.
size_t RowOf(Engine& engine, const Calendar& calendar, std::string_view date) {
  const std::optional<double> number = ResolveExpressionOperand(engine, date);
  if (!number) Fail(engine, Message::PeriodSyntax);
  const std::optional<Calendar> written = CalendarFrom(date);
  // The form is checked just for operands that begin with a digit; others are judged by their
  // number alone.
  const bool fits = !IsDigit(date.front()) || (written && written->frequency == calendar.frequency);
  const std::optional<size_t> row = DateToObservationNumber(calendar, *number);
  if (!fits || !row || *row >= engine.data().rows()) Fail(engine, Message::PeriodInvalid);
  return *row;
}

}  // namespace

void RunDatesCommand(Engine& engine, const Command& command) {
  const std::optional<Calendar> calendar =
      command.text.starts_with('U') ? Calendar() : CalendarFrom(command.text);
  if (!calendar) {
    FailToDescribe(engine, "DATES takes the first date (1990, 1990.1 or 1990.01) or Undated.");
  }
  // Reached with a readable date or Undated, so a bad command leaves the earlier calendar in
  // place.
  engine.table<Calendar>() = *calendar;
  engine.out().NoteSampleReset("DATES", command.text);
}

void RunPeriodCommand(Engine& engine, const Command& command) {
  const Calendar& calendar = engine.table<Calendar>();
  if (!calendar.dated()) Fail(engine, Message::DataUndated);
  Command sample = command;
  std::vector<std::string> ranges;
  for (const std::string_view range : Split(command.text, ',')) {
    const std::vector<std::string_view> ends = Split(range, '-');
    if (ends.size() != 2) Fail(engine, Message::PeriodSyntax);
    const size_t first = RowOf(engine, calendar, ends[0]);
    const size_t last = RowOf(engine, calendar, ends[1]);
    if (last < first) Fail(engine, Message::PeriodInvalid);
    // Rows count from 0 here but from 1 in the sample command: if monthly data start at 1990.01,
    // the range 1990.03-1990.12 is rows 2 to 11 and becomes 3-12.
    ranges.push_back(std::to_string(first + 1) + '-' + std::to_string(last + 1));
  }
  sample.text = Join(ranges, ",");
  // Runs after the last range has been checked, so an invalid one leaves the sample as it was.
  RunSampleCommand(engine, sample);
}

}  // namespace rorode
