// FOR[name=value] at the start of CALC and MATRIX, which narrows the sample of their data
// functions.
#pragma once

#include <optional>
#include <string_view>

#include "common/sample.h"

namespace rorode {

struct ForPrefix {
  std::optional<Sample> sample;  // the observations that have the value; nothing without a prefix
  std::string_view rest;         // the command's text after the prefix
};

ForPrefix ParseForPrefix(Engine& engine, std::string_view text);

}  // namespace rorode
