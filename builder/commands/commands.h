// The command objects. Each is defined in the file of its name, over its pages in builder/pages.
#pragma once

#include <memory>

#include "builder/command.h"

namespace rorode::builder {

std::unique_ptr<CCommand> MakeCommand2SLS();
std::unique_ptr<CCommand> MakeCommand3SLS();
// The caller owns the object. Its class sits in an unnamed namespace of its own file, so this
// function is the one way to make it, and a caller knows it as a CCommand.
std::unique_ptr<CCommand> MakeCommandARMAX();
std::unique_ptr<CCommand> MakeCommandBIVARIATEPROBIT();
// The object's name is "LOGIT (Binomial)", while its text begins with LOGIT.
std::unique_ptr<CCommand> MakeCommandBLOGIT();
std::unique_ptr<CCommand> MakeCommandBOXCOX();
std::unique_ptr<CCommand> MakeCommandBTOBIT();
// Its help topic is "tarnex", unlike its name.
std::unique_ptr<CCommand> MakeCommandDISCRETECHOICE();
std::unique_ptr<CCommand> MakeCommandCROSSTAB();
// Named "DSTATS" for lookups, though the command it writes is DSTAT.
std::unique_ptr<CCommand> MakeCommandDSTAT();
// Defined together with MakeCommandFPLOT in fintegrate.cpp, from one template for commands of a
// single page.
std::unique_ptr<CCommand> MakeCommandFINTEGRATE();
std::unique_ptr<CCommand> MakeCommandFPLOT();
std::unique_ptr<CCommand> MakeCommandFRONTIER();
std::unique_ptr<CCommand> MakeCommandGROUPEDDATA();
std::unique_ptr<CCommand> MakeCommandHISTOGRAM();
std::unique_ptr<CCommand> MakeCommandHREG();
// One object for two commands: a choice on its page makes the text SPECTRAL or IDENTIFY.
std::unique_ptr<CCommand> MakeCommandIDENTIFY();
std::unique_ptr<CCommand> MakeCommandINCIDENTAL();
std::unique_ptr<CCommand> MakeCommandLOGIT();
std::unique_ptr<CCommand> MakeCommandLOGNORMAL();
std::unique_ptr<CCommand> MakeCommandMAXIMIZE();
std::unique_ptr<CCommand> MakeCommandMINIMIZE();
std::unique_ptr<CCommand> MakeCommandMPLOT();
std::unique_ptr<CCommand> MakeCommandMPROBIT();
std::unique_ptr<CCommand> MakeCommandMSCORE();
std::unique_ptr<CCommand> MakeCommandNEGBIN();
std::unique_ptr<CCommand> MakeCommandNLSQ();
std::unique_ptr<CCommand> MakeCommandNLSURE();
// Defined in kernel.cpp; both its name and its verb are KERNEL.
std::unique_ptr<CCommand> MakeCommandNPREG();
std::unique_ptr<CCommand> MakeCommandNTOBIT();
std::unique_ptr<CCommand> MakeCommandORDEREDPROBABILITY();
std::unique_ptr<CCommand> MakeCommandPLOT();
std::unique_ptr<CCommand> MakeCommandPOISSON();
std::unique_ptr<CCommand> MakeCommandPROBIT();
std::unique_ptr<CCommand> MakeCommandREGRESS();
std::unique_ptr<CCommand> MakeCommandSELECTION();
std::unique_ptr<CCommand> MakeCommandSPLOT();
std::unique_ptr<CCommand> MakeCommandSURE();
std::unique_ptr<CCommand> MakeCommandSURVIVAL_N();
std::unique_ptr<CCommand> MakeCommandSURVIVAL_P();
std::unique_ptr<CCommand> MakeCommandSURVIVAL_S();
std::unique_ptr<CCommand> MakeCommandSWITCH();
std::unique_ptr<CCommand> MakeCommandTARNEX();
std::unique_ptr<CCommand> MakeCommandTARNEX_MPROBIT();
std::unique_ptr<CCommand> MakeCommandTOBIT();
std::unique_ptr<CCommand> MakeCommandTRUNCATION();
std::unique_ptr<CCommand> MakeCommandTSCS();
std::unique_ptr<CCommand> MakeCommandWALD();

}  // namespace rorode::builder
