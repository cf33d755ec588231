// The command objects. Each is defined in the file of its name, over its pages in builder/pages.
#pragma once

#include <memory>

#include "builder/command.h"

namespace rorode::builder {

std::unique_ptr<CCommand> MakeCommand2SLS();
std::unique_ptr<CCommand> MakeCommandBLOGIT();
std::unique_ptr<CCommand> MakeCommandDSTAT();
std::unique_ptr<CCommand> MakeCommandHISTOGRAM();
std::unique_ptr<CCommand> MakeCommandPLOT();
std::unique_ptr<CCommand> MakeCommandPOISSON();
std::unique_ptr<CCommand> MakeCommandPROBIT();
std::unique_ptr<CCommand> MakeCommandREGRESS();
std::unique_ptr<CCommand> MakeCommandTOBIT();

}  // namespace rorode::builder
