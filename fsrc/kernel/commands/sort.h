// SORT, which orders the rows of the current sample by one variable and carries others along.
#pragma once

namespace rorode {

class Engine;
struct ModelOptions;

void RunSortCommand(Engine& engine, const ModelOptions& options);

}  // namespace rorode
