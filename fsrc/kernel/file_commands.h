// OPEN and CLOSE: the command, output and export files.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/command.h"

namespace rorode {

// OPEN;OUTPUT=file and OPEN;EXPORT=file.
void RunFileCommand(Engine& engine, const Command& command);
// CLOSE and CLOSE;EXPORT.
void CloseOutputFiles(Engine& engine, const Command& command);

// The file of OPEN;INPUT=file, which the command loop reads itself; nothing for any other
// statement.
std::optional<std::string> InputFileNamedBy(Engine& engine, std::string_view statement);

// After every command, so that the files can be read at any time and a full disk is reported.
void FlushOutputFiles(Engine& engine);

}  // namespace rorode
