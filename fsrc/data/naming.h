// RENAME, STRING, and the check that new variables have room.
#pragma once

#include <cstddef>
#include <string_view>

namespace rorode {

class Engine;
struct Command;

// An item that fails is reported, and the next one is carried out.
void RunRenameCommand(Engine& engine, const Command& command);
void RunStringCommand(Engine& engine, const Command& command);

// Fails if they have not, with `operation` as the second line of the message.
void CheckRoomForVariable(Engine& engine, std::size_t count, std::string_view operation);

}  // namespace rorode
