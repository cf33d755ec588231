// DEFAULTS and PENS, which set what later model commands start from.
#pragma once

namespace rorode {

class Engine;
struct Command;

void RunDefaultsCommand(Engine& engine, const Command& command);
void RunPensCommand(Engine& engine, const Command& command);

}  // namespace rorode
