/*
 * Seeds the table with the reserved scalars and lets results be stored and read by name.
 */
#include "common/scalar_table.h"

namespace rorode {

ScalarTable::ScalarTable() {
  // The order must match the constants in namespace scalar, as ids are positions: EXITCODE comes
  // fourteenth and kExitCode is 13. AddInFront also counts on these fifteen coming first.
  for (const char* name : {"SSQRD", "RSQRD", "S", "SUMSQDEV", "RHO", "DEGFRDM", "SY", "YBAR",
                           "KREG", "NREG", "LOGL", "LMDA", "THETA", "EXITCODE", "F_STAT"}) {
    Append(name, 0.0);
  }
}

std::optional<ScalarId> ScalarTable::SetResultScalar(std::string_view name, double value) {
  if (const std::optional<ScalarId> id = Find(name)) {
    stored(*id) = value;
    return id;
  }
  if (is_full()) return std::nullopt;
  return Append(name, value);
}

std::optional<double> ScalarTable::GetResultScalar(std::string_view name) const {
  const std::optional<ScalarId> id = Find(name);
  return id ? std::optional(stored(*id)) : std::nullopt;
}

}  // namespace rorode
