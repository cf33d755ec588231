/*
 * Holds two separate things: fixed tables that list the commands by category, and a set of live
 * command objects made from the model menu. CommandCatalogue gives a view of the tables, while
 * CommandObjects builds its set once, in its constructor, and afterwards only reads it. The two
 * sides share nothing but text: a keyword from a table leads to an object when it equals the name
 * that the object gives itself. HelpTopic joins them to the manual, asking the object first and a
 * second table of pages when there is no object.
 */
#include "builder/command_catalogue.h"

#include <algorithm>
#include <map>

#include "builder/model_menu.h"

namespace rorode::builder {
namespace {

// This array and those below have static storage, so the spans in kCatalogue that view them stay
// valid for the whole run. Each span takes its length from its array, so a new row needs no count
// changed.
constexpr CatalogueEntry kEnvironment[] = {{"STOP", "Exit the program. (Keyboard only)"}};

constexpr CatalogueEntry kFileSystem[] = {
    {"LOAD", "Load a project saved with SAVE."},
    {"PAUSE", "Wait for a key before going on."},
    {"SAVE", "Save the data, the matrices and the scalars as a project."},
    {"WRITE", "Write variables or matrices to a file."}};

constexpr CatalogueEntry kWorkAreas[] = {{"DELETE", "Delete variables, matrices or scalars."},
                                         {"LIST", "List the values of variables."},
                                         {"NAMELIST", "Give a name to a list of variables."},
                                         {"RENAME", "Give a variable another name."},
                                         {"RESET", "Clear the data and start afresh."}};

constexpr CatalogueEntry kProcedures[] = {{"DEBUG", "Show each command of a procedure as it runs."},
                                          {"DOFOR", "Repeat commands for each value of a counter."},
                                          {"DOUNTIL", "Repeat commands until a condition holds."},
                                          {"DOWHILE", "Repeat commands while a condition holds."},
                                          {"ENDDO", "End the commands of a loop."},
                                          {"ENDPROC", "End the commands of a procedure."},
                                          {"EXECUTE", "Run a procedure."},
                                          {"FAST", "Run procedures without their output."},
                                          {"GOTO", "Go on at a label of a procedure."},
                                          {"LABEL", "Mark a place in a procedure."},
                                          {"NODEBUG", "Stop showing the commands of a procedure."},
                                          {"PROCEDURE", "Begin the commands of a procedure."},
                                          {"SILENT", "Turn the output off."},
                                          {"SLOW", "Run procedures with their output."},
                                          {"NOSILENT", "Turn the output back on."},
                                          {"STRING", "Give a name to a text."}};

constexpr CatalogueEntry kVariables[] = {{"CREATE", "Compute new variables, or change others."},
                                         {"RECODE", "Change values of a variable into others."},
                                         {"SORT", "Sort the data by a variable."}};

constexpr CatalogueEntry kMatrices[] = {{"CALCULATE", "Compute scalars."},
                                        {"MATRIX", "Compute matrices."}};

constexpr CatalogueEntry kEnteringData[] = {{"APPEND", "Add the rows of a file to the data."},
                                            {"READ", "Read data from a file."},
                                            {"ROWS", "Set the number of rows of the data."}};

constexpr CatalogueEntry kLabelling[] = {{"REVIEW", "Show the commands given so far."},
                                         {"TEXT", "Write a line of text in the output."},
                                         {"TIMER", "Show the time that each command takes."},
                                         {"TITLE", "Give the output a title."},
                                         {"TYPE", "Write a text in the output."}};

constexpr CatalogueEntry kSample[] = {
    {"DATES", "Give the rows dates."},
    {"DRAW", "Draw a random sample of the rows."},
    {"INCLUDE", "Add the rows that meet a condition to the sample."},
    {"NOSKIP", "Take missing data as they are."},
    {"PERIOD", "Set the sample by dates."},
    {"REJECT", "Take the rows that meet a condition out of the sample."},
    {"SAMPLE", "Set the rows of the sample."},
    {"SKIP", "Set switch so TARNEX automatically skips missing data."}};

// These keywords are the names of command objects and not always the verbs of the language:
// "DSTATS" stands for an object whose text begins with DSTAT, "LOGIT (Binomial)" for one whose
// text begins with LOGIT. The match is exact, with case, spaces and brackets, so a keyword and the
// name passed to CCommand must be changed together. Otherwise Find returns null for the row and
// the command's own help topic is not reached.
constexpr CatalogueEntry kModels[] = {
    {"ARMAX", "ARIMA models with exogenous variables."},
    {"BIVARIATE PROBIT", "Bivariate probit models."},
    {"BOXCOX REGRESSION", "Regression with Box-Cox transformations."},
    {"CROSSTAB", "Cross tabulation of two variables."},
    {"DISCRETE CHOICE", "Multinomial choice among fixed alternatives."},
    {"DSTATS", "Descriptive statistics."},
    {"FINTEGRATE", "Integrate a function."},
    {"FPLOT", "Plot a function."},
    {"FRONTIER REGRESSION", "Stochastic frontier models."},
    {"GROUPED DATA REGRESSION", "Regression on data observed in intervals."},
    {"HISTOGRAM", ""},
    {"HREG", "Heteroscedastic regression."},
    {"IDENTIFY/SPECTRAL", "Plot autocorrelations and partial autocorrelations."},
    {"INCIDENTAL TRUNCATION", "Regression with incidental truncation."},
    {"LOGIT (Multinomial and Generalized Maximum Entropy)", "Multinomial logit model."},
    {"LOGNORMAL REGRESSION", ""},
    {"MAXIMIZE", "Maximize a function."},
    {"MINIMIZE", "Minimize a function."},
    {"MPLOT", "Plot the elements of matrices."},
    {"MSCORE/Klein&Spady", "Maximum score estimation for binary choice data."},
    {"NEGBIN", "Negative binomial regression for counts."},
    {"TARNEX", "Nested logit and conditional logit models."},
    {"NLSURE", "Nonlinear seemingly unrelated regressions."},
    {"KERNEL", "Kernel density estimation and kernel regression."},
    {"NTOBIT", "Tobit models of two equations."},
    {"ORDERED", "Ordered probit and logit models."},
    {"PROBIT", "Binary probit models."},
    {"TOBIT", "Censored regression."},
    {"TRUNCATED REGRESSION", ""},
    {"PLOT", "Plot variables."},
    {"POISSON", "Poisson regression for counts."},
    {"REGRESS", "Classical regression. Least squares regression."},
    {"SELECTION", "Regression with sample selection."},
    {"SURE", "Seemingly unrelated regressions."},
    {"SWITCHING REGRESSIONS", ""},
    {"TSCS", "Time-series cross-section regression."},
    {"WALD", "Wald tests of functions of the estimates."},
    {"2SLS", "Two stage least squares."},
    {"3SLS", "Three stage least squares."},
    {"MPROBIT", "Multivariate probit models."},
    {"BTOBIT", "Bivariate tobit models."},
    {"SPLOT", "Scatter plots of every pair of variables."},
    {"NLSQ", ""},
    {"LOGIT (Binomial)", "Binary logit models."},
    {"SURVIVAL MODEL (Parametric)", "Parametric survival models."},
    {"SURVIVAL MODEL (Nonparametric)", "Kaplan-Meier estimates and life tables."},
    {"SURVIVAL MODEL (Semiparametric)", "Proportional hazards models."},
    {"TARNEX (Multnomial Probit, HEV, RPL)", ""}};

// A new table appears in the list only once it has a row here. The model commands stay last, which
// the header promises to callers.
constexpr CatalogueCategory kCatalogue[] = {{"Environment", kEnvironment},
                                            {"File System", kFileSystem},
                                            {"Managing Work Areas", kWorkAreas},
                                            {"Procedures", kProcedures},
                                            {"Creating Variables", kVariables},
                                            {"Matrices and Scalars", kMatrices},
                                            {"Entering data", kEnteringData},
                                            {"Labelling Output", kLabelling},
                                            {"Sample", kSample},
                                            {"Model Commands", kModels}};

// The pages of the manual on the commands that have no dialog.
const std::map<std::string, std::string>& ManualPages() {
  // Built at the first call and kept until the program ends, so the reference returned stays good.
  // Several commands share a page: DOFOR, GOTO and LABEL all lead to "execute". PAUSE, FAST, SLOW,
  // SILENT, NOSILENT, REVIEW and TEXT have rows in the catalogue but none here, so for them this
  // lookup gives an empty topic.
  static const std::map<std::string, std::string> pages = {
      {"APPEND", "read"},     {"CALCULATE", "calc"},    {"CREATE", "create"},
      {"DATES", "dates"},     {"DEBUG", "session"},     {"DELETE", "recode"},
      {"DOFOR", "execute"},   {"DOUNTIL", "execute"},   {"DOWHILE", "execute"},
      {"DRAW", "sample"},     {"ENDDO", "execute"},     {"ENDPROC", "execute"},
      {"EXECUTE", "execute"}, {"GOTO", "execute"},      {"INCLUDE", "sample"},
      {"LABEL", "execute"},   {"LIST", "write"},        {"LOAD", "save"},
      {"MATRIX", "matrix"},   {"NAMELIST", "namelist"}, {"NODEBUG", "session"},
      {"NOSKIP", "session"},  {"PERIOD", "dates"},      {"PROCEDURE", "execute"},
      {"READ", "read"},       {"RECODE", "recode"},     {"REJECT", "sample"},
      {"RENAME", "rename"},   {"RESET", "session"},     {"ROWS", "read"},
      {"SAMPLE", "sample"},   {"SAVE", "save"},         {"SKIP", "session"},
      {"SORT", "sort"},       {"STOP", "session"},      {"STRING", "rename"},
      {"TIMER", "session"},   {"TITLE", "session"},     {"TYPE", "session"},
      {"WRITE", "write"}};
  return pages;
}

}  // namespace

// The span views static data: callers may keep it, and the pointers in it, and own nothing.
std::span<const CatalogueCategory> CommandCatalogue() { return kCatalogue; }

CommandObjects::CommandObjects() {
  for (const ModelMenuEntry& entry : ModelMenu()) {
    // `make` has to give an object, since its name is read at once without a test for null.
    auto command = entry.make();
    // Find looks through what is stored so far, so of two entries with the same name the first is
    // kept and the second is destroyed at the end of its turn. Names are therefore unique in
    // commands_, and two commands that write the same verb need different names for both to be
    // there.
    if (!Find(command->GetName())) commands_.push_back(std::move(command));
  }
}

// Searches in the order of the menu. The pointer is borrowed: commands_ owns the object, which
// lives as long as this CommandObjects. The same name gives the same object each time, and though
// the method is const the command can be changed through the pointer.
CCommand* CommandObjects::Find(const std::string& name) const {
  const auto found = std::find_if(commands_.begin(), commands_.end(), [&name](const auto& command) {
    return command->GetName() == name;
  });
  return found == commands_.end() ? nullptr : found->get();
}

// ARMAX finds an object and gives its topic "armax"; LOAD, where no object has that name, goes on
// to the manual pages and gives "save".
std::string CommandObjects::HelpTopic(const std::string& keyword) const {
  // An object settles the answer, even if its topic is empty: the manual pages are then not asked.
  if (const CCommand* command = Find(keyword)) return command->help_topic();
  const auto page = ManualPages().find(keyword);
  // An unknown keyword is an ordinary case here and gives an empty string.
  return page == ManualPages().end() ? "" : page->second;
}

}  // namespace rorode::builder
