/*
 * Works on a choice model once it is fitted. SituationPredictor computes probabilities at given
 * parameters and wraps changed data or a changed model in a new likelihood, which takes over the
 * units and the form of the fitted one. RunChoiceModelPostEstimation is the entry for a command:
 * it runs the scenarios, then the listing, then the effects, and the listing gets its
 * probabilities from the predictor. Likelihoods made here refer to data and models held elsewhere,
 * so those are kept in shared holders beside them.
 */
#include "tarnex/choice_post_estimation.h"

#include <algorithm>
#include <string>
#include <utility>

#include "common/engine.h"
#include "common/model_options.h"
#include "common/options/discrete_choice_options.h"
#include "common/output.h"
#include "common/run_control.h"
#include "common/scalar_table.h"
#include "likelihoods/situations/extreme_value_situations.h"
#include "likelihoods/situations/generalized_nested_logit.h"
#include "likelihoods/situations/nested_logit.h"
#include "tarnex/choice_post_steps.h"
#include "tarnex/choice_predictions.h"

namespace rorode {

// Rows are compared by their alternatives alone. Data with the same alternatives row by row but
// other attribute values therefore go through the fitted model itself.
Vector SituationPredictor::RowProbabilities(const ChoiceData& data, VectorView b) const {
  // Data of fewer rows than the fit's take the model on their rows.
  std::unique_ptr<SituationModel> among;
  if (data.layout.alternative != likelihood_.data().layout.alternative) {
    among = likelihood_.model().OnData(data);
  }
  return RowProbabilitiesOf(among ? *among : likelihood_.model(), data, b);
}

// Builds a passing likelihood on the data to get the utility of each row, then lets the model fill
// the part of the result that belongs to each situation. The parameters in b start with one
// coefficient per attribute column, so b must be at least that long.
Vector SituationPredictor::RowProbabilitiesOf(const SituationModel& model, const ChoiceData& data,
                                              VectorView b) const {
  const SituationLikelihood changed(data, model, likelihood_.units(), likelihood_.form());
  const Vector utilities = changed.RowUtilities(b);
  const ChoiceLayout& layout = data.layout;
  Vector probabilities(layout.row_count());
  for (size_t s = 0; s < layout.situation_count(); ++s) {
    const Block rows = layout.situations[s];
    if (rows.size() == 0) continue;
    // The model gets only what follows the attribute coefficients: with 4 attribute columns and 6
    // values in b, it receives the last 2. The range from s to s + 1 covers this one situation.
    const SituationPoint point{.situation = s,
                               .rows = rows,
                               .situations = {s, s + 1},
                               .utility = VectorView(utilities).subspan(rows.begin, rows.size()),
                               .parameters = b.subspan(data.attributes.columns())};
    model.Probabilities(point, std::span(probabilities).subspan(rows.begin, rows.size()));
  }
  return probabilities;
}

// Returns a predictor on the same data whose model takes other values for its situations, or null
// when the shapes do not match or the model is of a kind not handled here. The values are changed
// in copies, so the fitted model stays as it was.
std::shared_ptr<const ChoicePredictor> SituationPredictor::WithSituationValues(
    const SituationValues& values) const {
  const SituationModel& model = likelihood_.model();
  const ChoiceData& data = likelihood_.data();
  auto owned = std::make_shared<Owned>();
  if (const auto* tree = dynamic_cast<const NestedLogitSituations*>(&model)) {
    NestedLogitData changed = tree->tree();
    if (nest_columns_.size() != changed.attributes.size() ||
        values.nests.rows() != changed.values.rows()) {
      return nullptr;
    }
    for (size_t s = 0; s < changed.values.rows(); ++s) {
      for (size_t c = 0; c < nest_columns_.size(); ++c) {
        // nest_columns_ names, for each attribute of the tree, the column to read: with {2, 0},
        // attribute 0 takes column 2 and attribute 1 takes column 0.
        changed.values(s, c) = values.nests(s, nest_columns_[c]);
      }
    }
    owned->model = std::make_unique<NestedLogitSituations>(data, std::move(changed));
  } else if (const auto* hev = dynamic_cast<const ExtremeValueSituations*>(&model)) {
    const Matrix& kept = hev->scale_covariates();
    // Rows must match exactly, but extra columns are accepted and ignored: a model with 3
    // covariates given 5 columns reads the first 3.
    if (values.covariates.rows() != kept.rows() || values.covariates.columns() < kept.columns()) {
      return nullptr;
    }
    Matrix covariates(kept.rows(), kept.columns());
    for (size_t s = 0; s < kept.rows(); ++s) {
      for (size_t c = 0; c < kept.columns(); ++c) covariates(s, c) = values.covariates(s, c);
    }
    owned->model = std::make_unique<ExtremeValueSituations>(data, hev->rule(),
                                                            hev->largest_utility(), covariates);
  } else if (const auto* gnl = dynamic_cast<const GeneralizedNestedLogitSituations*>(&model)) {
    GeneralizedNestedLogitData nests = gnl->nests();
    // Without a characteristic the nests are rebuilt unchanged and the given values are not looked
    // at.
    if (nests.characteristic) {
      if (values.covariates.columns() < 1 ||
          values.covariates.rows() != nests.characteristic_values.size()) {
        return nullptr;
      }
      for (size_t s = 0; s < values.covariates.rows(); ++s) {
        nests.characteristic_values[s] = values.covariates(s, 0);
      }
    }
    owned->model = std::make_unique<GeneralizedNestedLogitSituations>(data, std::move(nests));
  } else {
    return nullptr;
  }
  // The model has to be in place first, as the likelihood is built on it. Both live in the same
  // Owned, which the new predictor takes over.
  owned->likelihood = std::make_unique<SituationLikelihood>(
      data, *owned->model, likelihood_.units(), likelihood_.form());
  return std::shared_ptr<const ChoicePredictor>(
      new SituationPredictor(std::move(owned), nest_columns_));
}

std::optional<SituationPredictions> SituationPredictor::PredictionsAt(
    std::shared_ptr<const ChoiceData> data, const std::vector<size_t>& rows) const {
  // The likelihood of the changed data lives as long as its predictions, and so does a model that
  // the predictor keeps.
  struct Changed {
    // Members are destroyed in reverse order, so the likelihood goes before the data and the model
    // that it was built on.
    std::shared_ptr<const ChoiceData> data;
    std::shared_ptr<const Owned> owned;
    SituationLikelihood likelihood;
  };
  auto changed = std::make_shared<const Changed>(Changed{
      data, owned_,
      SituationLikelihood(*data, likelihood_.model(), likelihood_.units(), likelihood_.form())});
  // The reference is taken before the call because the order in which arguments are evaluated is
  // not fixed, and changed is moved from there. The object itself stays where it is.
  const SituationLikelihood& of = changed->likelihood;
  return PredictSituations(std::move(changed), of, rows);
}

// The order of the tests decides where several hold. A heteroscedastic model with scale
// covariates, for example, is reported as ScaleCovariates and not as ExtremeValue.
PredictedModelKind KindOfModel(const ChoiceModel& model) {
  if (model.generalized) return PredictedModelKind::GeneralizedNested;
  if (model.form == ErrorForm::Probit) return PredictedModelKind::Probit;
  // The covariates of the scales of the heteroscedastic model, or of a tree's branches.
  if (!model.scale_covariates.empty() ||
      std::ranges::any_of(model.utilities.nest_terms, &NestUtilityTerm::of_scale)) {
    return PredictedModelKind::ScaleCovariates;
  }
  if (model.form == ErrorForm::ExtremeValue) return PredictedModelKind::ExtremeValue;
  if (model.tree.branch_count() > 1) return PredictedModelKind::Nested;
  return PredictedModelKind::OneLevel;
}

namespace {

// The numbers of the situations used, from 1 among all that the sample held.
std::vector<size_t> SituationNumbers(const ChoiceSample& sample) {
  // Walks the numbers and the skipped list together, which needs the list in ascending order. With
  // 4 situations used and 2 and 3 skipped, the result is 1, 4, 5, 6.
  std::vector<size_t> numbers;
  size_t skipped = 0;
  for (size_t number = 1; numbers.size() < sample.used(); ++number) {
    if (skipped < sample.skipped.size() && sample.skipped[skipped].number == number) {
      ++skipped;
      continue;
    }
    numbers.push_back(number);
  }
  return numbers;
}

// ;List: the fitted probabilities of each situation, * marking the alternative chosen and + the
// one predicted, and, of individual choices, the share predicted correctly as PCTRIGHT.
void ListFittedProbabilities(Engine& engine, const PredictedChoiceModel& fitted) {
  constexpr size_t kPerLine = 7;
  const ChoiceData& data = fitted.sample.data;
  const ChoiceLayout& layout = data.layout;
  const std::vector<std::string>& labels = fitted.model.choices.labels;
  const size_t alternatives = labels.size();
  const Vector probabilities = fitted.predictor.RowProbabilities(data, fitted.estimates);
  const std::span<const double> amounts = AmountsOf(data.responses);
  const bool individual = IsIndividualChoice(data.responses);
  // The listing goes out in blocks of this many lines, each under the heading, on a new page of
  // the output file when the present one has more than kFullPage lines.
  constexpr size_t kBlockLines = 23;
  constexpr size_t kFullPage = 40;
  Output& out = engine.out();
  std::vector<std::string> heading{"PREDICTED PROBABILITIES (* marks actual, + marks prediction.)"};
  for (size_t first = 0; first < alternatives; first += kPerLine) {
    std::string line = format::Text("(A5,2X)", first == 0 ? "Indiv" : "-----");
    for (size_t j = first; j < std::min(alternatives, first + kPerLine); ++j) {
      line += format::Text("(2X,A8)", labels[j]);
    }
    heading.push_back(std::move(line));
  }
  std::vector<std::string> block;
  bool first_block = true;
  const auto flush = [&] {
    if (first_block) {
      out.WriteResultsPageHeader();
    } else {
      out.BreakPageAfter(kFullPage);
    }
    first_block = false;
    for (const std::string& line : heading) out.WriteOutputLine(line);
    for (const std::string& line : block) out.WriteOutputLine(line);
    block.clear();
  };
  const std::vector<size_t> numbers = SituationNumbers(fitted.sample);
  size_t situations = 0;
  size_t correct = 0;
  std::vector<double> row(alternatives);
  for (size_t s = 0; s < layout.situation_count(); ++s) {
    const Block rows = layout.situations[s];
    // Alternatives that the situation does not offer keep zero and are listed with probability 0.
    std::ranges::fill(row, 0.0);
    std::optional<size_t> chosen;
    std::optional<size_t> predicted;
    // Starting below zero lets an amount or probability of 0 be taken. The comparisons are strict,
    // so a tie keeps the earlier row: 0.4, 0.4, 0.2 predicts the first.
    double most_chosen = -1;
    double most_probable = -1;
    for (size_t r = rows.begin; r < rows.end; ++r) {
      const size_t j = layout.alternative[r];
      row[j] = probabilities[r];
      if (!amounts.empty() && amounts[r] > most_chosen) {
        most_chosen = amounts[r];
        chosen = j;
      }
      if (probabilities[r] > most_probable) {
        most_probable = probabilities[r];
        predicted = j;
      }
    }
    if (individual) {
      ++situations;
      if (predicted && chosen && *predicted == *chosen) ++correct;
    }
    for (size_t first = 0; first < alternatives; first += kPerLine) {
      // Only the first line of a situation carries its number. The value used on the others has
      // six digits, too wide for I5, a field that Fortran fills with asterisks.
      std::string line =
          format::Text("(I5,2X)", first == 0 ? static_cast<int>(numbers[s]) : 999999);
      for (size_t j = first; j < std::min(alternatives, first + kPerLine); ++j) {
        if (j > first) line += "  ";
        // An empty optional equals no alternative, so without a choice or a prediction no mark is
        // set.
        line +=
            format::Text("(F6.4,2A1)", row[j], chosen == j ? "*" : " ", predicted == j ? "+" : " ");
      }
      block.push_back(std::move(line));
      // The heading counts towards the block. Ten alternatives need 3 heading lines and 2 lines
      // per situation, so a block holds 20 lines, or 10 whole situations.
      if (heading.size() + block.size() == kBlockLines) flush();
    }
  }
  // A listing without situations still prints its heading once.
  if (!block.empty() || first_block) flush();
  if (individual && situations > 0) {
    ScalarTable& scalars = engine.scalars();
    // The scalar's slot is renamed as well as overwritten. With 37 of 50 situations predicted
    // correctly it holds 74.
    scalars.Rename(scalar::kLmda, "PCTRIGHT");
    scalars[scalar::kLmda] = 100.0 * static_cast<double>(correct) / static_cast<double>(situations);
  }
}

}  // namespace

// Does nothing unless the command asks for a simulation, a listing or effects.
void RunChoiceModelPostEstimation(Engine& engine, const ModelOptions& options,
                                  const PredictedChoiceModel& fitted) {
  constexpr size_t kMostListedAlternatives = 14;
  // The passes of a multiple imputation that are not the last show nothing.
  if (engine.run().IsReplicatePass()) return;
  const DiscreteChoiceOptions& choice = *options.discrete_choice;
  const bool simulation = choice.simulation.has_value();
  const bool listing = options.predictions.list || choice.use.has_value();
  if (!simulation && !listing && !choice.effects) return;
  // A simulation that returns false ends the work here, so neither the listing nor the effects
  // follow.
  if (simulation && !SimulateScenarios(engine, options, fitted)) return;
  // Beyond 14 alternatives the listing is left out without a message, and PCTRIGHT is not set by
  // it; effects are still computed.
  if (listing && fitted.model.choices.size() <= kMostListedAlternatives) {
    ListFittedProbabilities(engine, fitted);
  }
  if (choice.effects) ComputeChoiceEffects(engine, options, fitted);
}

}  // namespace rorode
