/*
 * Writes one number as the characters of a field, following an edit descriptor and the modes in
 * force. RealField applies the scale factor of fixed fields, sets infinities and NaN apart, and
 * hands the rest to the fixed, exponent or general form; the general form settles on one of the
 * other two. These round the magnitude without its sign, arrange the digits, and leave it to
 * Fitted to add the sign and make the text as wide as the field. Nothing is kept between calls.
 */
#include "format/number_fields.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "format/format.h"

namespace rorode::format {
namespace {

constexpr int kUsualExponentDigits = 2;

std::string Asterisks(int width) { return std::string(static_cast<std::size_t>(width), '*'); }

// A width of 0 asks for the least that fits.
std::string RightAligned(std::string text, int width) {
  // This is why callers that subtract from a width must not let the rest reach 0: it would lift
  // the limit instead of overflowing.
  if (width == 0) return text;
  if (std::ssize(text) > width) return Asterisks(width);
  return std::move(text.insert(0, static_cast<std::size_t>(width) - text.size(), ' '));
}

std::string ZeroPadded(std::uint64_t number, int least_digits) {
  std::string text = std::to_string(number);
  // An absent count is -1, which adds no zeros.
  if (std::ssize(text) < least_digits) {
    text.insert(0, static_cast<std::size_t>(least_digits) - text.size(), '0');
  }
  return text;
}

std::string Signed(std::string magnitude, bool negative, const EditModes& modes) {
  if (negative || modes.plus_shown) magnitude.insert(0, 1, negative ? '-' : '+');
  return magnitude;
}

// The zero before the point is the one character that may go when the field is too narrow.
std::string Fitted(std::string magnitude, bool negative, int width, const EditModes& modes) {
  const int sign_width = negative || modes.plus_shown ? 1 : 0;
  // A text of just "0." keeps its zero, since a lone point would show no digit. In width 3, 0.25
  // becomes ".25"; a width of 0 drops the zero too.
  if (std::ssize(magnitude) + sign_width > width && magnitude.size() > 2 &&
      magnitude.starts_with("0.")) {
    magnitude.erase(0, 1);
  }
  return RightAligned(Signed(std::move(magnitude), negative, modes), width);
}

std::string Rounded(double magnitude, std::chars_format form, int decimals) {
  // The largest double has 309 whole digits, so with the point these 10,715 characters hold up to
  // 10,405 decimals in fixed form.
  char buffer[kMaxFieldWidth + kMaxScaleFactor + 2 * std::numeric_limits<double>::max_exponent10];
  return {buffer, std::to_chars(buffer, std::end(buffer), magnitude, form, decimals).ptr};
}

// A number rounded to some significant digits, as 0.digits times 10^exponent.
struct Decimal {
  std::string digits;
  int exponent;
};

// Needs at least one significant digit. The scientific form has one digit before the point, so the
// exponent goes up by 1: 123.46 to 4 digits is "1.235e+02", which gives "1235" and 3. Zero comes
// out with exponent 1.
Decimal ToDecimal(double magnitude, int significant_digits) {
  std::string text = Rounded(magnitude, std::chars_format::scientific, significant_digits - 1);
  const std::size_t mark = text.find('e');
  const int exponent = std::atoi(text.c_str() + mark + 1) + 1;
  text.resize(mark);
  std::erase(text, '.');
  return {std::move(text), exponent};
}

std::string FixedField(double value, int width, int decimals, const EditModes& modes) {
  std::string text = Rounded(std::abs(value), std::chars_format::fixed, decimals);
  // With no decimals to_chars leaves out the point, which the field must still show.
  if (decimals == 0) text += '.';
  // The sign is judged after rounding: -0.001 to 2 decimals is "0.00", without a minus.
  const bool negative = value < 0 && text.find_first_not_of("0.") != std::string::npos;
  return Fitted(std::move(text), negative, width, modes);
}

std::string ExponentField(double value, const Descriptor& descriptor, const EditModes& modes) {
  // The scale factor moves the point: k > 0 puts k digits before it, k < 0 puts -k zeros after it.
  const int shift = descriptor.edit == Edit::kScientific ? 1 : modes.scale;
  // A positive scale factor gains one digit, a negative one gives up a digit for each zero. With d
  // = 3, 1234 is 0.123E+04 for k = 0, 12.34E+02 for k = 2 and 0.012E+05 for k = -1.
  const int significant_digits = descriptor.digits + std::min(shift, 1);
  if (significant_digits < 1 || shift > significant_digits) {
    throw FormatError("An exponent field of the format leaves no room for digits");
  }
  auto [text, exponent] = ToDecimal(std::abs(value), significant_digits);
  // Zero has no exponent to shift, so it is shown with 0 whatever the scale factor.
  exponent = value == 0 ? 0 : exponent - shift;
  if (shift > 0) {
    text.insert(static_cast<std::size_t>(shift), 1, '.');
  } else {
    text.insert(0, "0." + std::string(static_cast<std::size_t>(-shift), '0'));
  }

  const bool sized = descriptor.exponent_digits != Descriptor::kAbsent;
  const int room = sized ? descriptor.exponent_digits : kUsualExponentDigits;
  const std::string power = ZeroPadded(static_cast<std::uint64_t>(std::abs(exponent)), room);
  if (std::ssize(power) == room) {  // Otherwise a third digit takes the letter's place.
    text += descriptor.edit == Edit::kDouble ? 'D' : 'E';
  } else if (sized) {
    // A stated exponent width is not exceeded: an exponent of 100 in two digits fills the field
    // with asterisks.
    return Asterisks(descriptor.width);
  }
  text += exponent < 0 ? '-' : '+';
  return Fitted(text + power, value < 0, descriptor.width, modes);
}

// Fixed form, with blanks where the exponent would be, when 0.1 <= |value| < 10^d after rounding.
std::string GeneralField(double value, const Descriptor& descriptor, const EditModes& modes) {
  // ToDecimal cannot work with no digits. The exponent form can, but only with a scale factor of
  // 1, and throws otherwise.
  if (descriptor.digits == 0) return ExponentField(value, descriptor, modes);
  // Rounding comes first because it can add a whole digit: 9.996 with d = 3 rounds to 10.0, so it
  // has two whole digits and one decimal, while 999.6 reaches 1000 and goes to the exponent form.
  const int whole_digits = ToDecimal(std::abs(value), descriptor.digits).exponent;
  if (whole_digits < 0 || whole_digits > descriptor.digits) {
    return ExponentField(value, descriptor, modes);
  }
  const bool sized = descriptor.exponent_digits != Descriptor::kAbsent;
  const int blanks = 2 + (sized ? descriptor.exponent_digits : kUsualExponentDigits);
  if (blanks >= descriptor.width) return Asterisks(descriptor.width);
  std::string text =
      FixedField(value, descriptor.width - blanks, descriptor.digits - whole_digits, modes);
  // When the number did not fit, the exponent's place is filled with asterisks as well, so that
  // the whole field shows them.
  return std::move(text.append(static_cast<std::size_t>(blanks), text[0] == '*' ? '*' : ' '));
}

std::string NonFiniteField(double value, int width, const EditModes& modes) {
  if (std::isnan(value)) return RightAligned("NaN", width);
  std::string text = Signed("Infinity", value < 0, modes);
  // The long word is used only where it fits with its sign: -Infinity needs 9 columns, and 8 get
  // -Inf.
  if (std::ssize(text) > width) text = Signed("Inf", value < 0, modes);
  return RightAligned(std::move(text), width);
}

}  // namespace

std::string IntegerField(std::int64_t value, const Descriptor& descriptor, const EditModes& modes) {
  // Iw.0 shows zero as blanks alone, without even a plus sign.
  if (value == 0 && descriptor.digits == 0) return RightAligned("", descriptor.width);
  const auto bits = static_cast<std::uint64_t>(value);
  // Negating the unsigned bits also works for the lowest 64-bit value, whose magnitude no signed
  // 64-bit integer can hold.
  return RightAligned(
      Signed(ZeroPadded(value < 0 ? 0 - bits : bits, descriptor.digits), value < 0, modes),
      descriptor.width);
}

std::string RealField(double value, const Descriptor& descriptor, const EditModes& modes) {
  // Scaling comes before the finite test because it can overflow to infinity. Under 2P, 1.5 is
  // written as 150.
  if (descriptor.edit == Edit::kFixed && modes.scale != 0) value *= std::pow(10.0, modes.scale);
  if (!std::isfinite(value)) return NonFiniteField(value, descriptor.width, modes);
  switch (descriptor.edit) {
    case Edit::kFixed:
      return FixedField(value, descriptor.width, descriptor.digits, modes);
    case Edit::kGeneral:
      return GeneralField(value, descriptor, modes);
    default:
      return ExponentField(value, descriptor, modes);
  }
}

}  // namespace rorode::format
