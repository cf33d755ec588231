/*
 * Stores the results of a fitted choice model as variables of the engine and picks labels for kept
 * parameters. KeepRowResults finds an output by name in the predictions, evaluates it at b and
 * writes it to the rows that the predictions list. ClearKeptVariable runs before each such write,
 * so rows without a prediction don't hold values of an earlier model.
 */
#include "tarnex/choice_results.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "common/data_area.h"
#include "common/engine.h"
#include "common/model_options.h"
#include "common/names.h"
#include "common/options/discrete_choice_options.h"
#include "common/sample.h"
#include "estimation/gather_sample.h"
#include "tarnex/choice_sample.h"

namespace rorode {

// At most six characters follow the prefix, so a taken label such as INCOMES becomes B_INCOME,
// eight characters long.
std::string KeptLabel(Engine& engine, const std::string& label) {
  if (!LookupVariable(engine, label)) return label;
  return "B_" + label.substr(0, std::min<size_t>(label.size(), 6));
}

void ClearKeptVariable(Engine& engine, const ChoiceSample& sample, VariableId variable) {
  EstimationSample rows;
  for (size_t p = 0; p < engine.sample().size(); ++p) rows.rows.push_back(engine.sample()[p]);
  StoreSeries(engine, rows, variable, Vector(rows.rows.size(), 0.0));
  // The missing code goes in after the zeros, so it wins on a skipped row that is also in the
  // current sample.
  rows.rows.clear();
  for (const SkippedSituation& skipped : sample.skipped) {
    rows.rows.insert(rows.rows.end(), skipped.rows.begin(), skipped.rows.end());
  }
  if (rows.rows.empty()) return;
  StoreSeries(engine, rows, variable, Vector(rows.rows.size(), engine.data().missing().code));
}

void KeepRowResults(Engine& engine, const ModelOptions& options, const ChoiceSample& sample,
                    const SituationPredictions& predictions, VectorView b, bool full) {
  // The values must follow the order of predictions.rows, one for each.
  const auto keep = [&](const OptionText& name, const Vector& values) {
    if (!name || name->empty()) return;
    const VariableId variable = GetOrCreateVariable(engine, *name);
    ClearKeptVariable(engine, sample, variable);
    EstimationSample rows;
    rows.rows.assign(predictions.rows.begin(), predictions.rows.end());
    StoreSeries(engine, rows, variable, values);
  };
  const auto values_of = [&](std::string_view output) {
    const SituationOutput* found = predictions.Find(output);
    return found ? std::optional(found->values(b)) : std::nullopt;
  };
  const size_t n = predictions.rows.size();
  const PredictionOptions& asked = options.predictions;
  const DiscreteChoiceOptions& choice = *options.discrete_choice;
  const auto keep_output = [&](const OptionText& name, std::string_view output, double otherwise) {
    if (!name || name->empty()) return;
    // An output that the model lacks still fills its variable, with the given constant.
    keep(name, values_of(output).value_or(Vector(n, otherwise)));
  };
  keep_output(asked.probabilities, "P(j)", 0);
  if (asked.conditional_probabilities && !asked.conditional_probabilities->empty()) {
    const bool branches = predictions.Find("P(j|branch)") != nullptr;
    // There is no constant to fall back on here: the predictions must hold the output chosen.
    keep(asked.conditional_probabilities, *values_of(branches ? "P(j|branch)"
                                                     : full   ? "P(j)"
                                                              : "Choice"));
  }
  keep_output(choice.limb_values, "IV(limb)", 1);
  keep_output(choice.trunk_values, "IV(trunk)", 1);
  keep_output(asked.utility, "U(j)", 0);
  // The heteroscedastic, probit and generalised nested probabilities have no sum of exponentials
  // whose logarithm would be an inclusive value: they keep 0.
  keep_output(asked.residuals, "IV(branch)", 0);
}

}  // namespace rorode
