// WRITE, EXPORT and LIST.
#pragma once

#include <functional>
#include <string>

#include "common/term.h"

namespace rorode {

class Engine;
struct Command;

// WRITE or EXPORT. A file takes the place of an older one only when it is complete.
void RunWriteCommand(Engine& engine, const Command& command);

// What LIST;[*] says of the equation that ;Hold keeps.
struct SelectionTerms {
  std::string model;
  TermList terms;
};

void RunListCommand(Engine& engine, const Command& command,
                    const std::function<SelectionTerms()>& selection);

}  // namespace rorode
