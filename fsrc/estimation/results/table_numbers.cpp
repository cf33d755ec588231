/*
 * Turns doubles into the fixed-width fields of results tables, by way of Fortran-style layouts.
 * Most of the formatters first look for a value that can stand as an integer, and otherwise take a
 * layout from one of the tables of layouts by the size of the value. Written then applies the
 * layout and falls back on one with an exponent if the number does not fit. Nothing is kept
 * between calls, and the tables are constants.
 */
#include "estimation/results/table_numbers.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "format/fitted_numbers.h"
#include "format/format.h"
#include "numerics/transforms.h"

namespace rorode {
namespace {

// Below this size, and at 0 itself, a value takes the negligible layout and shows as zeros.
constexpr double kNegligible = 1e-20;
// Just under 1e-4: from here on a layout with five decimals still shows 0.00010, while smaller
// values need an exponent to show any digits worth having.
constexpr double kSmallestPlain = 0.00009999;

// The layouts of a column, by the size of the value.
struct Layouts {
  std::string_view negligible;
  std::array<std::string_view, 6> plain;  // Below 10, below 100, ..., below a million.
  std::string_view exponent;

  // For 123.4 the bound goes from 10 to 100 to 1000, which picks the third plain layout, (F11.3)
  // among the estimates. A million or more, or a NaN, which fails each comparison, ends at the
  // exponent.
  std::string_view For(double value) const {
    const double size = std::abs(value);
    if (size < kNegligible) return negligible;
    if (size < kSmallestPlain) return exponent;
    double bound = 10;
    for (const std::string_view layout : plain) {
      if (size < bound) return layout;
      bound *= 10;
    }
    return exponent;
  }
};

constexpr Layouts kEstimateLayouts{
    "(F11.3)", {"(F11.5)", "(F11.4)", "(F11.3)", "(F11.2)", "(F11.1)", "(F11.0)"}, "(D11.5)"};
constexpr Layouts kErrorLayouts{
    "(F11.5)", {"(F11.5)", "(F11.5)", "(F11.4)", "(F11.3)", "(F11.2)", "(F11.1)"}, "(D11.4)"};
constexpr Layouts kCellLayouts{kEstimateLayouts.negligible, kEstimateLayouts.plain, "(D11.4)"};
constexpr Layouts kListingLayouts{
    "(F13.6)",
    {"(1X,F12.7)", "(1X,F12.6)", "(1X,F12.5)", "(1X,F12.4)", "(1X,F12.3)", "(1X,F12.1)"},
    "(1X,D12.4)"};

// From 100000 up to, but not including, a million, of either sign.
bool HasSixDigits(double value) { return std::abs(value) >= 1e5 && std::abs(value) < 1e6; }

// A tiny value is close to 0 without being a whole number.
bool IsWhole(double value) {
  // So 2.99999995 is whole, being 5e-8 from 3, but 1e-9 is not, though it rounds to 0. The bound
  // of 1e8 keeps the digits and a minus sign within nine characters.
  const double nearest = std::round(value);
  return std::abs(value) < 1e8 && (nearest == 0 ? value == 0 : std::abs(value - nearest) < 1e-7);
}

// The cast cuts towards zero, so 123456.9 gives 123456; a caller that wants the nearest integer
// rounds first.
std::string IntegerPart(double value) {
  return format::Text("(I11)", static_cast<std::int64_t>(value));
}

// The value in the layout, or with an exponent if it is too wide for that.
std::string Written(double value, std::string_view layout, std::string_view wide_layout) {
  // A field too narrow for its number is filled with asterisks, which is how the overflow is
  // noticed.
  std::string text = format::Text(layout, value);
  if (text.ends_with('*')) text = format::Text(wide_layout, value);
  // An exponent of zero says nothing, so four blanks take its place and the field keeps its width.
  if (text.ends_with("D+00")) text.replace(text.size() - 4, 4, 4, ' ');
  return text;
}

std::string Written(double value, const Layouts& layouts) {
  return Written(value, layouts.For(value), layouts.exponent);
}

}  // namespace

std::string FormatEstimate(double estimate) {
  // This comes before the test for whole numbers, so that 123456 is written without the '.0' that
  // 12345 gets.
  if (HasSixDigits(estimate)) return IntegerPart(estimate);
  if (IsWhole(estimate)) return format::Text("(I9,'.0')", std::llround(estimate));
  return Written(estimate, kEstimateLayouts);
}

std::string FormatConfidenceLimit(double limit, double estimate) {
  // Ten digits and a sign just fill the 11 characters; a larger limit goes on to the layouts and
  // ends with an exponent.
  if (HasSixDigits(estimate) && std::abs(limit) < 1e10) return IntegerPart(limit);
  const std::string_view wide = kEstimateLayouts.exponent;
  return Written(limit, IsWhole(estimate) ? wide : kEstimateLayouts.For(estimate), wide);
}

std::string FormatStandardError(double error) { return Written(error, kErrorLayouts); }

std::string FormatTableNumber(double value) {
  if (HasSixDigits(value)) return IntegerPart(value);
  if (IsWhole(value)) return IntegerPart(std::round(value));
  return Written(value, kCellLayouts);
}

std::string FormatTableStandardError(double error) {
  const double size = std::abs(error);
  // Both layouts are the same, as there is no wider one to turn to in 9 characters.
  if (size >= kNegligible && size < kSmallestPlain) return Written(error, "(D9.3)", "(D9.3)");
  return format::FormatToFit(error, 9, 5);
}

std::string FormatNumberWidth11(double value) {
  // A value within 1e-4 of 0 is not written as 0 unless it is 0: 0.00009 would vanish.
  const bool whole = IsIntegerValue(value) && (value == 0 || std::round(value) != 0);
  // A larger whole number falls through to the exponent, since it is beyond the plain layouts.
  if (whole && value <= INT32_MAX) return IntegerPart(std::round(value));
  const std::string_view wide = kEstimateLayouts.exponent;
  return Written(value, HasSixDigits(value) ? wide : kEstimateLayouts.For(value), wide);
}

std::string FormatListedValue(double value) { return Written(value, kListingLayouts); }

}  // namespace rorode
