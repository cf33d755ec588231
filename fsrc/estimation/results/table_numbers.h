// The numbers of results tables: each is given as many decimals as its size leaves room for.
#pragma once

#include <cstddef>
#include <string>

namespace rorode {

// An estimate and the limits of its confidence interval, in 11 characters each. The limits take
// the layout of their estimate, so that the three can be compared at a glance.
std::string FormatEstimate(double estimate);
std::string FormatConfidenceLimit(double limit, double estimate);

// 11 characters.
std::string FormatStandardError(double error);

// A cell of MAKETABLE, in 11 characters.
std::string FormatTableNumber(double value);

// A cell of the table of means by group: a count as an integer, in 11 characters.
std::string FormatNumberWidth11(double value);

// A field of the listing of predictions, in 13 characters.
std::string FormatListedValue(double value);

// Like Fw.d, but a value that is too wide gives up decimals, and then takes an exponent.
std::string FormatToFit(double value, int width, int decimals);

// Like Iw, but a count that is too wide widens the field.
std::string FormatCount(std::size_t count, std::size_t width);
// The same, but a count never touches the text before it: one too wide for the field widens it
// with a blank before the digits.
std::string FormatSpacedCount(std::size_t count, std::size_t width);

// Whether one of the texts above is of the form .12345D-04.
bool HasExponent(const std::string& number);

}  // namespace rorode
