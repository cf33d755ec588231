// Carrying out one statement, whether it was read from the input or from a procedure.
#pragma once

#include <functional>
#include <string_view>

namespace rorode {

class Engine;

enum class Flow { GoOn, Stop };

// Throws what the command throws.
Flow RunStatement(Engine& engine, std::string_view statement);

// Runs `work` and lets no exception out, so that whatever comes next can go on. One that is not a
// reported error or a stop request is shown as an internal error. False if there was one.
bool Contain(Engine& engine, const std::function<void()>& work);

}  // namespace rorode
