// The options of PARTIALS, SIMULATE, DECOMPOSE and MATCH.

#include <algorithm>
#include <utility>

#include "common/engine.h"
#include "common/options/partials_options.h"
#include "common/scanning.h"
#include "estimation/fitted_model.h"
#include "kernel/options/option_tables.h"

namespace rorode {
namespace {

using enum ModelCode;
using Effects = PartialsOptions;

// A later entry is the more particular.
constexpr std::pair<std::string_view, AnalysedProbability> kProbabilities[] = {
    {"POS", AnalysedProbability::Posterior},
    {"POST23", AnalysedProbability::PosteriorOfMiddle},
    {"INF", AnalysedProbability::Inflation},
    {"MIS", AnalysedProbability::Misreporting},
    {"JOI", AnalysedProbability::Joint},
    {"PYN", AnalysedProbability::OutcomeAndTruthful},
    {"PYNM", AnalysedProbability::OutcomeAndMisreport},
    {"PYG", AnalysedProbability::GivenTruthful},
    {"PYGM", AnalysedProbability::GivenMisreport},
};

// True if the last fitted model is of one of the `kinds`, and false if no model has been fitted.
// As a template it can stand in the table as a condition, as it does for ;Prob and its relatives.
template <PredictionKind... kinds>
bool Follows(const Option& option) {
  const std::optional<FittedModel>& last = option.engine.table<FittedModelSetup>().model;
  return last && ((last->record.kind == kinds) || ...);
}

// ;Prob(y=1) after a model of one binary outcome; ;Prob(y1=1,y2=0) and ;Prob(y1=1|y2=0) too after
// a bivariate probit.
void ReadJointOutcome(const Option& option) {
  using enum PredictionKind;
  // After a binary model or a bivariate one the text is kept as written; its form is not checked
  // against the model here. After any other model, or none, the option is refused.
  const bool binary =
      Follows<Probit, HeteroscedasticProbit, ComplementaryLogLog, Gompertz, RandomEffectsProbit,
              Logit, HeteroscedasticLogit, Burr, Arctangent>(option);
  if (!binary && !Follows<BivariateProbit, RecursiveBivariateProbit,
                          RandomParametersBivariateProbit, BivariateOrderedProbit>(option)) {
    option.Refuse({Message::PartialsSetupRefused, "Bivariate probit must precede this command."});
  }
  option.options.partials->joint_outcome = option.argument();
}

// ;Outcome=* needs both the PARTIALS command and a last model with several outcomes. ReadOutcome
// treats the star as a number to be read when this is false.
bool FollowsModelOfOutcomes(const Option& option) {
  using enum PredictionKind;
  return option.IsFor({Partials}) &&
         Follows<MultinomialLogit, OrderedProbit, OrderedLogit, OrderedComplementaryLogLog,
                 OrderedGompertz, OrderedArctangent, OrderedProbitWithSelection>(option);
}

// Runs through the whole list without stopping, so the last match wins: PYNM matches PYN first and
// then its own entry. Stopping at the first match would make it OutcomeAndTruthful. A key without
// an entry, such as PRO, leaves the probability as it was.
void ReadProbability(const Option& option) {
  for (const auto& [letters, probability] : kProbabilities) {
    if (option.Spells(letters)) option.options.partials->probability = probability;
  }
}

void ReadCategories(const Option& option) {
  option.options.partials->categories = ReadListFromCommand(option.engine, option.value());
}

// Leaves either every_outcome set and the list empty, or a list of at most two outcomes.
// ;Outcome=1,2 gives {1, 2}, while 1,2,3 is refused at the third number.
void ReadOutcome(const Option& option) {
  constexpr Refusal kBadOutcome{Message::PartialsSetupRefused,
                                ";Outcome=value in PARTIALS. Value is unreadable or < 0"};
  Effects& partials = *option.options.partials;
  partials.every_outcome = option.value() == "*" && FollowsModelOfOutcomes(option);
  // Cleared first, so that a second ;Outcome replaces the first and does not count towards the
  // limit of two.
  partials.outcome.clear();
  if (partials.every_outcome) return;
  for (const double value : option.Numbers(kBadOutcome)) {
    // A number that cannot be made an integer becomes -1 and is refused with the negative ones.
    // Zero is a valid outcome.
    const int outcome = RoundToInteger(value).value_or(-1);
    if (outcome < 0 || partials.outcome.size() == 2) option.Refuse(kBadOutcome);
    partials.outcome.push_back(outcome);
  }
}

// The summary is asked for with or without a value; a value names the table to be kept as well.
void ReadSummary(const Option& option) {
  option.options.output.summary = true;
  if (option.has_value()) option.options.partials->summary_table = option.argument();
}

// The list must have exactly three terms, and the constant may not be one of them. It is checked
// in full before it is stored, so a refused list leaves the options untouched.
void ReadDifferenceInDifferences(const Option& option) {
  constexpr Refusal kBadList{Message::SpecificationRefused,
                             ";DiD = setup requires 3 dummy variables,post_t,post_c,pre_t"};
  TermList list = option.List(kBadList);
  if (list.size() != 3 || std::ranges::any_of(list, &Term::is_one)) option.Refuse(kBadList);
  option.options.partials->difference_in_differences = std::move(list);
}

// The rule's key ATE also matches ATET, so the longer spelling is told apart here.
void ReadTreatmentEffect(const Option& option) {
  option.options.partials->treatment_effect =
      option.Spells("ATET") ? TreatmentEffect::OnTheTreated : TreatmentEffect::Average;
}

// C alone means a contour plot, so it is compared whole before the test for a first letter: CI
// then gives WithIntervals. Anything else, and no argument at all, gives a plain plot.
void ReadPlot(const Option& option) {
  const std::string_view kind = option.argument();
  option.options.partials->plot = kind == "C"             ? EffectsPlot::Contour
                                  : kind.starts_with('C') ? EffectsPlot::WithIntervals
                                                          : EffectsPlot::Plain;
}

// Both ends are excluded: 0 and 1 are refused, 0.5 is kept.
void ReadTheta(const Option& option) {
  constexpr Refusal kBadTheta{Message::OptionValueRefused,
                              "DECOMPOSE;Theta=value$ Value is not between 0 and 1."};
  const double theta = option.Number(kBadTheta);
  if (theta <= 0 || theta >= 1) option.Refuse(kBadTheta);
  option.options.partials->theta = theta;
}

void ReadRange(const Option& option) {
  option.options.partials->range = option.Number(Message::BadLimits);
}

// Read at the moment a rule is tried, so `simulate` must be set before the specifications that
// depend on it are reached.
bool Simulates(const Option& option) { return option.options.partials->simulate; }

// PROB( has to stand above PRO, because ;Prob(y=1) begins with both keys and the first fitting
// rule wins. Where Simulates is false, ;SCE, ;KER, ;QUA and ;DID of PARTIALS are not refused here
// but go on to the later rules and tables. MATCH has its own ;KER without that condition, and its
// ;LOG and ;NOR are stored with the heterogeneity options.
constexpr OptionRule kRules[] = {
    {"EFF", kPartialsCommands, KeepText<&Effects::scenario>},
    {"SCE", kPartialsCommands, KeepText<&Effects::scenario>, Simulates},
    {"SET", kPartialsCommands, KeepText<&Effects::fixed_values>},
    {"FUN", kPartialsCommands, KeepText<&Effects::function>},
    {"MOD", kPartialsCommands, KeepText<&Effects::model>},
    {"CAT", kPartialsCommands, ReadCategories},
    {"PROB(", kPartialsCommands, ReadJointOutcome},
    {"PRO POS INF MIS JOI PYN PYG", kPartialsCommands, ReadProbability,
     Follows<PredictionKind::MisreportedHealth>},
    {"OUT", kPartialsCommands, ReadOutcome},
    {"ADJ", kPartialsCommands, Switch<&Effects::adjusted>},
    {"DET", kPartialsCommands, Switch<&Effects::detailed>},
    {"SUM", {Partials}, ReadSummary},
    {"KER", {Partials}, Switch<&Effects::kernel>, Simulates},
    {"QUA", {Partials}, Switch<&Effects::quantiles>, Simulates},
    {"DID", {Partials}, ReadDifferenceInDifferences, Simulates},
    {"ATE", {Partials}, ReadTreatmentEffect},
    {"PLO", kPartialsCommands, ReadPlot},
    {"CRO", {Partials}, Switch<&Effects::cross_effects>},
    {"TRA MDE", {Partials}, Switch<&Effects::transitions>},
    {"THE", {Decompose}, ReadTheta},
    {"DEC", {Decompose}, Accept},

    {"KER", {Match}, Switch<&Effects::kernel>},
    {"RAN", {Match}, ReadRange},
    {"LOG", {Match}, Switch<&HeterogeneityOptions::logit>},
    {"NOR", {Match}, Switch<&HeterogeneityOptions::normal>},
};

}  // namespace

OptionRules PartialsRules() { return kRules; }

}  // namespace rorode
