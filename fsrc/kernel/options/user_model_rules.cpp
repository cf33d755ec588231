// The options of the models and functions that the user writes out.

#include "common/options/discrete_choice_options.h"
#include "common/options/system_options.h"
#include "common/options/user_model_options.h"
#include "kernel/options/option_tables.h"

namespace rorode {
namespace {

using enum ModelCode;
using User = UserModelOptions;

// Applies to Wald, Gmm and Tarnex; the other models that use ReadFunction are held to
// kMaxEquations.
constexpr size_t kMaxFunctions = 50;

// The number in the name is only checked against the range. The text goes to the end of the list,
// so a function's place comes from the order of writing.
void ReadFunction(const Option& option) {
  const size_t most = option.IsFor({Wald, Gmm, Tarnex}) ? kMaxFunctions : kMaxEquations;
  std::vector<std::string>& functions = option.options.user_model->functions;
  ReadEquationNumber(option, most);
  // Tested before the append, so with a maximum of 50 the fiftieth function is taken and the next
  // one refused.
  if (functions.size() == most) option.Refuse(Message::EquationNumberInvalid);
  functions.emplace_back(option.value());
}

// Condition of the Tarnex row for EQ and FN. It depends on a switch held in the discrete choice
// options, so nonlinear has to be set by the time this is asked; EQC is turned away in either
// case.
bool HasNonlinearUtilities(const Option& option) {
  return option.options.discrete_choice->nonlinear && !option.Spells("EQC");
}

void ReadKeptValues(const Option& option) {
  option.options.user_model->kept_values = option.Numbers(Message::BadValueList);
}

// The same name can lead to different fields: VAR is the running variable for plots, integrals and
// Solve, but the covariance for Wald. SIM is a text for Minimize and a plain switch for
// FunctionIntegral. PARTIAL begins with the letters of PAR and serves the same models, so keep its
// row ahead of the shorter name. DER has a further condition and applies only while evaluate_only
// is set.
constexpr OptionRule kRules[] = {
    {"FN*", {Wald}, KeepText<&User::repeated_function>},
    {"EQ FN", {Wald, NonlinearSure, Gmm, FunctionIntegral}, ReadFunction},
    {"EQ FN", {Tarnex}, ReadFunction, HasNonlinearUtilities},
    {"DER",
     {Minimize},
     KeepText<&User::derivatives>,
     [](const Option& option) { return option.options.user_model->evaluate_only; }},
    {"JAC", {Minimize, NonlinearSure}, KeepText<&User::jacobian>},
    {"NOS", {Minimize}, Switch<&User::no_standard_errors>},
    {"STO", {Minimize, FunctionPlot}, Switch<&User::store>},
    {"HRQ", {Minimize}, KeepText<&User::hermite_variable>},
    {"GLQ", {Minimize}, KeepText<&User::laguerre_variable>},
    {"SIM", {Minimize}, KeepText<&User::simulation_variable>},
    {"SIG", {NonlinearSure, Gmm}, KeepText<&SystemOptions::sigma>},

    {"VAR", {FunctionPlot, FunctionIntegral, Solve}, KeepArgument<&User::running_variable>},
    {"PLO", {FunctionPlot, FunctionIntegral}, KeepArgument<&User::running_variable>},
    {"PLO", {Solve}, Switch<&User::plot_solution>},
    {"SIM", {FunctionIntegral}, Switch<&User::simulated>},
    {"GL1", {FunctionIntegral}, Choose<&User::integration, IntegrationRule::Laguerre>},
    {"GL2", {FunctionIntegral}, Choose<&User::integration, IntegrationRule::WeightedLaguerre>},
    {"HR1 HF1", {FunctionIntegral}, Choose<&User::integration, IntegrationRule::Hermite>},
    {"HR2 HF2", {FunctionIntegral}, Choose<&User::integration, IntegrationRule::WeightedHermite>},

    {"VAR", {Wald}, KeepText<&User::covariance>},
    {"COV", {Wald, Partials}, KeepText<&User::covariance>},
    {"PARTIAL",
     {Wald, Partials, NonparametricRegression},
     KeepText<&OutputOptions::partial_effects>},
    {"PAR", {Wald, Partials, NonparametricRegression}, KeepText<&ParameterOptions::start>},
    {"KEE", {Wald}, ReadKeptValues, HasValue},
    {"K&R", kPartialsCommands | ModelSet{Wald}, Switch<&User::krinsky_robb>},
    {"AVE", {Wald}, Switch<&User::average>},
};

}  // namespace

OptionRules UserModelRules() { return kRules; }

}  // namespace rorode
