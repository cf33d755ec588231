/*
 * Turns the coefficients of a fitted logit into outcome probabilities and their slopes, and
 * reports the predictions that follow from them. The multinomial and sequential forms differ only
 * inside OutcomeModel, so the reports need not know which one they have. Reports over the sample
 * work in parallel blocks, put each result in its observation's own place, and print or store once
 * all blocks are done. ReportOutcomeModel sets the order: partial effects first, then, except on a
 * replicate pass, frequencies, listing and kept probabilities.
 */
#include "choice/logit/outcome_model.h"

#include <algorithm>
#include <cmath>

#include "choice/binary/prediction_tables.h"
#include "common/data_area.h"
#include "common/engine.h"
#include "common/list_tables.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/names.h"
#include "common/output.h"
#include "common/run_control.h"
#include "criteria/link.h"
#include "criteria/mixed_likelihood.h"
#include "estimation/gather_sample.h"
#include "estimation/results/partial_effects.h"
#include "estimation/results/predictions.h"
#include "numerics/linear_algebra.h"

namespace rorode {
namespace {

void ReportPredictedOutcomes(Engine& engine, const LogitData& data, const OutcomeModel& model) {
  std::vector<size_t> predicted(data.sample.size());
  ParallelBlocks(predicted.size(), [&](Block block) {
    model.ForEachObservation(data.sample.x, block, [&](size_t i, VectorView, VectorView p) {
      // Each observation writes only its own element, so the blocks need no lock.
      predicted[i] = LikeliestOutcome(p);
    });
  });
  ReportPredictedFrequencies(engine, data.sample.y(), predicted, model.outcome_count());
}

// MODEPR00, MODEPR01, ... for the prefix MODE. Nothing, after a message, unless all can be had.
std::optional<TermList> ProbabilityVariables(Engine& engine, const std::string& prefix,
                                             size_t count) {
  std::vector<std::string> names;
  size_t new_names = 0;
  for (size_t j = 0; j < count; ++j) {
    names.push_back(format::Text("(A,'PR',I2.2)", prefix, j));
    if (!CheckNameAvailable(engine, names.back(), NameKind::Variable)) return std::nullopt;
    // Only names not yet in use need room, since an existing variable is overwritten. Four
    // outcomes with one name already present need room for three.
    new_names += !engine.data().Find(names.back());
  }
  if (!engine.data().HasRoomFor(new_names)) {
    ReportNumberedMessage(engine, Message::NoRoomForProbabilities,
                          "Not enough room in data for new variables (probs).");
    return std::nullopt;
  }
  TermList variables;
  // Nothing is created until every name and the room have been checked, so a refusal leaves no
  // partial set behind.
  for (const std::string& name : names) variables.push_back(GetOrCreateNamedVariable(engine, name));
  return variables;
}

void KeepProbabilities(Engine& engine, const std::string& name, const LogitData& data,
                       const OutcomeModel& model) {
  // Four characters at most are kept, so that the prefix with PROB fits in eight. A shorter name
  // is used whole, and an empty one gives way to the dependent variable's.
  const std::string prefix = (name.empty() ? data.sample.y().name() : name).substr(0, 4);
  const std::string list_name = prefix + "PROB";
  NamelistTable& namelists = engine.namelists();
  // A full table matters only for a new list, because an existing one is replaced in place.
  if (!namelists.Find(list_name) && namelists.is_full()) {
    return ReportNumberedMessage(engine, Message::NoRoomForProbabilities,
                                 "Unable to create a new namelist for probs.");
  }
  if (!CheckNameAvailable(engine, list_name, NameKind::Namelist)) return;
  const std::optional<TermList> variables =
      ProbabilityVariables(engine, prefix, model.outcome_count());
  if (!variables) return;

  // Observations are columns here, so each block fills its own, and a row is then the complete
  // series of one outcome.
  Matrix columns(model.outcome_count(), data.sample.size());
  ParallelBlocks(data.sample.size(), [&](Block block) {
    model.ForEachObservation(data.sample.x, block,
                             [&](size_t i, VectorView, VectorView p) { SetColumn(columns, i, p); });
  });
  for (size_t j = 0; j < columns.rows(); ++j) {
    StoreSeries(engine, data.sample, (*variables)[j].variable, columns.row(j));
  }
  // Set last, so the list never names variables that have not been filled.
  namelists.Set(list_name, *variables);
}

}  // namespace

// Other parameters may follow the coefficients in `b`, so only the leading ones are taken. There
// is one row for each outcome after the first; in the sequential form a row belongs to a stage.
OutcomeModel::OutcomeModel(const ModelOptions& options, const LogitData& data, VectorView b)
    : sequential_(IsSequential(options)),
      coefficients_(data.outcome_count() - 1, data.sample.x.size(),
                    ToVector(b.first(data.coefficient_count()))) {}

void OutcomeModel::FillProbabilities(VectorView x, std::span<double> p) const {
  p[0] = sequential_ ? 1 : 0;
  for (size_t m = 0; m < coefficients_.rows(); ++m) {
    const double index = Dot(coefficients_.row(m), x);
    if (sequential_) {
      // At this point p[m] is the probability of reaching stage m, so passing must be worked out
      // before p[m] is cut down to failing there. Passing chances of 0.6 and then 0.5 give 0.4,
      // 0.3 and 0.3.
      p[m + 1] = p[m] * Cdf(LinkCdf::Logistic, index).value;
      p[m] *= Complement(LinkCdf::Logistic, index).value;
    } else {
      p[m + 1] = index;
    }
  }
  // Until now the multinomial entries are log terms, with 0 for the first outcome. Indexes of ln 2
  // and 0 stand for terms 1, 2 and 1, and so for probabilities 0.25, 0.5 and 0.25.
  if (!sequential_) NormalizeLogTerms(p);
}

Vector OutcomeModel::Probabilities(VectorView x) const {
  Vector p(outcome_count());
  FillProbabilities(x, p);
  return p;
}

// Row j is the slope of log P(j). `p` must hold the probabilities at the same `x`; the multinomial
// form relies on it, while the sequential one works out its stages afresh.
Matrix OutcomeModel::LogSlopes(VectorView x, VectorView p) const {
  Matrix slopes(outcome_count(), x.size());
  if (sequential_) {
    // Row m holds the slope of having reached stage m, until that of failing it is added.
    for (size_t m = 0; m < coefficients_.rows(); ++m) {
      const VectorView b = coefficients_.row(m);
      const double passes = Cdf(LinkCdf::Logistic, Dot(b, x)).value;
      // The log of the failing probability has slope -F * b and that of passing (1 - F) * b. Row m
      // is finished first, then copied to the next row with b added back. With F = 0.6 and b = 1
      // the two get -0.6 and 0.4.
      AddScaled(slopes.row(m), -passes, b);
      AddScaled(slopes.row(m + 1), 1, slopes.row(m));
      AddScaled(slopes.row(m + 1), 1, b);
    }
    return slopes;
  }
  // The slope is the outcome's own coefficients less their probability-weighted mean. The first
  // outcome has coefficients of zero, so it is left out of the mean and its row becomes minus the
  // mean.
  const Vector mean = TransposeTimes(coefficients_, p.subspan(1));
  SetBlock(slopes, 1, 0, coefficients_);
  for (size_t j = 0; j < slopes.rows(); ++j) AddScaled(slopes.row(j), -1, mean);
  return slopes;
}

size_t LikeliestOutcome(VectorView p) {
  // A tie goes to the lowest outcome: 0.4, 0.4, 0.2 gives 0. There must be at least one
  // probability.
  return static_cast<size_t>(std::ranges::max_element(p) - p.begin());
}

void ListLikeliestOutcomes(Engine& engine, const ModelOptions& options,
                           const std::function<Vector(VectorView x)>& probabilities) {
  const auto predict = [&](const ListedObservation& observation) {
    const Vector p = probabilities(observation.x);
    const size_t likeliest = LikeliestOutcome(p);
    // A missing outcome becomes -1 and fails the range test, as does any code past the last
    // outcome, so the column for the observed outcome's probability stays empty instead of reading
    // outside `p`.
    const double code = std::round(observation.y.value_or(-1));
    const bool observed = code >= 0 && code < static_cast<double>(p.size());
    return Prediction{.predicted = static_cast<double>(likeliest),
                      .fourth = p[likeliest],
                      .fifth = observed ? p[static_cast<size_t>(code)] : std::optional<double>(),
                      .third = 0};
  };
  // The prediction is the likeliest outcome, of which a code less its observed one is no error.
  ModelOptions listed = options;
  if (listed.predictions.residuals) {
    WarnNotApplied(engine, ";Res");
    listed.predictions.residuals.reset();
  }
  const TermList& lhs = options.variables.lhs;
  ListPredictedValues(engine, listed,
                      {.dependent = lhs.size() == 1 ? lhs.front() : std::optional<Term>(),
                       .inputs = options.variables.rhs,
                       .predict = predict,
                       .last_headings = " MaxPr(i)  Prob[Y*=y]"});
}

void ReportOutcomeModel(Engine& engine, const ModelOptions& options, const LogitData& data,
                        const Fit& fit) {
  // Comes before the test for a replicate pass because the averaged effects are needed from each
  // pass; ReportOutcomeEffects silences its own output there.
  if (WantsPartialEffects(engine, options)) ReportOutcomeEffects(engine, options, data, fit);
  if (engine.run().IsReplicatePass()) return;
  const OutcomeModel model(options, data, fit.estimates);
  // Comparing predicted with actual frequencies needs one observed code for each observation,
  // which proportions lack. With the output off, the walk through the sample is saved.
  if (!data.has_proportions() && !engine.out().is_off()) {
    ReportPredictedOutcomes(engine, data, model);
  }
  ModelOptions listed = options;
  // The request is taken out of the listing's options because KeepProbabilities meets it below,
  // with a variable for each outcome.
  listed.predictions.probabilities.reset();
  ListLikeliestOutcomes(engine, listed, [&](VectorView x) { return model.Probabilities(x); });
  if (const OptionText& name = options.predictions.probabilities) {
    KeepProbabilities(engine, *name, data, model);
  }
}

}  // namespace rorode
