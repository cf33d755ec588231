// The options of the censored, selected, switching and survival models.

#include "common/options/limited_options.h"
#include "common/options/survival_options.h"
#include "kernel/options/option_tables.h"

namespace rorode {
namespace {

using enum ModelCode;

// The flag goes up before the value is looked at, so a bare ;Hurdle still asks for the hurdle and
// leaves hurdle_regressors as it was.
void ReadHurdle(const Option& option) {
  LimitedOptions& limited = *option.options.limited;
  limited.hurdle = true;
  if (!option.has_value()) return;
  limited.hurdle_regressors =
      option.List({Message::OptionListRefused, "Unable to identify name in ;Hurdle=list"});
}

void ReadTheta(const Option& option) {
  // Unlike ReadHurdle there is no has_value() test first: an option without a value also goes to
  // Number, with kBadShapeValue as its refusal.
  option.options.limited->theta = option.Number(kBadShapeValue);
}

void ReadRho(const Option& option) { option.options.limited->rho = ReadCorrelationValue(option); }

// The refusal text speaks of the Cox model, but no form is tested here: the ENT row runs this for
// Survival in general.
void ReadEntry(const Option& option) {
  option.options.survival->entry = option.Variable(
      {Message::OptionListRefused, "ENTRY variable given for Cox model is not in table."});
}

// A name may stand in several rows with different models and meanings: THE is a number for Tobit
// but one of the ignored names for Selection, and HFV has a row each for Tobit and Survival. Check
// the model set as well as the name when changing a row.
constexpr OptionRule kRules[] = {
    {"HUR", {Tobit}, ReadHurdle},
    {"THE", {Tobit}, ReadTheta},
    {"HFV", {Tobit}, KeepHeterogeneityList<&HeterogeneityOptions::variance>},

    {"TOB", {Selection}, Switch<&LimitedOptions::censored>},
    {"CHO", {Selection}, KeepText<&LimitedOptions::selected_outcome>},
    {"RHO", {Selection}, ReadRho},
    // Whatever their values: SELECT reads none of them.
    {"LIM LAM THE PER TIM LAG", {Selection}, SetSwitches<&LimitedOptions::observed_when_zero>},

    {"MAX", {Switching}, Switch<&LimitedOptions::maximum>, HasNoValue},

    {"LOG", {Survival}, Switch<&SurvivalOptions::split_population, &HeterogeneityOptions::logit>},
    {"RAN ZIP ZAP RCM", {Survival}, Switch<&SurvivalOptions::split_population>},
    {"NOR", {Survival}, Switch<&HeterogeneityOptions::normal>},
    {"FIX", {Survival}, Switch<&SurvivalOptions::fix_shape>, HasNoValue},
    {"ENT", {Survival}, ReadEntry},
    {"PLO", {Survival}, KeepText<&SurvivalOptions::plot>},
    {"HFV", {Survival}, KeepHeterogeneityList<&HeterogeneityOptions::variance>},
    {"HAZ", {Survival}, Switch<&SurvivalOptions::hazard_ratios>},
};

}  // namespace

OptionRules LimitedRules() { return kRules; }

}  // namespace rorode
