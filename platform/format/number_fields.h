// The text of one number under one edit descriptor.
#pragma once

#include <cstdint>
#include <string>

#include "format/layout.h"

namespace rorode::format {

// Both are right-aligned in the descriptor's width, or all asterisks when they do not fit.
std::string IntegerField(std::int64_t value, const Descriptor& descriptor, const EditModes& modes);
std::string RealField(double value, const Descriptor& descriptor, const EditModes& modes);

}  // namespace rorode::format
