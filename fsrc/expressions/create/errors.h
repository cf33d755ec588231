// How the forms of CREATE refuse a command.
#pragma once

#include <optional>
#include <string_view>

#include "common/messages.h"

namespace rorode {

[[noreturn]] inline void FailCreate(Engine& engine, std::string_view text) {
  Fail(engine, Message::CreateRefused, text);
}

// What was looked up; if it was not found, the command fails with the complaint.
template <class T>
T FoundOrFail(Engine& engine, std::optional<T> found, std::string_view complaint) {
  if (!found) FailCreate(engine, complaint);
  return *found;
}

}  // namespace rorode
