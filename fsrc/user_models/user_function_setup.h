// The functions and parameters of a command on the user's own functions: the ;Fcn= text cut into
// named subfunctions, or the numbered ;Fn1=, ;Fn2=, ...; the labels and their start values.
#pragma once

#include <string>
#include <vector>

#include "common/options/general_options.h"
#include "expressions/user_functions/user_functions.h"
#include "numerics/matrix.h"

namespace rorode {

class Engine;
struct ModelOptions;

inline constexpr size_t kMostParameters = 150;
// The ;Fcn= text holds at most this many subfunctions and its main function.
inline constexpr size_t kMostSubfunctions = 50;

// What the integrals NTG(...) of a function are taken over: ;GLQ=v, ;HRQ=v, ;SIM=v, or ;SIM=v with
// ;SDV=, which gives several correlated variables.
enum class IntegrationKind { Laguerre = 1, Hermite, Simulation, CorrelatedSimulation };

struct UserFunctionSetup {
  UserFunctionSpecification specification;  // the labels, and the functions in order
  Vector start;
  std::optional<IntegrationKind> integration;
  // The equations of a system, or the moments of GMM: the numbered functions. Empty for one
  // function, which is the specification's main function.
  size_t equations = 1;
};

// Cuts ;Fcn= at each "|" and ":" into subfunctions name=expression and the main function after
// them. For a panel (;Pds) a function that begins SUM(, GMN( or PRD( is over the group; with
// `integrals`, one that begins NTG( is integrated.
std::vector<UserFunctionText> CutFunctionText(Engine& engine, std::string_view text, bool panel,
                                              bool integrals = false);

// What a command of the user's functions needs before they are translated. With `numbered`, the
// functions are ;Fn1=, ;Fn2=, ... and every one is evaluated; else the text of ;Fcn=.
UserFunctionSetup SetUpUserFunctions(Engine& engine, const ModelOptions& options, bool numbered);

// The names that ;Labels= gives the parameters, each of at most 8 characters.
std::vector<std::string> ReadParameterLabels(const OptionText& text);

// The index of a parameter by its label, in any case.
std::optional<size_t> FindParameter(const UserFunctionSpecification& specification,
                                    std::string_view label);

}  // namespace rorode
