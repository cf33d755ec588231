// MAKETABLE: the estimates that ;Table=name kept, side by side.
#pragma once

namespace rorode {

class Engine;
struct Command;

void MakeResultsTable(Engine& engine, const Command& command);

}  // namespace rorode
