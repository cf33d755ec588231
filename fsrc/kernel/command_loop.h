// The engine's entry: runs commands until their input ends.
#pragma once

#include <string_view>

namespace rorode {

class CommandSource;
class Engine;

enum class RunEnd { InputEnded, StopCommand, StopRequest };

// Errors are reported through the host and the run goes on; nothing is thrown.
RunEnd RunCommandLoop(Engine& engine, CommandSource& source);
RunEnd RunCommandLoop(Engine& engine, std::string_view commands);

}  // namespace rorode
