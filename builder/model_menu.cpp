/*
 * Holds a constant table that ties each entry of the Model menu to the function that makes its
 * command, and hands out a view of it. Code that builds the menu can walk the rows in order, and
 * calls make for a chosen row to get a new command object that it then owns. Reading the table
 * makes no command, since a row holds only two texts and a function pointer.
 */
#include "builder/model_menu.h"

#include "builder/commands/commands.h"

namespace rorode::builder {
namespace {

// Rows with the same submenu text belong to one submenu, so that text must be spelled alike in
// each of them, "&" included, and a new row must go next to its fellows. The letters after "&"
// differ within each submenu, as do those of the eleven submenus, so a new entry needs an unused
// one: Nonlinear Regression already takes B, L, Q, S and R. A command may stand in several places:
// MakeCommandNPREG is reached from Data Description, Linear Models and Nonlinear Regression, and
// makes the same command from each.
constexpr ModelMenuEntry kModelMenu[] = {
    {"&Data Description", "&Descriptive Statistics...", MakeCommandDSTAT},
    {"&Data Description", "&Histogram...", MakeCommandHISTOGRAM},
    {"&Data Description", "&Plot Variables...", MakeCommandPLOT},
    {"&Data Description", "Plot &Matrix...", MakeCommandMPLOT},
    {"&Data Description", "Multiple &Scatter Plots...", MakeCommandSPLOT},
    {"&Data Description", "&Crosstab...", MakeCommandCROSSTAB},
    {"&Data Description", "&Kernel Density ...", MakeCommandNPREG},
    {"&Linear Models", "&Regression...", MakeCommandREGRESS},
    {"&Linear Models", "&2SLS...", MakeCommand2SLS},
    {"&Linear Models", "&3SLS...", MakeCommand3SLS},
    {"&Linear Models", "&SURE...", MakeCommandSURE},
    {"&Linear Models", "&Heteroscedastic Regression...", MakeCommandHREG},
    {"&Linear Models", "&TSCS...", MakeCommandTSCS},
    {"&Linear Models", "&Kernel ...", MakeCommandNPREG},
    {"&Nonlinear Regression", "&Boxcox...", MakeCommandBOXCOX},
    {"&Nonlinear Regression", "&Lognormal...", MakeCommandLOGNORMAL},
    {"&Nonlinear Regression", "NLS&Q...", MakeCommandNLSQ},
    {"&Nonlinear Regression", "NL&SURE...", MakeCommandNLSURE},
    {"&Nonlinear Regression", "KE&Rnel...", MakeCommandNPREG},
    {"&Binary Choice", "&Probit...", MakeCommandPROBIT},
    {"&Binary Choice", "&Logit...", MakeCommandBLOGIT},
    {"&Binary Choice", "M&Score...", MakeCommandMSCORE},
    {"&Binary Choice", "&Bivariate Probit...", MakeCommandBIVARIATEPROBIT},
    {"&Binary Choice", "&MProbit...", MakeCommandMPROBIT},
    {"D&iscrete Choice", "&MLogit...", MakeCommandLOGIT},
    {"D&iscrete Choice", "&Gen. Maximum Entropy", MakeCommandLOGIT},
    {"D&iscrete Choice", "&Ordered...", MakeCommandORDEREDPROBABILITY},
    {"D&iscrete Choice", "&Nested Logit...", MakeCommandTARNEX},
    {"D&iscrete Choice", "&Discrete Choice...", MakeCommandDISCRETECHOICE},
    {"D&iscrete Choice", "Multnomial Probit, HEV, RPL...", MakeCommandTARNEX_MPROBIT},
    {"&Censoring and Truncation", "&Tobit...", MakeCommandTOBIT},
    {"&Censoring and Truncation", "T&runcation...", MakeCommandTRUNCATION},
    {"&Censoring and Truncation", "&Incidental...", MakeCommandINCIDENTAL},
    {"&Censoring and Truncation", "S&election...", MakeCommandSELECTION},
    {"&Censoring and Truncation", "&Grouped Data...", MakeCommandGROUPEDDATA},
    {"&Censoring and Truncation", "&NTobit..", MakeCommandNTOBIT},
    {"&Censoring and Truncation", "&BTobit...", MakeCommandBTOBIT},
    {"&Censoring and Truncation", "&Switching Regressions...", MakeCommandSWITCH},
    {"C&ount Data", "&Poisson...", MakeCommandPOISSON},
    {"C&ount Data", "&NegBin...", MakeCommandNEGBIN},
    {"D&uration Models", "Survival: &Parametric...", MakeCommandSURVIVAL_P},
    {"D&uration Models", "Survival: &Nonparametric...", MakeCommandSURVIVAL_N},
    {"D&uration Models", "Survival: &Semiparametric...", MakeCommandSURVIVAL_S},
    {"&Frontiers", "&Frontier...", MakeCommandFRONTIER},
    {"&Time Series", "&Identify/Spectral", MakeCommandIDENTIFY},
    {"&Time Series", "&ARMAX...", MakeCommandARMAX},
    {"Numerical &Analysis", "Mi&nimize Function...", MakeCommandMINIMIZE},
    {"Numerical &Analysis", "Ma&ximize Function...", MakeCommandMAXIMIZE},
    {"Numerical &Analysis", "&Integrate Function...", MakeCommandFINTEGRATE},
    {"Numerical &Analysis", "&Plot Function...", MakeCommandFPLOT},
    {"Numerical &Analysis", "&Wald...", MakeCommandWALD},
};

}  // namespace

// The span points into the static array without copying it, so it stays valid for as long as the
// program runs.
std::span<const ModelMenuEntry> ModelMenu() { return kModelMenu; }

}  // namespace rorode::builder
