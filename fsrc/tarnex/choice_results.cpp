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

namespace rorode {

std::string KeptLabel(Engine& engine, const std::string& label) {
  if (!LookupVariable(engine, label)) return label;
  return "B_" + label.substr(0, std::min<size_t>(label.size(), 6));
}

namespace {

// Of each situation, on each of its rows: the number of the alternative of largest probability,
// the first of those that tie.
Vector PredictedAlternatives(const ChoiceLayout& layout, const Vector& probabilities) {
  Vector predicted(probabilities.size());
  for (size_t s = 0; s < layout.situation_count(); ++s) {
    const Block rows = layout.situations[s];
    size_t best = rows.begin;
    for (size_t r = rows.begin; r < rows.end; ++r) {
      if (probabilities[r] > probabilities[best]) best = r;
    }
    const auto number = static_cast<double>(layout.alternative[best] + 1);
    for (size_t r = rows.begin; r < rows.end; ++r) predicted[r] = number;
  }
  return predicted;
}

}  // namespace

void KeepRowResults(Engine& engine, const ModelOptions& options, const ChoiceSample& sample,
                    const SituationLikelihood& likelihood, VectorView b, const FullModelFit* full) {
  const auto keep = [&](const OptionText& name, const Vector& values) {
    if (!name || name->empty()) return;
    const VariableId variable = GetOrCreateVariable(engine, *name);
    EstimationSample rows;
    for (size_t p = 0; p < engine.sample().size(); ++p) rows.rows.push_back(engine.sample()[p]);
    StoreSeries(engine, rows, variable, Vector(rows.rows.size(), 0.0));
    rows.rows = sample.rows;
    StoreSeries(engine, rows, variable, values);
  };
  const ChoiceLayout& layout = sample.data.layout;
  const PredictionOptions& predictions = options.predictions;
  const DiscreteChoiceOptions& choice = *options.discrete_choice;
  const std::optional<BranchValuesOfRows> branches =
      full && (predictions.conditional_probabilities || predictions.residuals ||
               choice.limb_values || choice.trunk_values)
          ? full->BranchValues(b)
          : std::nullopt;
  if (predictions.probabilities || predictions.conditional_probabilities) {
    const Vector probabilities = likelihood.RowProbabilities(b);
    keep(predictions.probabilities, probabilities);
    if (branches) {
      keep(predictions.conditional_probabilities, branches->conditional);
    } else if (full) {
      keep(predictions.conditional_probabilities, probabilities);
    } else {
      keep(predictions.conditional_probabilities, PredictedAlternatives(layout, probabilities));
    }
  }
  if (branches) {
    keep(choice.limb_values, branches->limb);
    keep(choice.trunk_values, branches->trunk);
  } else {
    keep(choice.limb_values, Vector(layout.row_count(), 1.0));
    keep(choice.trunk_values, Vector(layout.row_count(), 1.0));
  }
  const bool utilities = predictions.utility.has_value();
  const bool inclusive = predictions.residuals.has_value();
  if (!utilities && !inclusive) return;
  const Vector v = likelihood.RowUtilities(b);
  if (utilities) keep(predictions.utility, v);
  if (inclusive && branches) {
    keep(predictions.residuals, branches->inclusive);
  } else if (inclusive && ErrorFormOf(options) != ErrorForm::Logit) {
    // The heteroscedastic and probit probabilities have no sum of exponentials whose logarithm
    // would be an inclusive value: they keep 0.
    keep(predictions.residuals, Vector(v.size(), 0.0));
  } else if (inclusive) {
    // ;IVB=name: the inclusive value of the one branch, ln sum exp(V), on each row of a situation.
    Vector values(v.size());
    for (size_t s = 0; s < layout.situation_count(); ++s) {
      const Block rows = layout.situations[s];
      const double largest = *std::max_element(v.begin() + static_cast<ptrdiff_t>(rows.begin),
                                               v.begin() + static_cast<ptrdiff_t>(rows.end));
      double sum = 0;
      for (size_t r = rows.begin; r < rows.end; ++r) sum += std::exp(v[r] - largest);
      for (size_t r = rows.begin; r < rows.end; ++r) values[r] = largest + std::log(sum);
    }
    keep(predictions.residuals, values);
  }
}

}  // namespace rorode
