/*
 * Turns a list of values into records by following a LayoutWalk through the format. WriteRecords
 * asks the walk for the next step, Field makes the text of a value, and Place lays that text or a
 * literal at the walk's column. Values are used up from the front, and one of the wrong kind for
 * its descriptor ends the work with a FormatError.
 */
#include "format/format.h"

#include <cmath>

#include "format/layout.h"
#include "format/number_fields.h"

namespace rorode::format {
namespace {

std::string TextField(std::string_view text, const Descriptor& descriptor) {
  if (descriptor.edit != Edit::kText && descriptor.edit != Edit::kGeneral) {
    throw FormatError("The format has a number field where a text is written");
  }
  std::string field(text);
  if (descriptor.width != Descriptor::kAbsent) {
    // Cuts as well as pads: "ABCDE" under A3 becomes "ABC".
    field.resize(static_cast<std::size_t>(descriptor.width), ' ');
  }
  return field;
}

double AsReal(const Value& number) {
  const auto* whole = std::get_if<std::int64_t>(&number);
  return whole ? static_cast<double>(*whole) : std::get<double>(number);
}

std::int64_t AsInteger(const Value& number) {
  if (const auto* whole = std::get_if<std::int64_t>(&number)) return *whole;
  const double real = std::get<double>(number);
  // NaN differs from itself and so fails the first test; infinity fails the second. From 2^63 on,
  // the cast would be undefined.
  if (real != std::trunc(real) || std::abs(real) >= 0x1p63) {
    throw FormatError("The format has an I field for a number that is not an integer");
  }
  return static_cast<std::int64_t>(real);
}

std::string Field(const Value& value, const Descriptor& descriptor, const EditModes& modes) {
  // Texts must go first, since AsReal and AsInteger can take only a number out of the variant.
  if (const auto* text = std::get_if<std::string_view>(&value)) return TextField(*text, descriptor);
  switch (descriptor.edit) {
    case Edit::kText:
      throw FormatError("The format has an A field where a number is written");
    case Edit::kInteger:
      return IntegerField(AsInteger(value), descriptor, modes);
    case Edit::kLogical:
      return std::string(static_cast<std::size_t>(std::max(descriptor.width - 1, 0)), ' ') +
             (AsReal(value) != 0 ? 'T' : 'F');
    default:
      return RealField(AsReal(value), descriptor, modes);
  }
}

// After T or TL a field may lie over what was written before.
void Place(std::string_view field, LayoutWalk& walk, std::string& record) {
  const std::size_t start = walk.TakeColumns(field.size());
  if (record.size() < start) record.resize(start, ' ');
  // "xy" at column 1 of "ABCDE" gives "AxyDE"; a field that runs past the end lengthens the
  // record.
  record.replace(start, field.size(), field);
}

}  // namespace

std::vector<std::string> WriteRecords(const Layout& layout, std::span<const Value> values) {
  std::vector<std::string> records(1);
  LayoutWalk walk(layout);
  // With the values used up, the walk still gives literals and new records until it meets a value
  // field, a colon or the end.
  while (const Descriptor* descriptor = walk.Next(!values.empty())) {
    if (descriptor->edit == Edit::kNewRecord) {
      records.emplace_back();
    } else if (descriptor->edit == Edit::kLiteral) {
      Place(layout.literal(*descriptor), walk, records.back());
    } else {
      Place(Field(values.front(), *descriptor, walk.modes()), walk, records.back());
      values = values.subspan(1);
    }
  }
  Place("", walk, records.back());  // The blanks of a closing nX.
  return records;
}

std::vector<std::string> WriteRecords(std::string_view layout, std::span<const Value> values) {
  return WriteRecords(Layout(layout), values);
}

}  // namespace rorode::format
