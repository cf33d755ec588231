// The numbers of results tables: each is given as many decimals as its size leaves room for.
#pragma once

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
// A standard error of MAKETABLE, in 9 characters: one too small for five decimals takes an
// exponent, as in the table of estimates, where it would show as 0.00000.
std::string FormatTableStandardError(double error);

// A cell of the table of means by group: a count as an integer, in 11 characters.
std::string FormatNumberWidth11(double value);

// A field of the listing of predictions, in 13 characters.
std::string FormatListedValue(double value);

}  // namespace rorode
