// The statements that work on lists of stored matrices: DELETE and EXPORT.
#pragma once

#include <string_view>

namespace rorode {
class Engine;
}

namespace rorode::matrix {

// The reserved matrices, and those that are LOCAL to a running procedure, are never deleted.
void DeleteMatrices(Engine& engine, std::string_view list);

void ExportMatrices(Engine& engine, std::string_view list);

}  // namespace rorode::matrix
