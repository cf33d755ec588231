// The statements that compute a result: name = expression, name(subscripts) = expression, or an
// expression that is only shown.
#pragma once

#include <string_view>

#include "matrix/display.h"
#include "matrix/language/context.h"

namespace rorode::matrix {

struct DisplaySwitches {
  bool list = false;
  bool peek = false;  // for the next result only
  ElementNames element_names = ElementNames::Shown;
};

// A statement that fails leaves its target as it was.
void RunAssignment(Context& context, std::string_view statement, DisplaySwitches& display);

}  // namespace rorode::matrix
