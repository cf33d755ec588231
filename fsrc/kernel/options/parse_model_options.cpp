/*
 * Turns the text of a model command into ModelOptions. The text is split into specifications, an
 * IF[...] prefix is taken out and applied to the sample, and each specification left is offered to
 * the tables of rules, where the first rule that fits handles it. Handlers write to the options
 * and to a ParserRequests, which later steps use to prepare the sample and the result variables.
 * These steps change the engine's data and sample as they go, so both are saved beforehand and put
 * back if anything throws.
 */
#include "kernel/options/parse_model_options.h"

#include <string_view>
#include <utility>

#include "common/data_area.h"
#include "common/engine.h"
#include "common/names.h"
#include "common/options/descriptive_options.h"
#include "common/options/imputation_options.h"
#include "common/options/plot_options.h"
#include "common/sample.h"
#include "common/scanning.h"
#include "common/text.h"
#include "format/format.h"
#include "kernel/options/model_preparation.h"
#include "kernel/options/model_rewrites.h"
#include "kernel/options/option_tables.h"
#include "kernel/options/prefixes.h"

namespace rorode {
namespace {

// In the order in which they are tried.
constexpr OptionRules (*kTables[])() = {
    RegressionRules, ChoiceRules,   CountRules,          LimitedRules,     FrontierRules,
    UserModelRules,  PartialsRules, DiscreteChoiceRules, DescriptiveRules, PlotRules,
    PanelRules,      VariableRules, MixtureRules,        ControlRules};

// The condition is asked last, when model and key already match. A rule that does not fit refuses
// nothing: the search goes on, which is how one key can have several rules.
bool Fits(const OptionRule& rule, const Option& option) {
  return option.IsFor(rule.models) && BeginsWithOneOf(option.text, rule.keys) &&
         (rule.condition == nullptr || rule.condition(option));
}

// DSTAT;Panel is a regression on the constant, which carries out no other statistic of DSTAT. A
// regression would take ;Plot for its residuals and let ;Quantiles pass, and show neither here.
constexpr std::string_view kPlainDstatKeysOfRegressions = "PLO QUA";

// Leaves the conditions of the rules aside, so a key counts as one of DSTAT's even where its
// condition would not hold. It serves to choose the message, not a handler.
bool PlainDstatReads(const Option& option) {
  for (const auto table : kTables) {
    for (const OptionRule& rule : table()) {
      if (rule.models.Contains(ModelCode::Dstat) && BeginsWithOneOf(option.text, rule.keys))
        return true;
    }
  }
  return false;
}

[[noreturn]] void RefuseWithPanelStatistics(const Option& option) {
  Fail(option.engine, Message::SpecificationNotRecognized,
       format::Text("('The specification ;',A3,' is not available with DSTAT;Panel.')",
                    option.text));
}

void ReadSpecification(const Option& option) {
  // An option with nothing after its = is passed over before any rule sees it. The plot texts that
  // CheckPlotTextOptions looks for have been refused by then.
  if (option.text.ends_with('=')) return;
  const bool describes_panel = option.options.descriptive->panel_statistics;
  if (describes_panel && BeginsWithOneOf(option.text, kPlainDstatKeysOfRegressions)) {
    RefuseWithPanelStatistics(option);
  }
  for (const auto table : kTables) {
    for (const OptionRule& rule : table()) {
      if (Fits(rule, option)) return rule.handle(option);
    }
  }
  // Tried after the tables have found no rule. A condition that holds changes nothing, and reading
  // goes on with the next specification.
  if (IsCondition(option)) return RequireCondition(option);
  if (describes_panel && PlainDstatReads(option)) RefuseWithPanelStatistics(option);
  Fail(option.engine, Message::SpecificationNotRecognized,
       format::Text("('The specification ;',A3,' is not recognized.',18X)", option.text));
}

// Copies the pieces into strings, because the views refer to `text`, which in ReadCommand can be a
// temporary that is gone after the statement.
std::vector<std::string> Separate(std::string_view text) {
  const std::vector<std::string_view> pieces = SplitSpecifications(text);
  return {pieces.begin(), pieces.end()};
}

// The variable that IMPUTE fills may be a new one.
void MakeFilledVariable(Engine& engine, const ModelOptions& options) {
  const std::string name = options.Find("LHS").value_or("");
  if (!TryExpandVariableList(engine, name)) GetOrCreateVariable(engine, name);
}

void ReadCommand(Engine& engine, std::string_view text, ModelOptions& options) {
  options.specifications = Separate(text);
  if (options.verb == ModelCode::Roster) return;
  CheckPlotTextOptions(engine, options);
  if (options.verb == ModelCode::Impute) {
    ReadImputeCommand(engine, options);
    const ImputeAction action = options.imputation->action;
    if (action == ImputeAction::List || action == ImputeAction::Delete) return;
    if (action == ImputeAction::Fill) MakeFilledVariable(engine, options);
  }
  // Taken after ReadImputeCommand, which may open the sample to all rows, and before the prefix
  // narrows it.
  const Sample before_condition = engine.sample();
  // Joined again because the prefix is looked for in the command as a whole; what is left is then
  // split anew.
  options.specifications = Separate(ApplySamplePrefix(engine, Join(options.specifications, ";")));
  ParserRequests requests;
  if (options.verb == ModelCode::Namelist) {
    return PrepareResultVariables(engine, options, requests, engine.sample());
  }

  RewriteModelCode(engine, options);
  // Handlers may write to `options` but must not add or remove specifications, since the loop and
  // each Option refer into that vector.
  for (const std::string& specification : options.specifications) {
    ReadSpecification({engine, options, requests, specification});
  }
  CompleteOptions(engine, options);
  // The sample as it stands before PrepareSample; the result variables are made from this one.
  const Sample current = engine.sample();
  PrepareSample(engine, options, requests, before_condition);
  PrepareResultVariables(engine, options, requests, current);
}

}  // namespace

ModelOptions ParseModelOptions(Engine& engine, ModelCode verb, std::string_view text) {
  ModelOptions options;
  options.verb = options.code = verb;
  options.settings = engine.table<DefaultSettings>().values;
  // The pens are moved out and the table is left empty, so they serve this one command.
  options.plot->pens = std::exchange(engine.table<PlotPens>(), {});

  // The copies share their columns and rows with what they were copied from.
  const DataAreaState data = engine.data();
  const Sample sample = engine.sample();
  const ExpandTable dummies = engine.table<ExpandTable>();
  try {
    ReadCommand(engine, text, options);
  } catch (...) {
    // Whichever step failed, variables made and rows dropped up to then are undone here, and the
    // caller gets the same exception.
    engine.data() = data;
    engine.sample() = sample;
    engine.table<ExpandTable>() = dummies;
    throw;
  }
  return options;
}

}  // namespace rorode
