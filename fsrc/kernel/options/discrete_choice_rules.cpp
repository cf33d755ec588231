// The options of the multinomial and nested logit family, of BLP and of NLCONVERT.

#include "common/options/discrete_choice_options.h"
#include "common/options/mixture_options.h"
#include "common/scanning.h"
#include "common/text.h"
#include "kernel/options/option_tables.h"

namespace rorode {
namespace {

using enum ModelCode;
using Choice = DiscreteChoiceOptions;

// The market share logit shares most of these options but is not in kDiscreteChoiceModels, so it
// is added here. Rows meant for the choice models without it, such as EXP, use the narrower set.
constexpr ModelSet kFamily = kDiscreteChoiceModels | ModelSet{MarketShareLogit};
// Lower bound for ;UMA, itself allowed.
constexpr double kSmallestMaximumUtility = 20;

// Reader for ;GMX and ;SMN, which differ in the switches passed: SMN sets scaled as well as
// generalized_mixed.
template <auto... switches>
void MakeMixedLogit(const Option& option) {
  SetSwitches<switches...>(option);
  // DiscreteChoice is turned into Tarnex before the random parameters are read, so
  // ReadRandomParameters already sees the new code. The other models keep theirs.
  if (option.IsFor({DiscreteChoice})) option.options.code = Tarnex;
  ReadRandomParameters(option);
}

// ;Scenario:, ;Effects:, ;888: and ;MergeRPSP(...) keep the mark that follows the word: a colon,
// or the bracket of ;MergeRPSP.
template <auto field>
void KeepMarkedText(const Option& option) {
  // The first of the three marks counts, and it stays in the stored text: ;Effects:x(a) keeps
  // ":x(a)", because the colon comes before the bracket. Text with no mark stores an empty string,
  // which replaces any earlier one.
  const size_t mark = option.text.find_first_of("=:(");
  FieldOf(option.options, field) =
      std::string(mark == std::string_view::npos ? std::string_view{} : option.text.substr(mark));
}

// One word serves two purposes: BW or WB sets the order of best and worst choices and leaves
// sequential alone, while any other value, or none, sets sequential.
void ReadSequence(const Option& option) {
  Choice& choice = *option.options.discrete_choice;
  if (option.value().starts_with("BW")) {
    choice.best_worst_order = BestWorstOrder::BestFirst;
  } else if (option.value().starts_with("WB")) {
    choice.best_worst_order = BestWorstOrder::WorstFirst;
  } else {
    choice.sequential = true;
  }
}

void ReadMaximumUtility(const Option& option) {
  // A value that does not resolve becomes 0, which is below the lower bound and so is dropped
  // without a message.
  const double utility = ResolveExpressionOperand(option.engine, option.value()).value_or(0);
  // Both ends are allowed: 20 is stored and 19.9 is ignored. The value and the flag that it was
  // given are set together, so an ignored value leaves both untouched.
  if (utility >= kSmallestMaximumUtility && utility <= kLargestMaximumUtility) {
    option.options.settings.maximum_utility = utility;
    option.options.discrete_choice->maximum_utility_given = true;
  }
}

void ReadRegretPower(const Option& option) {
  const int power = ResolveInteger(option.engine, option.value()).value_or(0);
  // Zero, negative and unresolved values all leave the power as it was.
  if (power > 0) option.options.discrete_choice->regret_power = power;
}

void ReadConstantsOnly(const Option& option) {
  option.options.discrete_choice->constants_only = true;
  // Replaces the whole right-hand side with the constant, dropping any variables already listed
  // there.
  option.options.variables.rhs = {VariableId::One};
}

void ReadCalibration(const Option& option) {
  option.options.discrete_choice->calibrate = true;
  // Calibration also selects BFGS, overriding an algorithm chosen before this option was read.
  option.options.method.algorithm = Algorithm::Bfgs;
}

void ReadEffectCorrelations(const Option& option) {
  OptionText& effects = option.options.mixture->random_effects;
  // Marks the random effects as present even if no text for them has been given. Text already
  // stored is kept, since emplace would clear it.
  if (!effects) effects.emplace();
  // A bare ;RCR leaves the correlations field alone.
  if (option.has_value()) KeepText<&Choice::effect_correlations>(option);
}

// ;WTP=ratios or ;WTP(variables)=ratios
void ReadWillingnessToPay(const Option& option) {
  Choice& choice = *option.options.discrete_choice;
  // Taken from the full text, because in the bracketed form the value begins with the variable
  // list: ;WTP(x1,x2)=x3/x4 stores "x3/x4" here.
  choice.willingness_to_pay = After(option.text, '=');
  // Without a bracket there is no variable list, and willingness_variables keeps its earlier
  // content. Otherwise substr(1) drops the opening bracket and Before stops at the closing one,
  // leaving "x1,x2".
  if (!option.value().starts_with('(')) return;
  choice.willingness_variables =
      option.ListOf(Before(option.value().substr(1), ')'), Message::NameNotInTable, {});
}

// ;USET:(names)=values/...: everything after the colon.
void ReadUtilityValues(const Option& option) {
  // Cut from the full text at the colon, since the bracketed names come between the word and the
  // values.
  option.options.discrete_choice->utility_values = After(option.text, ':');
}

void ReadExport(const Option& option) {
  const std::string_view kind = option.value();
  // The first letter decides: T for a table, M for a matrix. Anything else, including no value,
  // means ordinary output, so no spelling is refused here.
  option.options.discrete_choice->export_kind = kind.starts_with('T')   ? ExportKind::Table
                                                : kind.starts_with('M') ? ExportKind::Matrix
                                                                        : ExportKind::Output;
}

void ReadMeanVariable(const Option& option) {
  // A name that is not recognized is reported with the message used for strata.
  option.options.discrete_choice->mean_variable = option.Variable(Message::StratumUnknownVariable);
}

// Reader for ;GAM and ;TAU. Square brackets mark a value to hold fixed: 0.5 stores a start of 0.5,
// while [0.5] stores the same number with fixed set.
template <auto field>
void ReadStartOrFixed(const Option& option) {
  const bool fixed = option.value().starts_with('[');
  // The brackets are removed first, so that what is inside can resolve as an expression.
  const std::string_view word = fixed ? Before(option.value().substr(1), ']') : option.value();
  const std::optional<double> value = ResolveExpressionOperand(option.engine, word);
  // Refuse must not return here, because the value is dereferenced just below.
  if (!value) option.Refuse(Message::BadNumberInOption);
  FieldOf(option.options, field) = StartOrFixed{*value, fixed};
}

// ;BCL=list: the Box-Cox logit, whose listed attributes enter by a transform with a lambda each.
void ReadBoxCoxAttributes(const Option& option) {
  Choice& choice = *option.options.discrete_choice;
  choice.box_cox = true;
  // As in MakeMixedLogit, the model code changes for DiscreteChoice alone, but no random
  // parameters are read here.
  if (option.IsFor({DiscreteChoice})) option.options.code = Tarnex;
  // A bare ;BCL turns the transform on and leaves the attribute list as it was.
  if (option.has_value()) {
    choice.box_cox_attributes = option.List(Message::NameNotInTable);
  }
}

// Condition for ;RUM and ;HF1, which store to the same field. It reads the switch that ;RRM sets,
// so ;RRM has to be applied before this is called.
bool HasRegret(const Option& option) { return option.options.discrete_choice->random_regret; }

// ATTENDA stands before ATT and USET before USE, so that a prefix search from the top meets the
// longer word first; keep that order when adding rows. RU1, RU2 and RU3 write one normalization
// field, so they are alternatives. BES also turns on ranks, the switch of RAN.
constexpr OptionRule kRules[] = {
    {"RRM", kFamily, Switch<&Choice::random_regret>},
    {"REGRET", kFamily, ReadRegretPower},
    {"RUM", {DiscreteChoice}, KeepHeterogeneityList<&Choice::regret_attributes>, HasRegret},
    {"HF1", kFamily, KeepHeterogeneityList<&Choice::regret_attributes>, HasRegret},
    {"BES", kFamily, Switch<&Choice::best_worst, &Choice::ranks>},
    {"SEQ", kFamily, ReadSequence},
    {"CON", kFamily, Switch<&Choice::conditional>},
    {"MNP", kFamily, Switch<&Choice::probit>},
    {"GMX", kFamily, MakeMixedLogit<&Choice::generalized_mixed>},
    {"SMN", kFamily, MakeMixedLogit<&Choice::generalized_mixed, &Choice::scaled>},
    {"BCL", kFamily, ReadBoxCoxAttributes},
    {"RU1", kFamily, Choose<&Choice::normalization, 1>},
    {"RU2", kFamily, Choose<&Choice::normalization, 2>},
    {"RU3", kFamily, Choose<&Choice::normalization, 3>},

    {"RAN", kFamily, Switch<&Choice::ranks>},
    {"SHA", kFamily, Switch<&Choice::shares>},
    {"FRE COU", kFamily, Switch<&Choice::frequencies>},
    {"CHE", kFamily, Switch<&Choice::check_data>},
    {"ASC", kFamily, ReadConstantsOnly},
    {"CHO", kFamily | ModelSet{ConvertChoiceData}, KeepText<&Choice::choices>},
    {"ATTENDA", kFamily, KeepText<&Choice::attendance>},
    {"ATT", kFamily, KeepText<&Choice::attributes>},
    {"888", kFamily, KeepMarkedText<&Choice::ignored>},
    {"IAS", kFamily, KeepText<&Choice::omitted_choices>},
    {"SIZ", kFamily, KeepText<&Choice::size>},
    {"SCA", kFamily, KeepText<&Choice::scale>},
    {"MER", kFamily, KeepMarkedText<&Choice::merge>},
    {"HFE", kFamily, KeepHeterogeneityList<&Choice::component_covariates>},
    {"HFT", kFamily, KeepHeterogeneityList<&Choice::tau_covariates>},
    {"PMN SEP", {Tarnex}, ReadMeanVariable},
    {"MARK", {MarketShareLogit}, ReadGroupSizes},

    {"MOD", kFamily, KeepText<&Choice::utilities>},
    {"TRE", kFamily, KeepText<&Choice::tree>},
    {"NES", {DiscreteChoice}, KeepText<&Choice::nests>},
    {"IVS", kFamily, KeepText<&Choice::inclusive_values>},
    {"ECM KER", kFamily, KeepText<&Choice::components>},
    {"SDE", kFamily, KeepText<&Choice::component_deviations>},
    {"AR1", kFamily, KeepText<&Choice::autocorrelation>},
    {"RCR", kFamily, ReadEffectCorrelations},
    {"EQC", kFamily, KeepText<&Choice::equal_correlations>},
    {"RPA", kFamily, KeepText<&Choice::random_attributes>},
    {"PAT", kFamily, KeepText<&Choice::pattern>, HasValue},
    {"HAT", kFamily, KeepText<&Choice::heterogeneous_attributes>},
    {"PR0", kFamily, KeepText<&Choice::priors>},
    {"USET", kFamily, ReadUtilityValues},
    {"USE", kFamily, KeepText<&Choice::use>},
    {"GAM", kFamily, ReadStartOrFixed<&Choice::gamma>},
    {"TAU", kFamily, ReadStartOrFixed<&Choice::tau>},
    {"UMA", kFamily, ReadMaximumUtility},
    {"CEN", {Tarnex}, Switch<&Choice::centered>},
    {"PRL", kFamily, Switch<&Choice::parallel>},
    {"SCV", kFamily, Switch<&Choice::scale_covariance>},
    {"NOC", kFamily, Switch<&Choice::no_constants>},
    {"CAL", kFamily, ReadCalibration},
    {"MCS", kFamily, Switch<&Choice::monte_carlo>},

    {"SHO", kFamily, Switch<&Choice::show_tree>},
    {"DES", kFamily, Switch<&Choice::describe>},
    {"CRO", kFamily, Switch<&Choice::cross_tabulation>},
    {"FUL", kFamily, Switch<&Choice::full_output>},
    {"ARC", kFamily, Switch<&Choice::arc_elasticities>},
    {"PWT DIF", kFamily, Switch<&Choice::probability_weighted>},
    {"EFF", kFamily, KeepMarkedText<&Choice::effects>},
    {"SIM LOA", kFamily, KeepText<&Choice::simulation>},
    {"SCE", kFamily, KeepMarkedText<&Choice::scenario>},
    {"K&R", kFamily, KeepText<&Choice::krinsky_robb>},
    {"WTP", kFamily, ReadWillingnessToPay},
    {"IVL", kFamily, KeepText<&Choice::limb_values>},
    {"IVT PRB", kFamily, KeepText<&Choice::trunk_values>},
    {"FIT", kFamily, KeepText<&Choice::fitted_choice>},
    {"ACT", kFamily, KeepText<&Choice::actual_choice>},
    {"EXP", kDiscreteChoiceModels, ReadExport},

    {"NAM", {ConvertChoiceData}, KeepText<&Choice::names>},
    {"CLE", {ConvertChoiceData}, Switch<&Choice::clear>},
    // NLCONVERT reads the name of ;File=name itself.
    {"FIL", {ConvertChoiceData}, Accept},
};

}  // namespace

// The table has static storage, so it outlives the call.
OptionRules DiscreteChoiceRules() { return kRules; }

}  // namespace rorode
