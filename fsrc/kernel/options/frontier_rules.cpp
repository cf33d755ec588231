// The options of stochastic frontiers and of data envelopment analysis.

#include "common/options/frontier_options.h"
#include "common/options/mixture_options.h"
#include "common/scanning.h"
#include "common/text.h"
#include "kernel/options/option_tables.h"

namespace rorode {
namespace {

// The model code is qualified because the alias below gives the plain name Frontier to the options
// type in this file.
constexpr ModelSet kFrontier{ModelCode::Frontier};
using Frontier = FrontierOptions;

// Both forms are random-parameters models with a random constant.
void ReadRandomConstant(const Option& option) {
  ModelOptions& options = option.options;
  // TRE is the true random effects form. The table's other two words for this reader, CSN and GTR,
  // both select the closed skew normal form.
  const bool skewed = !option.Spells("TRE");
  (skewed ? options.frontier->closed_skew_normal : options.frontier->true_random_effects) = true;
  // ;KEE counts for the skewed form alone, and is looked up in the command's options because it
  // may stand anywhere in it. The |= keeps a setting already made.
  options.frontier->keep_effects |= skewed && options.Find("KEE");
  // A ;Fcn list of the command, before or after this option, names the random parameters.
  if (!options.Find("FCN")) options.mixture->distributions = skewed ? "ONE(S)" : "ONE(N)";
  // The panel, the Halton draws and the default distribution of the constant, ONE(S) if skewed and
  // ONE(N) if not, are in place before ReadRandomParameters runs.
  options.panel.requested = true;
  options.simulation.draw_type = DrawType::Halton;
  ReadRandomParameters(option);
}

// ;REM asks for the random effects form; beside ;RPM its text is that of the mixture.
void ReadRandomEffects(const Option& option) {
  // Sets the panel switch as well as the mixture text, so the option works with or without ;RPM.
  option.options.panel.random_effects = true;
  KeepText<&MixtureOptions::random_effects>(option);
}

void ReadTolerance(const Option& option) {
  // A value that does not resolve counts as 0, and negative ones are raised to 0 below: 0.01 is
  // kept, while -0.5 becomes 0.
  const double value = ResolveExpressionOperand(option.engine, option.value()).value_or(0);
  option.options.frontier->tolerance = std::max(value, 0.0);
}

// ;CI(95)=lower,upper
void ReadInterval(const Option& option) {
  Frontier& frontier = *option.options.frontier;
  // The level is part of the word, not of the value. The table admits words starting with CI(9,
  // and those other than 95 and 99 get 0.90.
  frontier.interval_level = option.Spells("CI(95") ? 0.95 : option.Spells("CI(99") ? 0.99 : 0.90;
  const std::string_view names = After(option.text, '=');
  // Both names are needed, so without a comma neither is stored, though the level set above stays.
  // For ;CI(95)=lo,hi the level is 0.95, the lower name lo and the upper name hi.
  if (!Contains(names, ",")) return;
  frontier.interval_lower = Before(names, ',');
  frontier.interval_upper = After(names, ',');
}

// COSTEF stands before COS, its prefix, so a prefix search from the top does not take it for the
// plain cost switch. PDE and MOM share one field, as do CRS, NRS and NDS, so the words of each
// group are alternatives. DEA works by choosing the algorithm, not by a switch of its own.
constexpr OptionRule kRules[] = {
    {"COSTEF", kFrontier, KeepText<&Frontier::cost_efficiency>},
    {"COS UPP", kFrontier, Switch<&Frontier::cost>},
    {"EFF", kFrontier, KeepText<&Frontier::inefficiency>},
    {"TECHEF", kFrontier, KeepText<&Frontier::technical_efficiency>},
    {"CI(9", kFrontier, ReadInterval},
    {"SCA", kFrontier, KeepText<&Frontier::scaling>},
    {"TLD", kFrontier, ReadTolerance},
    {"NOR", kFrontier, Switch<&HeterogeneityOptions::normal>},
    {"LOW", kFrontier, Switch<&Frontier::local_regression>},
    {"ALP", kFrontier, Switch<&Frontier::common_alpha>},
    {"HFV", kFrontier, KeepHeterogeneityList<&HeterogeneityOptions::variance>},
    {"HFU HFH", kFrontier, KeepHeterogeneityList<&HeterogeneityOptions::effect_variance>},

    {"TRE CSN GTR", kFrontier, ReadRandomConstant},
    {"LRI", kFrontier, Switch<&Frontier::long_run_inefficiency>},
    {"TFE", kFrontier, Switch<&PanelOptions::true_fixed_effects>},
    {"REM", kFrontier, ReadRandomEffects},
    {"PDE", kFrontier, Choose<&Frontier::fixed_effects, FixedEffectsFrontier::PairwiseDifferences>},
    {"MOM", kFrontier, Choose<&Frontier::fixed_effects, FixedEffectsFrontier::Moments>},

    {"DEA", kFrontier, Choose<&MethodOptions::algorithm, Algorithm::DataEnvelopment>},
    {"CRS", kFrontier, Choose<&Frontier::returns, ReturnsToScale::Constant>},
    {"NRS NIS", kFrontier, Choose<&Frontier::returns, ReturnsToScale::Nonincreasing>},
    {"NDS", kFrontier, Choose<&Frontier::returns, ReturnsToScale::Nondecreasing>},
    {"PEE", kFrontier, Switch<&Frontier::peers>},
    {"MET", kFrontier, Switch<&Frontier::metafrontier>},
    {"BIA", kFrontier, Switch<&Frontier::bias_correction>},
    {"TFP F41", kFrontier, Switch<&Frontier::productivity>},
    {"SFM", kFrontier, Switch<&Frontier::stochastic_method>},
    {"DMU", kFrontier, KeepText<&Frontier::unit_names>},
};

}  // namespace

OptionRules FrontierRules() { return kRules; }

}  // namespace rorode
