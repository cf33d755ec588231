// Numbers fitted to a field of a given width, for tables whose figures may be of any size.
#pragma once

#include <cstddef>
#include <string>

namespace rorode::format {

// Like Fw.d, but a value that is too wide gives up decimals, and then takes an exponent.
std::string FormatToFit(double value, int width, int decimals);
// The same, but a value never touches the text before it: one that would fill the field gives up
// a decimal, or takes an exponent, to keep a blank before its digits.
std::string FormatSpacedToFit(double value, int width, int decimals);

// Like Iw, but a count that is too wide widens the field.
std::string FormatCount(std::size_t count, std::size_t width);
// The same, but a count never touches the text before it: one too wide for the field widens it
// with a blank before the digits.
std::string FormatSpacedCount(std::size_t count, std::size_t width);

// Whether one of the texts above is of the form .12345D-04.
bool HasExponent(const std::string& number);

}  // namespace rorode::format
