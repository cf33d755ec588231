/*
 * Builds P(y = 1) as a function of a model's parameters, checks the outcome before a fit and the
 * likelihood after it, and reports what the fitted probabilities predict. CheckBinaryOutcome goes
 * first: its flags tell WarnOfSeparation whether to look at the regressors and
 * ReportBinaryPredictions whether a crosstab makes sense. RequireOverlap goes between the fit and
 * its report. BinaryChoicePredictions builds the same probability functions from a stored record,
 * so the order of the parameters there must match the one that was estimated.
 */
#include "choice/binary/binary_model.h"

#include <algorithm>
#include <cmath>

#include "choice/binary/prediction_tables.h"
#include "choice/binary/roc_curve.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/choice_options.h"
#include "common/run_control.h"
#include "common/scanning.h"
#include "criteria/dual.h"
#include "estimation/gather_sample.h"
#include "estimation/optimize.h"
#include "estimation/restricted_start.h"
#include "estimation/results/predictions.h"
#include "estimation/results/results_box.h"
#include "expressions/binary_choice_checks.h"
#include "format/format.h"
#include "likelihoods/binary/binary_densities.h"
#include "likelihoods/logit/logit_densities.h"
#include "numerics/lanes.h"
#include "numerics/linear_algebra.h"
#include "numerics/parallel.h"

