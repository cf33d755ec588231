/*
 * Stores a procedure under its name, overwriting one already there and otherwise appending it.
 */
#include "common/procedure_library.h"

namespace rorode {

void ProcedureLibrary::Set(std::string_view name, Procedure procedure) {
  if (const auto id = Find(name)) {
    stored(*id) = std::move(procedure);
  } else {
    Append(name, std::move(procedure));
  }
}

}  // namespace rorode
