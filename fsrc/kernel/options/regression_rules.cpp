// The options of the linear models: REGRESS and 2SLS with their panel forms, SURE, TSCS, QREG and
// BOXCOX.

#include <cmath>

#include "common/names.h"
#include "common/options/regression_options.h"
#include "common/options/system_options.h"
#include "common/scanning.h"
#include "common/text.h"
#include "kernel/options/option_tables.h"

namespace rorode {
namespace {

using enum ModelCode;
using Regression = RegressionOptions;

// ;VAR keeps at most this many values; ReadVarianceComponents drops the rest without a message.
constexpr size_t kMaxVarianceComponents = 3;

// HET marks heterogeneity as requested and turns on white in one step. Only the first letter of
// the value decides groupwise, so HET=G and HET=GROUP act alike, while no value or another letter
// sets it to false, even if an earlier HET had set it.
void ReadWhite(const Option& option) {
  option.options.heterogeneity.requested = true;
  option.options.regression->white = true;
  option.options.regression->groupwise = option.value().starts_with('G');
}

void ReadBreuschPagan(const Option& option) {
  option.options.regression->breusch_pagan = true;
  KeepHeterogeneityList<&Regression::breusch_pagan_variables>(option);
}

// A starting value for the correlation also turns on ar1, so RHO works without AR1 beside it.
// ReadCorrelationValue does the checking first, so a refused value changes neither field.
void ReadRho(const Option& option) {
  option.options.regression->rho = ReadCorrelationValue(option);
  option.options.regression->ar1 = true;
}

void ReadDifferences(const Option& option) {
  option.options.regression->differences = option.Numbers(Message::BadDifferencesList);
}

// Besides asking for maximum likelihood, MLE replaces whatever algorithm was chosen before it with
// the grid search.
void ReadMaximumLikelihood(const Option& option) {
  option.options.method.maximum_likelihood = true;
  option.options.method.algorithm = Algorithm::GridSearch;
}

// H&T and STA both come here, and the same text goes to both fields. The later of two such options
// therefore replaces what the earlier one left in either place.
void ReadStartValues(const Option& option) {
  option.options.parameters.start = option.options.regression->hausman_taylor = option.value();
}

// The same list chooses the rows of VARB unless the model turns out to be a panel's.
void ReadVarianceComponents(const Option& option) {
  // A value that cannot be read as numbers is no error here: the reader returns and leaves the
  // components and covariances as they were.
  const auto list = TryReadOptionValue(option.engine, option.value());
  if (!list) return;
  std::vector<double>& components = option.options.regression->variance_components;
  components = list->values;
  // Taking the smaller size means the list is cut but never padded with zeros: five values become
  // three, and two stay two. The cut has to come before KeepCovariancesOf, which is given the
  // shortened list.
  components.resize(std::min(components.size(), kMaxVarianceComponents));
  KeepCovariancesOf(components, option.options);
}

// ;Date=variable,first-last
void ReadDates(const Option& option) {
  // With DAT=YEAR,1980-1990 the part after the comma is 1980-1990, which splits at the dash into
  // first 1980 and last 1990. A missing comma and a bound that does not resolve to an integer get
  // the same message, since both mean the form is wrong; an unknown variable has a message of its
  // own. The range is stored only when all three parts are known.
  constexpr Refusal kBadForm{Message::DynamicPanelBadStart,
                             "DPD: Looking for DATE=Variable,first date - last date."};
  if (!Contains(option.value(), ",")) option.Refuse(kBadForm);
  const VariableId variable = option.Variable(
      {Message::DynamicPanelBadStart, "DATE variable given for DPD/Panel is not in names table."});
  const std::string_view range = After(option.value(), ',');
  const std::optional<int> first = ResolveInteger(option.engine, Before(range, '-'));
  const std::optional<int> last = ResolveInteger(option.engine, After(range, '-'));
  if (!first || !last) option.Refuse(kBadForm);
  option.options.regression->dates = DateRange{variable, *first, *last};
}

// RCM without a value leaves group_variances at its present setting. Otherwise the first letter
// alone chooses, so P and Pooled are the same, and a letter other than P or C is refused.
void ReadRandomCoefficients(const Option& option) {
  RegressionOptions& regression = *option.options.regression;
  regression.random_coefficients = true;
  const std::string_view value = option.value();
  if (value.empty()) return;
  if (value.starts_with('P')) {
    regression.group_variances = GroupVariances::Pooled;
  } else if (value.starts_with('C')) {
    regression.group_variances = GroupVariances::Common;
  } else {
    option.Refuse({Message::OptionValueRefused,
                   ";RCM=Pooled or ;RCM=Common; without a value each group has its own s."});
  }
}

void ReadQuantiles(const Option& option) {
  option.options.regression->quantiles = option.Numbers(Message::BadMaximumScoreValue);
}

// Uses the general limit reader, so matrices and resolvable operands work here too, but an item
// that stays a variable is refused because lambda holds numbers only. Clearing first makes a
// second LAM replace the first instead of adding to it.
void ReadLambda(const Option& option) {
  std::vector<double>& lambda = option.options.regression->lambda;
  lambda.clear();
  for (const Limit& limit : ReadLimitList(option)) {
    if (limit.variable) option.Refuse(Message::BadLimits);
    lambda.push_back(limit.value);
  }
}

void ReadTheta(const Option& option) {
  option.options.regression->theta = option.Number(kBadShapeValue);
}

// Each row gives the names of an option, the models it serves, the reader that stores it and, in
// some rows, a condition that must hold as well. One name may mean different things by model: FIX
// asks for a fixed effects panel in Regress, sets only the effects switch in TwoStageLeastSquares,
// and fixes the transformation in BoxCox. When adding a row, check the other rows with that name
// for an overlapping model set. TSC differs from the rest in that it changes the model code
// itself.
constexpr OptionRule kRules[] = {
    {"HET", kLinearModels, ReadWhite},
    {"BPT", kLinearModels, ReadBreuschPagan},
    {"HFE", {Regress}, KeepHeterogeneityList<&HeterogeneityOptions::variance>},
    {"HFU HFH", {Regress}, KeepHeterogeneityList<&HeterogeneityOptions::effect_variance>},
    {"WUT", {Regress}, Switch<&Regression::wu_test>},
    {"RESET", {Regress}, Switch<&Regression::reset_test>},
    {"PPT", {Regress}, Switch<&Regression::phillips_perron>},
    {"CUS ALL", kLinearModels, Switch<&Regression::cusum, &SelectionOptions::all_observations>},
    {"NOF", kLinearModels, Switch<&Regression::skip_results>},
    {"NOC", kLinearModels | ModelSet{Tscs}, Switch<&Regression::no_constant>},
    {"STAN", kLinearModels, Switch<&Regression::standardize>},
    {"PLO", kLinearModels, KeepArgument<&Regression::residual_plot>},
    {"AR1", kLinearModels | ModelSet{Tscs}, Switch<&Regression::ar1>},
    {"RHO", kLinearModels, ReadRho},
    {"DFR", {Regress, TwoStageLeastSquares}, ReadDifferences},
    {"MLE", {Regress}, ReadMaximumLikelihood},
    {"CVA", {Regress}, KeepText<&Regression::conditional_variance>},
    {"HAT", {TwoStageLeastSquares}, Switch<&Regression::hatanaka>},
    {"JIV", {TwoStageLeastSquares}, Choose<&Regression::jackknife, JackknifeIv::Jive>},
    {"IJI", {TwoStageLeastSquares}, Choose<&Regression::jackknife, JackknifeIv::Improved>},

    {"FIX", {Regress}, Switch<&PanelOptions::fixed_effects, &PanelOptions::requested>},
    {"RAN", {Regress}, Switch<&PanelOptions::random_effects, &PanelOptions::requested>},
    {"FIX", {TwoStageLeastSquares}, Switch<&PanelOptions::fixed_effects>},
    {"DIF", {TwoStageLeastSquares}, Switch<&Regression::first_differences>},
    {"RCM", {Regress}, ReadRandomCoefficients},
    {"MEA", kLinearModels, Switch<&Regression::group_means>},
    {"POO", {Regress}, Switch<&Regression::pooled_only>},
    {"NON", {Regress, TwoStageLeastSquares}, Switch<&Regression::scattered_groups>},
    {"REO", {Regress, TwoStageLeastSquares}, Switch<&Regression::reorder>},
    {"EFF", kLinearModels, ReadPeriods},
    {"VAR", {Regress}, ReadVarianceComponents},
    {"H&T", {Regress}, ReadStartValues},
    {"STA", kLinearModels, ReadStartValues},
    {"PRI", {Regress}, KeepText<&Regression::prior>, NamesPrior},
    {"DPD", {Regress}, Switch<&Regression::dynamic_panel>},
    {"DAT", {Regress}, ReadDates},
    {"ZTY", {Regress}, KeepText<&Regression::instrument_pattern>},

    {"TSC", {Regress}, [](const Option& option) { option.options.code = Tscs; }},
    {"PCS ROB", {Tscs}, Switch<&Regression::panel_corrected>},

    {"AR1", {Sure}, Switch<&SystemOptions::ar1>},
    {"COM", {Sure}, Switch<&SystemOptions::common_rho>},
    {"POO", {Sure}, Switch<&SystemOptions::pooled>},
    {"PRI", {Sure}, KeepText<&SystemOptions::prior>, NamesPrior},
    {"PAT", {Regress, Sure}, KeepText<&SystemOptions::pattern>, HasValue},

    {"QUA QNT", {QuantileRegression, CountQuantileRegression}, ReadQuantiles},

    {"LAM LIM", {BoxCox}, ReadLambda},
    {"THE", {BoxCox}, ReadTheta},
    {"FIX", {BoxCox}, Switch<&Regression::fixed_transformation>},
};

}  // namespace

// The table is a constant with static storage, so it is there for as long as the program runs.
OptionRules RegressionRules() { return kRules; }

// Both ends are excluded: 0.95 and -0.95 pass, while 1 and -1 are refused. Text that is no number
// gets the same message as a number out of range.
double ReadCorrelationValue(const Option& option) {
  constexpr Refusal kBadRho{Message::HeteroscedasticSelectionBadStart,
                            "Starting value for RHO must be in (-1,+1)."};
  const double rho = option.Number(kBadRho);
  if (std::abs(rho) >= 1) option.Refuse(kBadRho);
  return rho;
}

// Serves as the condition of both PRI rows. A bare PRI without a value, and the spelling PRIN,
// fail it, so neither is stored as a prior.
bool NamesPrior(const Option& option) { return option.text != "PRI" && !option.Spells("PRIN"); }

}  // namespace rorode
