// The procedures entered with PROC ... ENDPROC: engine.table<ProcedureLibrary>().
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/handles.h"
#include "common/named_table.h"

namespace rorode {

struct Procedure {
  // The limits count the closing "STOP$" that project files hold after the commands.
  static constexpr std::size_t kMaxLines = 200;
  static constexpr std::size_t kMaxCharacters = 10'000;
  static constexpr std::size_t kMaxParameters = 15;

  std::vector<std::string> parameters;
  // Each with its verb and its "$", as the reader normalised it: "CALC;X=X+1$".
  std::vector<std::string> commands;
};

class ProcedureLibrary : public NamedTable<ProcedureId, Procedure> {
 public:
  static constexpr std::size_t kCapacity = 10;

  const Procedure& operator[](ProcedureId id) const { return stored(id); }
  bool is_full() const { return size() >= kCapacity; }

  // Creates or replaces a procedure. The caller has checked its name and the room.
  void Set(std::string_view name, Procedure procedure);

  // The commands entered or run last, which EXECUTE runs when it is given no name.
  std::optional<std::vector<std::string>> current;
};

}  // namespace rorode
