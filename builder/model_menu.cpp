#include "builder/model_menu.h"

#include "builder/commands/commands.h"

namespace rorode::builder {
namespace {

constexpr ModelMenuEntry kModelMenu[] = {
    {"&Data Description", "&Descriptive Statistics...", MakeCommandDSTAT},
    {"&Data Description", "&Histogram...", MakeCommandHISTOGRAM},
    {"&Data Description", "&Plot Variables...", MakeCommandPLOT},
    {"&Linear Models", "&Regression...", MakeCommandREGRESS},
    {"&Linear Models", "&2SLS...", MakeCommand2SLS},
    {"&Binary Choice", "&Probit...", MakeCommandPROBIT},
    {"&Binary Choice", "&Logit...", MakeCommandBLOGIT},
    {"&Censoring and Truncation", "&Tobit...", MakeCommandTOBIT},
    {"C&ount Data", "&Poisson...", MakeCommandPOISSON},
};

}  // namespace

std::span<const ModelMenuEntry> ModelMenu() { return kModelMenu; }

}  // namespace rorode::builder
