// Where a table that has been read goes: new variables, further rows, groups of rows or a matrix.
#pragma once

#include "data/read/sources.h"

namespace rorode {

void StoreData(Engine& engine, const ReadOptions& options, NamedData data);

}  // namespace rorode
