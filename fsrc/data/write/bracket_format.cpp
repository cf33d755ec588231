/*
 * Compiles a bracketed format into fields with a start column, a width and a layout, and then lays
 * values into records by them. The constructor makes the checks, so Record works from the fields
 * alone and pairs value j with field j. X codes make no field; they only move the running column
 * count, which shows up as a gap before the next field.
 */
#include "data/write/bracket_format.h"

#include "common/messages.h"
#include "common/scanning.h"
#include "common/text.h"
#include "format/format.h"

namespace rorode {
namespace {

constexpr int kMaxFieldWidth = 30;
constexpr std::size_t kMaxRecordLength = 5000;

// Fail does not return, so the code after a call can rely on the condition.
void Require(Engine& engine, bool holds, std::string_view text) {
  if (!holds) Fail(engine, Message::WriteFormatRefused, text);
}

}  // namespace

BracketFormat::BracketFormat(Engine& engine, std::string_view text, std::size_t variables) {
  Require(engine, text.find_first_of("()/") == text.npos,
          "Cannot process internal ( ) or / in [format]");
  Require(engine, Contains(text, "]"), "Did not find expected ending ] in format.");
  for (const std::string_view item : Split(Before(After(text, '['), ']'), ','))
    AddItem(engine, item);
  // Surplus fields are allowed and stay unused.
  Require(engine, fields_.size() >= variables,
          "Format does not give enough codes for variable list.");
}

// For [3X,2F10.3,I5], 3X moves the count to 3, 2F10.3 makes fields at 3 and 13, and I5 makes one
// at 23.
void BracketFormat::AddItem(Engine& engine, std::string_view item) {
  const std::size_t letter = item.find_first_of("XFIDE");
  Require(engine, letter != item.npos, "Format type is not X, F, I, D, or E.");
  const char type = item[letter];
  const std::string_view field = item.substr(letter + 1);
  const bool has_decimals = Contains(field, ".");
  if (type == 'X') {
    Require(engine, field.empty(), "X format code does not allow w.d in spec.");
  } else {
    Require(engine, !field.empty(), "I, F, D, or E format types need field with spec.");
    Require(engine, type == 'I' || has_decimals,
            "No .d specification was given for D, E, or F format");
    Require(engine, type != 'I' || !has_decimals, "The .d format is not used for X or I format.");
  }
  // A missing count means one; a count that is no integer becomes 0 and is refused by the next
  // test.
  const int repeats = letter == 0 ? 1 : ResolveInteger(engine, item.substr(0, letter)).value_or(0);
  Require(engine, repeats >= 1, "Error in repeat count of format specification");
  const int width = type == 'X' ? 1 : ResolveInteger(engine, Before(field, '.')).value_or(0);
  Require(engine, width >= 1 && width <= kMaxFieldWidth,
          "Error in w part of w.d spec. in format code.");

  // D and E share one layout, so E12.4 becomes (D12.4).
  std::string layout = (type == 'I' ? "(I" : type == 'F' ? "(F" : "(D") + std::to_string(width);
  if (has_decimals) {
    const int decimals = ResolveInteger(engine, After(field, '.')).value_or(0);
    Require(engine, decimals >= 1, "Error in .d part of w.d format spec.");
    // The room left of the decimals must hold the sign and point, and for D and E the exponent as
    // well: D11.5 passes and D10.5 does not.
    Require(engine, width - decimals > (type == 'F' ? 1 : 5),
            "Dw.d/Ew.d requires w-d > 5, Fw.d, w-d > 1.");
    layout += "." + std::to_string(decimals);
  }
  for (int i = 0; i < repeats; ++i) {
    if (type != 'X') {
      fields_.push_back({columns_, static_cast<std::size_t>(width), layout + ")", type == 'I'});
    }
    columns_ += static_cast<std::size_t>(width);
    // Tested on each turn, so a huge repeat count ends at the limit instead of filling memory.
    Require(engine, columns_ <= kMaxRecordLength, "Format implies record longer than 5000 bytes.");
  }
}

std::string BracketFormat::Record(VectorView values, MissingValue missing) const {
  std::string record;
  for (std::size_t j = 0; j < values.size(); ++j) {
    const Field& field = fields_[j];
    // Fills the columns skipped by X codes with blanks. X codes after the last value written add
    // nothing.
    record.resize(field.start, ' ');
    if (missing.Matches(values[j])) {
      // The point stands in the last column but one: width 10 gives eight blanks, the point and a
      // blank. Width 1 has room for the point only.
      record += field.width == 1 ? "." : std::string(field.width - 2, ' ') + ". ";
    } else if (!field.is_integer) {
      record += format::Text(field.layout, values[j]);
    } else if (const std::optional<int> whole = RoundToInteger(values[j])) {
      record += format::Text(field.layout, *whole);
    } else {
      // A value that RoundToInteger cannot turn into an int fills its field with asterisks, so the
      // later columns stay in place.
      record.append(field.width, '*');
    }
  }
  return record;
}

}  // namespace rorode