namespace rorode {

// The outcome slot gets an empty Series, because the probability depends on x and b alone. That
// lets the density of the likelihood serve for predictions too.
IndexPrediction LinkProbability(LinkCdf link, SeriesList x) {
  return MeanOf(std::make_shared<BinaryDensity>(Series(), std::move(x), link));
}

IndexPrediction HeteroscedasticProbability(LinkCdf link, SeriesList x, SeriesList z) {
  return MeanOf(
      std::make_shared<HeteroscedasticBinaryDensity>(Series(), std::move(x), std::move(z), link));
}

namespace {

// One row of the recipe: which link a stored kind uses, and how the index enters it.
struct BinaryKind {
  PredictionKind kind;
  LinkCdf link;
  // RandomEffects averages over a normal effect of share rho in the variance, in closed form for
  // the probit; AveragedOverEffect over one of loading s by the Hermite rule whose points the
  // record keeps.
  enum class Form { Plain, Heteroscedastic, RandomEffects, AveragedOverEffect, Burr };
  Form form = Form::Plain;
};

// A kind without a row here gives no predictions. The random-effects rows differ in form: Normal,
// ComplementaryLogLog and Gompertz go through RandomEffectsProbability, while Logistic and
// Arctangent are averaged numerically.
constexpr BinaryKind kBinaryKinds[] = {
    {PredictionKind::Probit, LinkCdf::Normal},
    {PredictionKind::ComplementaryLogLog, LinkCdf::ComplementaryLogLog},
    {PredictionKind::Gompertz, LinkCdf::Gompertz},
    {PredictionKind::Logit, LinkCdf::Logistic},
    {PredictionKind::Arctangent, LinkCdf::Arctangent},
    {PredictionKind::HeteroscedasticProbit, LinkCdf::Normal, BinaryKind::Form::Heteroscedastic},
    {PredictionKind::HeteroscedasticLogit, LinkCdf::Logistic, BinaryKind::Form::Heteroscedastic},
    {PredictionKind::RandomEffectsProbit, LinkCdf::Normal, BinaryKind::Form::RandomEffects},
    {PredictionKind::RandomEffectsComplementaryLogLog, LinkCdf::ComplementaryLogLog,
     BinaryKind::Form::RandomEffects},
    {PredictionKind::RandomEffectsGompertz, LinkCdf::Gompertz, BinaryKind::Form::RandomEffects},
    {PredictionKind::RandomEffectsLogit, LinkCdf::Logistic, BinaryKind::Form::AveragedOverEffect},
    {PredictionKind::RandomEffectsArctangent, LinkCdf::Arctangent,
     BinaryKind::Form::AveragedOverEffect},
    {PredictionKind::Burr, LinkCdf::Logistic, BinaryKind::Form::Burr},
};

}  // namespace

Predictions BinaryChoicePredictions(const ModelRecord& record, const SeriesList& inputs) {
  const auto* found = std::ranges::find(kBinaryKinds, record.kind, &BinaryKind::kind);
  if (found == std::end(kBinaryKinds)) return {};
  // Checked before the switch, so that ancillary.at(0) in the Burr case cannot throw.
  if (found->form == BinaryKind::Form::Burr && record.ancillary.empty()) return {};
  // The inputs arrive as one list, index first and second index after it, in the order in which
  // the estimator joined them.
  RecordSeries series = SplitInputs(record, inputs);
  IndexPrediction probability = [&] {
    // Just one case runs, so each series is moved from at most once. Plain and AveragedOverEffect
    // break out to share the F(x'b) below the switch.
    switch (found->form) {
      case BinaryKind::Form::Heteroscedastic:
        return HeteroscedasticProbability(found->link, std::move(series.index),
                                          std::move(series.second_index));
      case BinaryKind::Form::RandomEffects:
        return RandomEffectsProbability(found->link, std::move(series.index));
      case BinaryKind::Form::Burr:
        // The shape is kept with the record; the parameters are b alone.
        return MeanOf(std::make_shared<ScobitDensity>(Series(), std::move(series.index),
                                                      record.ancillary.at(0)));
      case BinaryKind::Form::Plain:
      case BinaryKind::Form::AveragedOverEffect:
        break;
    }
    return LinkProbability(found->link, std::move(series.index));
  }();
  Predictions predictions{{{std::string(kProbabilityOfOne), std::move(probability)}}};
  // For the averaged form F(x'b) is only the integrand, and the wrapper adds the effect to it. A
  // record without ancillary values passes 0 for the rule.
  if (found->form != BinaryKind::Form::AveragedOverEffect) return predictions;
  // The parameters are b and the loading of the effect.
  return AveragedOverEffect(predictions, record.ancillary.empty() ? 0 : record.ancillary[0]);
}

IndexPrediction RandomEffectsProbability(LinkCdf link, SeriesList x) {
  return MeanOf(std::make_shared<RandomEffectsBinaryDensity>(Series(), std::move(x), link));
}

namespace {

// Whether a value of the block is a proportion, looked at four rows at a time, and a few dozen
// rows between looks at the answer.
RORODE_WIDE_VECTORS bool HoldsProportion(VectorView values, Block block) {
  // With four lanes this is 64 rows: a block of 150 rows takes two such strides and leaves 22 rows
  // to the scalar test at the end.
  constexpr size_t kRowsBetweenLooks = 16 * kLanes;
  size_t i = block.begin;
  for (; i + kRowsBetweenLooks <= block.end; i += kRowsBetweenLooks) {
    LaneMask found = {};
    for (size_t lane = i; lane < i + kRowsBetweenLooks; lane += kLanes) {
      const Lanes value = LanesAt(&values[lane]);
      // Both bounds are strict, and a NaN fails both comparisons. LookAtOutcomes repeats these
      // bounds, so a change here must be made there as well.
      found |= (value > 0.0001) & (value < 0.999);
    }
    if (AnyLane(found)) return true;
  }
  // A block shorter than one stride is looked at entirely here.
  return std::any_of(values.begin() + i, values.begin() + block.end,
                     [](double value) { return (value > 0.0001) & (value < 0.999); });
}

}  // namespace

namespace {

// What a block of outcomes holds: values outside [0, 1], proportions, values other than 0 and 1,
// and its count of ones, looked at four rows at a time.
struct OutcomeLook {
  // The weighted sum of the block's outcomes. LookAtOutcomes leaves it at 0 and CheckBinaryOutcome
  // fills it in.
  double sum = 0;
  double ones = 0;
  bool outside = false;
  bool proportion = false;
  // Stricter than the absence of proportions: 0.00005 or 0.9995 sets neither `proportion` nor this
  // flag.
  bool exactly_binary = false;
};

RORODE_WIDE_VECTORS OutcomeLook LookAtOutcomes(VectorView y, Block block) {
  // The masks only gather bits inside the loop and are reduced to flags once after it, which keeps
  // branches out of the loop.
  LaneMask outside = {}, proportion = {}, other = {};
  Lanes ones = {};
  size_t i = block.begin;
  for (; i + kLanes <= block.end; i += kLanes) {
    const Lanes value = LanesAt(&y[i]);
    outside |= (value < 0.0) | (value > 1.0);
    proportion |= (value > 0.0001) & (value < 0.999);
    // A NaN differs from both 0 and 1, so it clears exactly_binary although it does not count as
    // outside.
    other |= (value != 0.0) & (value != 1.0);
    ones += value == 1.0 ? Broadcast(1.0) : Lanes{};
  }
  OutcomeLook look{.ones = (ones[0] + ones[1]) + (ones[2] + ones[3]),
                   .outside = AnyLane(outside),
                   .proportion = AnyLane(proportion),
                   .exactly_binary = !AnyLane(other)};
  // The rows left over, fewer than kLanes, update the flags and the count that the wide loop
  // produced.
  for (; i < block.end; ++i) {
    const double value = y[i];
    look.outside |= value < 0 || value > 1;
    look.proportion |= (value > 0.0001) & (value < 0.999);
    look.exactly_binary &= value == 0 || value == 1;
    look.ones += value == 1;
  }
  return look;
}

}  // namespace

BinaryOutcome CheckBinaryOutcome(Engine& engine, const EstimationSample& sample) {
  // Each block adds its weighted outcomes as EstimationSample::Sum does, and is looked at for
  // values outside [0, 1] and for proportions, on all cores. Unweighted outcomes of 0 and 1 add
  // up to their count of ones in any order.
  const VectorView y = sample.y().values();
  const std::vector<Block> blocks = CutIntoBlocks(y.size());
  std::vector<OutcomeLook> looks(blocks.size());
  ParallelFor(blocks.size(), [&](size_t b) {
    const Block block = blocks[b];
    // Each task writes only its own element of looks, so no lock is needed.
    OutcomeLook& look = looks[b] = LookAtOutcomes(y, block);
    if (!sample.weighted() && look.exactly_binary) {
      look.sum = look.ones;
      return;
    }
    // Rows are added in order within a block and the blocks in order afterwards, so rounding does
    // not depend on how the threads were scheduled.
    double sum = 0;
    for (size_t i = block.begin; i < block.end; ++i) sum += sample.weight(i) * y[i];
    look.sum = sum;
  });
  // Comes before the test of the share: outcomes coded 1 and 2 have a mean above 1 and would
  // otherwise be reported as lacking variation.
  if (std::ranges::any_of(looks, &OutcomeLook::outside)) Fail(engine, Message::ProbitDataMiscoded);
  double sum = 0;
  for (const OutcomeLook& look : looks) sum += look.sum;
  const double total = sample.SumOfWeights();
  const double share = sum / total;
  // Written as a negation so that a NaN share, from a NaN outcome or from 0 / 0 weights, fails
  // too. Past this line both logarithms below are finite.
  if (!(share > 0.0001 && share <= 0.9999)) Fail(engine, Message::DependentHasNoVariation);
  // The log-likelihood of a constant alone, whose fitted probability is the share of ones. With a
  // total weight of 100 and a share of 0.3 it is 100 (0.3 ln 0.3 + 0.7 ln 0.7) = -61.09.
  return {{total * (share * Log(share) + (1 - share) * LogOnePlus(-share))},
          std::ranges::any_of(looks, &OutcomeLook::proportion),
          std::ranges::all_of(looks, &OutcomeLook::exactly_binary)};
}

bool HasProportions(const Series& y) {
  // The blocks are looked at on all cores, each up to its first proportion.
  const VectorView values = y.values();
  // Each block adds 0 or 1, so this counts blocks that hold a proportion, not rows.
  const size_t blocks_with_proportions = ParallelSum(
      values.size(), size_t{0},
      [&](Block block, size_t& count) { count += HoldsProportion(values, block); }, kCheapGrain);
  return blocks_with_proportions > 0;
}

void WarnOfSeparation(Engine& engine, const EstimationSample& sample, bool exactly_binary) {
  std::vector<NamedColumn> regressors;
  for (const Series& x : sample.x) {
    // The constant is known by its name, ONE, and is no candidate for separating the outcomes.
    if (x.name() != "ONE") regressors.push_back({x.name(), x});
  }
  // Without a constant the index cannot move its zero into the gap.
  const bool has_constant = regressors.size() < sample.x.size();
  if (has_constant && exactly_binary) {
    CheckSeparation(engine, {sample.y().name(), sample.y()}, regressors);
  }
}

void RequireOverlap(Engine& engine, const Fit& fit) {
  // The log-likelihood of a binary outcome is at most 0 and gets there only when each observation
  // has probability one. A fit at -0.5 passes and one at -1e-9 ends the command, as does a NaN,
  // for which the comparison is false.
  if (fit.log_likelihood < -1e-6) return;
  Fail(engine, Message::OutcomeNotBinary,
       "The outcome is predicted perfectly. Model is not estimable.", ExitStatus::NotComputable);
}

void HoldGivenEquation(Engine& engine, const ModelOptions& options,
                       HeldSelectionEquation::Kind kind) {
  const VariableOptions& variables = options.variables;
  // The list is read and counted before the sample is gathered, so a list of the wrong length ends
  // the command without a pass over the data.
  const std::optional<Vector> given = TryReadGivenStart(engine, options.parameters);
  if (!given || given->size() != variables.rhs.size()) {
    Fail(engine, Message::ProbitBadStartValues, ExitStatus::BadStartValues);
  }
  const EstimationSample sample = GatherSample(engine, options);
  // Nothing is estimated here: the coefficients are taken as given, the covariance is just a
  // matrix of the right order, and the sample supplies only the means and the number of rows.
  HoldEquation(engine, {.kind = kind,
                        .dependent = variables.lhs.front(),
                        .regressors = variables.rhs,
                        .coefficients = *given,
                        .covariance = SymmetricMatrix(variables.rhs.size()),
                        .regressor_means = sample.Means(sample.x),
                        .rows = sample.rows});
  SetExitCode(engine, ExitStatus::Converged);
}

double PredictionThreshold(const ModelOptions& options) {
  const std::vector<Limit>& limits = options.limits.values;
  // Anything but a single limit strictly between 0 and 1 falls back to one half without a message:
  // 0.3 is used, while 1.2, or a pair of limits, gives 0.5.
  const bool given = limits.size() == 1 && limits[0].value > 0 && limits[0].value < 1;
  return given ? limits[0].value : 0.5;
}

void ReportBinaryPredictions(Engine& engine, const ModelOptions& options,
                             const EstimationSample& sample, const BinaryModel& model,
                             bool has_proportions) {
  // Passes over replicates print no tables, keep no variables and draw no plot.
  if (engine.run().IsReplicatePass()) return;
  const Series& y = sample.y();
  if (options.output.summary && !has_proportions) {
    ReportFitAndPredictionCrosstab(
        engine, format::Text("(A8,' model for variable ',A8)", model.name, y.name()), y,
        model.probability, model.fit.estimates, model.inputs.size(), PredictionThreshold(options));
  }
  ListBinaryPredictions(engine, options, model);
  // options.choice must be set by the time this is reached.
  if (options.choice->roc_curve) PlotRocCurve(engine, model.plot_name, y, model.Probabilities());
}

void ListBinaryPredictions(Engine& engine, const ModelOptions& options, const BinaryModel& model) {
  const VectorView b = model.fit.estimates;
  // Only the first index is listed as x(i)b. In a heteroscedastic model the coefficients of z come
  // after these k, and the listed index is not divided by exp(z'g).
  const size_t k = model.probability.indexes.front().parameter_count();
  const double threshold = PredictionThreshold(options);
  const auto predict = [&](const ListedObservation& observation) {
    const double p = model.probability.AtPoint(b, observation.x);
    // The comparison is strict, so a probability of exactly 0.5 at the default threshold predicts
    // 0.
    return Prediction{.predicted = model.predicts_share ? p : static_cast<double>(p > threshold),
                      .fourth = Dot(b.first(k), observation.x.first(k)),
                      .fifth = p};
  };
  ListPredictedValues(engine, options,
                      {.dependent = options.variables.lhs.front(),
                       .inputs = model.inputs,
                       .predict = predict,
                       .last_headings = "   x(i)b    Prob[Y=1]"});
}

}  // namespace rorode
