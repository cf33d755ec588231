// The options that describe the groups of a panel and the design of a survey, and those of
// simulation and quadrature.

#include "common/engine.h"
#include "common/names.h"
#include "common/options/descriptive_options.h"
#include "common/options/mixture_options.h"
#include "common/options/regression_options.h"
#include "common/output.h"
#include "common/scanning.h"
#include "kernel/options/option_tables.h"
#include "numerics/quadrature.h"

namespace rorode {
namespace {

using enum ModelCode;

// MarketShareLogit joins the discrete choice models because its ;PDS must also be at least 1.
// ReadCount uses the same set to choose the wording of its refusal.
constexpr ModelSet kChoiceAndShareModels = kDiscreteChoiceModels | ModelSet{MarketShareLogit};
// For these, ;PDS, ;STRA and ;FPC do not describe a survey. Sure and Minimize have rules of their
// own for the three keys, and for the rest the keys set the points of simulation. ReadCount lets
// the counts of these commands be zero, except for ;INT and ;NCL.
constexpr ModelSet kFunctionModels{
    Sure, Minimize, FunctionPlot, Wald, ScatterMatrixPlot, FunctionIntegral, NonlinearSure, Gmm};
// The models whose ;PDS goes to ReadGroupSizes, where it may be a variable or a size. A command
// that is in none of the sets named by the PDS rules below has its ;PDS read as a number of lags.
constexpr ModelSet kPanelModels = kLinearModels | ModelSet{Tobit,
                                                           Truncation,
                                                           Probit,
                                                           Logit,
                                                           BivariateProbit,
                                                           TetrachoricCorrelation,
                                                           Ordered,
                                                           Selection,
                                                           Grouped,
                                                           Frontier,
                                                           Survival,
                                                           Poisson,
                                                           MultivariateProbit,
                                                           Loglinear,
                                                           Tables,
                                                           Mimic,
                                                           Fractional,
                                                           FixedEffectsMultinomialLogit};

constexpr Refusal kUnknownGroupSizes{Message::PanelPeriodsUnidentified,
                                     "Cannot identify specification given for ;PDS=...."};
constexpr Refusal kUnknownDesign{Message::SurveyDesignFault,
                                 "Cannot id. spec given for cluster,strata or fpc weights."};
constexpr Refusal kChoiceCountNotPositive{
    Message::OptionValueRefused, ";Pts, ;Draws or ;pds must specify a value greater than zero."};
constexpr Refusal kCountNotPositive{Message::OptionValueRefused,
                                    ";PTS or ;INT must specify a value greater than zero."};

// Tries the value as the name of a variable and then as a number, so the result holds a variable
// or a size but not both. A number below `least` is refused with `too_small`. `least` must not be
// negative, since the cast to size_t would turn -1 into a huge size.
Grouping ReadGrouping(const Option& option, const Refusal& unknown, int least,
                      const Refusal& too_small) {
  if (const auto variable = LookupVariable(option.engine, option.value())) {
    return {.variable = variable};
  }
  const int size = option.Integer(unknown);
  if (size < least) option.Refuse(too_small);
  return {.size = static_cast<size_t>(size)};
}

// Of MINIMIZE and NLSQ, a number is a count of periods or lags, whole and not negative.
void ReadFunctionGroupSizes(const Option& option) {
  if (const auto variable = LookupVariable(option.engine, option.value())) {
    option.options.panel.periods = {.variable = variable};
    return;
  }
  option.options.panel.periods = {.size = option.WholeAtLeast(0, Message::BadNumberInOption)};
}

// Takes a number alone; unlike ReadFunctionGroupSizes, it does not look the value up as a
// variable. Zero is accepted.
void ReadFixedGroupSize(const Option& option) {
  option.options.panel.periods = {.size = option.AtLeast(0, Message::BadNumberInOption)};
}

// The fallback for ;PDS. Its rule admits every model, so it has to stay below the other PDS rules,
// or it would take the key from them.
void ReadLags(const Option& option) {
  option.options.descriptive->lags = option.AtLeast(0, Message::BadNumberInOption);
}

// Kept apart from what ReadLags stores: ;LAG goes to the regression options, ;PDS as lags to the
// descriptive ones.
void ReadPanelLags(const Option& option) {
  option.options.regression->panel_lags = option.AtLeast(
      0, {Message::LagsUnreadable, ";LAGS=value for LSDV estimator. Could not read value."});
}

// Reached when ;CLU has a value; without one, the next rule of the table sets a switch instead.
// ;CLUSTER=0 is refused, because the least size passed here is 1.
void ReadCluster(const Option& option) {
  ModelOptions& options = option.options;
  options.covariance.cluster = ReadGrouping(
      option, kUnknownDesign, 1,
      {Message::SurveyDesignFault, "Fixed cluster size (CLUSTER=#) must be positive!"});
}

// The choice and function models do not get here with ;STRA, since earlier rules of the table take
// that key for them. The same holds for ;FPC and ReadPopulation.
void ReadStrata(const Option& option) {
  option.options.covariance.strata = ReadGrouping(
      option, kUnknownDesign, 1,
      {Message::SurveyDesignFault, "Fixed stratum size (STRATUM=#) must be positive!"});
}

void ReadPopulation(const Option& option) {
  option.options.covariance.population = ReadGrouping(
      option, kUnknownDesign, 1,
      {Message::SurveyDesignFault, "Fixed number of clusters in strata (FPC) must be > 0!"});
}

// Shared by the points, draws, classes and intervals. With a function model such as MINIMIZE,
// ;PTS=0 passes; with PROBIT it is refused, as the least is then 1. ;INT and ;NCL need at least 1
// on any command.
size_t ReadCount(const Option& option) {
  if (option.IsFor(kFunctionModels) && !option.Spells("INT") && !option.Spells("NCL")) {
    return option.WholeAtLeast(0, Message::BadNumberInOption);
  }
  const int count = option.Integer(Message::BadNumberInOption);
  // The test comes before the cast below, so a negative count cannot wrap round to a huge size_t.
  if (count < 1) {
    option.Refuse(option.IsFor(kChoiceAndShareModels) ? kChoiceCountNotPositive
                                                      : kCountNotPositive);
  }
  return static_cast<size_t>(count);
}

// Also serves ;PDS, ;STRA and ;FPC for the function models that have no earlier rule for these
// keys.
void ReadPoints(const Option& option) { option.options.simulation.points = ReadCount(option); }
void ReadDraws(const Option& option) { option.options.simulation.draws = ReadCount(option); }
void ReadClasses(const Option& option) { option.options.mixture->classes = ReadCount(option); }
void ReadIntervals(const Option& option) {
  option.options.descriptive->intervals = ReadCount(option);
}

void ReadReplications(const Option& option) {
  option.options.simulation.bootstrap_replications = option.Integer(
      {Message::BootstrapCountUnreadable, ";NBT=value (bootstraps). Could not read value given."});
}

// A request for one point is valid, but there is no such rule and nothing changes.
void ReadQuadraturePoints(const Option& option) {
  const bool hermite = option.Spells("HPT");
  const size_t most = hermite ? kMaxHermitePoints : kMaxLaguerrePoints;
  // A value that cannot be resolved becomes 0 and so gets the same warning as one out of range.
  // Neither stops the command.
  const int asked = ResolveInteger(option.engine, option.value()).value_or(0);
  if (asked < 1 || static_cast<size_t>(asked) > most) {
    ReportWarning(option.engine, Message::QuadratureNodesRefused,
                  "Invalid value given for quadrature nodes. Ignored.");
    return;
  }
  // These settings were filled from the defaults by ParseModelOptions, so a change here holds for
  // this command and leaves the defaults alone.
  EstimationSettings& settings = option.options.settings;
  size_t& points = hermite ? settings.hermite_points : settings.laguerre_points;
  if (asked > 1) points = static_cast<size_t>(asked);
  // Reports the size of the rule that the setting leads to, not the number asked for. After a
  // request for 1, that is the rule of the setting already in force.
  option.engine.out().trace().Line("('Points for ',A8,' quadrature reset to',I3)",
                                   hermite ? "Hermite" : "Laguerre",
                                   hermite ? HermiteRuleSize(points) : LaguerreRuleSize(points));
}

// The first rule that fits wins, so the order of rules with a common key matters: the narrower
// sets of models stand above kEveryModel, and ;CLU with a value above ;CLU without one. A rule
// whose condition fails is passed over, so ;FIX=value of Logit goes on to later rules and tables.
// For HC1 to HC3 the third character is the variant itself: '3' - '0' gives 3.
constexpr OptionRule kRules[] = {
    {"PAN", kEveryModel, Switch<&PanelOptions::requested>},
    {"PDS STRA FPC", kChoiceAndShareModels, ReadGroupSizes},
    {"PDS STRA FPC", {Sure}, ReadFixedGroupSize},
    {"PDS STRA FPC", {Minimize}, ReadFunctionGroupSizes},
    {"PDS STRA FPC", kFunctionModels, ReadPoints},
    {"PDS", kPanelModels, ReadGroupSizes},
    {"PDS", {Tscs}, ReadFixedGroupSize},
    {"PDS", kEveryModel, ReadLags},
    {"GRO", {Minimize}, ReadFixedGroupSize},
    {"LAG", kEveryModel, ReadPanelLags},
    {"NEW", kEveryModel, [](const Option& option) { option.requests.check_groups = false; }},
    {"FEM", kEveryModel, Switch<&PanelOptions::true_fixed_effects>},
    {"FIX",
     {Tobit, Truncation, Probit, BivariateProbit, Ordered, Selection, Grouped, Frontier, Loglinear},
     Switch<&PanelOptions::true_fixed_effects>},
    {"FIX", {Logit, Poisson}, Switch<&PanelOptions::fixed_effects>, HasNoValue},
    {"RAN", kEveryModel, Switch<&PanelOptions::random_effects>},

    {"CLU", kEveryModel, ReadCluster, HasValue},
    {"CLU", kEveryModel, Switch<&CovarianceOptions::cluster_switch>},
    {"STRA", kEveryModel, ReadStrata},
    {"FPC", kEveryModel, ReadPopulation},
    {"ROB", kEveryModel, Switch<&CovarianceOptions::robust>},
    {"HC1 HC2 HC3", kLinearModels | ModelSet{Poisson},
     [](const Option& option) { option.options.covariance.hc_variant = option.text[2] - '0'; }},
    {"HUB", kEveryModel, Switch<&CovarianceOptions::huber>},

    {"PTS", kEveryModel, ReadPoints},
    {"DRA", kEveryModel, ReadDraws},
    {"NCL", kEveryModel, ReadClasses},
    {"INT", kEveryModel, ReadIntervals},
    {"NBT", kEveryModel, ReadReplications},
    {"HAL", kEveryModel, Choose<&SimulationOptions::draw_type, DrawType::Halton>},
    {"SHU", kEveryModel, Choose<&SimulationOptions::draw_type, DrawType::Shuffled>},
    {"MLH", kEveryModel, Choose<&SimulationOptions::draw_type, DrawType::LatinHypercube>},
    {"HPT LPT", kEveryModel, ReadQuadraturePoints},
};

}  // namespace

OptionRules PanelRules() { return kRules; }

// For the choice and share models the least size is 1, and for others 0, so ;PDS=0 is refused with
// the former and accepted with Probit. Below zero, the others give the same message as for a value
// that cannot be read.
void ReadGroupSizes(const Option& option) {
  option.options.panel.periods =
      option.IsFor(kChoiceAndShareModels)
          ? ReadGrouping(option, kUnknownGroupSizes, 1, kChoiceCountNotPositive)
          : ReadGrouping(option, kUnknownGroupSizes, 0, kUnknownGroupSizes);
}

}  // namespace rorode
