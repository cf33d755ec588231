// Handles of named objects. A handle names the same object whatever else is added, deleted or
// renamed, and is never given to another; ask the table whether it still Contains() a handle that
// was kept.
#pragma once

#include <cstdint>

namespace rorode {

enum class VariableId : std::uint32_t { One };  // ONE, the constant, is always there
enum class ScalarId : std::uint32_t {};
enum class MatrixId : std::uint32_t {};
enum class NamelistId : std::uint32_t {};
enum class LabelListId : std::uint32_t {};
enum class ProcedureId : std::uint32_t {};

}  // namespace rorode
