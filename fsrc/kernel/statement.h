// From a statement as it was typed to a Command: its verb, its letter case and its blanks.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/command.h"

namespace rorode {

// The first four characters that are not blank, in capitals.
std::string FirstFourLetters(std::string_view statement);

// Whether the statement is whole at the end of its first line.
bool NeedsNoDollar(std::string_view statement);

// Whether the statement begins with a verb of the command or the model table.
bool HasKnownVerb(std::string_view statement);

// The statement in capitals and without blanks, but for its titles and file names.
std::string NormalizeCommandText(std::string_view statement);

// Fails with message 1 if the verb is not known.
Command ParseCommand(Engine& engine, std::string_view statement);

}  // namespace rorode
