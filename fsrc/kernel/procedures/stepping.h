// A scalar that steps from a first value to a last one, in EXECUTE and in DOFOR.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "common/handles.h"
#include "common/message_table.h"
#include "common/scanning.h"

namespace rorode {

struct Stepping {
  // From "first", "first,last", "first,last,step" or "first(step)last".
  static Stepping Of(const OptionValues& written);

  // Whether a value has not yet passed the last one.
  bool Covers(double value) const;
  // A step of zero or in the wrong direction, or too many steps.
  std::optional<Message> Fault() const;
  std::size_t count() const;

  double first = 0.0;
  double last = 0.0;
  double step = 1.0;
};

// The scalar of that name, which is made if it is new.
ScalarId LoopScalar(Engine& engine, std::string_view word);

}  // namespace rorode
