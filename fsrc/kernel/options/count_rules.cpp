// The options of the count and loglinear models.

#include "common/options/count_options.h"
#include "kernel/options/option_tables.h"

namespace rorode {
namespace {

using enum ModelCode;

void ReadZeroInflation(const Option& option) {
  option.options.count->zero_inflation = true;
  // A value that starts with N, as in ;ZIP=Normal, selects normal splitting. This is a plain
  // assignment, so a later ;ZIP without such a value turns it off again.
  option.options.count->normal_splitting = option.value().starts_with('N');
}

void ReadRandomEffects(const Option& option) {
  option.options.panel.random_effects = true;
  // The |= keeps a normal setting already made by ;NOR, whichever of the two options is read
  // first.
  option.options.heterogeneity.normal |= option.value().starts_with('N');
}

void ReadDispersion(const Option& option) {
  const double dispersion = option.Number(kBadShapeValue);
  // Zero is refused along with negative numbers, so 0.5 is stored and 0 is not.
  if (dispersion <= 0) option.Refuse(kBadShapeValue);
  option.options.count->dispersion = dispersion;
}

void ReadExposure(const Option& option) {
  const VariableId variable = option.Variable(
      {Message::ExposureUnknownVariable, ";EXPOSURE=variable. Variable given not recognized."});
  // Naming the constant One as the exposure is accepted but leaves the field as it was.
  if (variable != VariableId::One) option.options.count->exposure = variable;
}

void ReadOutcomeGroups(const Option& option) {
  option.options.count->outcome_groups = option.Variable(kUnknownEffectsVariable);
}

void ReadTrials(const Option& option) {
  const std::vector<Limit> trials = ReadLimitList(option);
  // The field holds a single limit, so the first entry of the list is used. An empty list leaves
  // the earlier setting in place.
  if (!trials.empty()) option.options.count->trials = trials.front();
}

void ReadInflationCovariates(const Option& option) {
  // Without a value the zero inflation part gets a constant alone. With one, the given list
  // replaces whatever was there.
  option.options.heterogeneity.zero_inflation =
      option.has_value() ? ReadHeterogeneityList(option) : TermList{VariableId::One};
}

// Each row gives the words, the models that accept them, the reader and, for MAX, a further
// condition. EXPOR stands ahead of EXP because EXP is its prefix: a prefix search from the top
// would otherwise send ;EXPORT to ReadExposure.
constexpr OptionRule kRules[] = {
    {"ZIP ZAP", {Poisson, Loglinear}, ReadZeroInflation},  // which LOGLINEAR sets aside
    {"RAN", {Poisson}, ReadRandomEffects},
    {"LOG", {Poisson}, Switch<&HeterogeneityOptions::logit>},
    {"NOR", {Poisson, Loglinear}, Switch<&HeterogeneityOptions::normal>},
    {"CLO", {Poisson}, Switch<&CountOptions::complementary_log_log>},
    {"HUR", {Poisson}, Switch<&CountOptions::hurdle>},
    {"MAX", {Poisson}, Switch<&CountOptions::limit_is_maximum>, HasNoValue},
    {"NOC", {Poisson}, Switch<&CountOptions::no_correlation>},
    {"END", {Poisson}, Switch<&CountOptions::endogenous>},
    {"EXO", {Poisson}, Switch<&CountOptions::endogenous, &CountOptions::exogenous>},
    {"DSP", {Poisson, Kernel}, ReadDispersion},
    {"TPM TNB", kEveryModel, Switch<&CountOptions::two_part>},
    {"EXPOR", ~kDiscreteChoiceModels, Switch<&OutputOptions::export_results>},
    {"EXP", ~kDiscreteChoiceModels, ReadExposure},
    {"EPA", kEveryModel, ReadOutcomeGroups},

    {"TRI LIM", {Loglinear}, ReadTrials},
    {"ZIB HFN", {Loglinear}, ReadInflationCovariates},
    {"REM", {Loglinear}, Switch<&PanelOptions::random_effects>},
};

}  // namespace

OptionRules CountRules() { return kRules; }

}  // namespace rorode
