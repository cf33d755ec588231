/*
 * Works out what follows from a fitted limited regression: fitted values for listed rows, partial
 * effects of the conditional mean, and the record from which a stored model predicts later. The
 * values of a row travel as one flat vector, regressors first, then z, then the variables among
 * the limits, and the code that builds or cuts such a vector has to keep this order. Censored and
 * truncated models have two limits and pass through the same conditional mean for listing, effects
 * and stored predictions. Grouped models pick the two limits of a cell instead, have no partial
 * effects here and are stored as a plain linear index.
 */
#include "count_survival/limited/limited_model.h"

#include <memory>
#include <optional>

#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/output.h"
#include "common/report_lines.h"
#include "common/run_control.h"
#include "criteria/index_prediction.h"
#include "estimation/gather_sample.h"
#include "estimation/model_setup.h"
#include "estimation/results/combined_effects.h"
#include "estimation/results/estimates_table.h"
#include "estimation/results/matrix_tables.h"
#include "estimation/results/partial_effects.h"
#include "format/fitted_numbers.h"
#include "likelihoods/limited/limited_densities.h"
#include "likelihoods/limited/normal_terms.h"
#include "numerics/linear_algebra.h"

namespace rorode {
namespace {

// The model where its regressors, z and the variables among its limits have the given values.
struct ModelPoint {
  // Cuts the point by position alone: the first k values go with b, the next m with g, and the
  // tail with the limits. With three regressors, two variables in z and one variable limit, these
  // are values 0 to 2, 3 to 4, and 5. A vector in another order would give wrong results without
  // any error.
  ModelPoint(const LimitedModel& model, VectorView point) {
    const ParameterLayout& layout = model.layout;
    const VectorView estimates = model.fit.estimates;
    const VectorView b = layout.range(BlockRole::Index).of(estimates);
    // Without z the layout has no variance block, so g is empty, m is 0 and the limits' values
    // start right after the regressors. The scale factor is then exp(0) = 1 and sigma stands
    // alone.
    const std::optional<ParameterRange> variance = layout.find(BlockRole::Variance);
    const VectorView g = variance ? variance->of(estimates) : VectorView();
    const size_t k = b.size();
    const size_t m = g.size();
    // The index is the one variable of differentiation, in slot 0, so whatever is computed from
    // this point carries its derivative by x'b in first[0].
    index = Dual<1>::Variable(Dot(b, point.first(k)), 0);
    sigma = ScaledSigma<Dual<1>>(estimates[layout.range(BlockRole::Scale).first],
                                 Dot(g, point.subspan(k, m)));
    limits = LimitValues(model.limits, point.subspan(k + m));
  }

  Dual<1> index;
  Dual<1> sigma;
  Vector limits;
};

// Gives the conditional mean, x'b and the probability of lying between the limits. A row whose
// limits cannot be used is marked as missing instead of being evaluated.
Prediction Predict(const LimitedModel& model, const ListedObservation& observation) {
  const ModelPoint at(model, observation.x);
  const std::optional<double> y = observation.y;
  const bool grouped = model.form == LimitForm::Grouped;
  // Written as a negation so that a NaN is refused like an absent y. Four limits bound three
  // cells, so y may run from 1 to just below 4; anything else would read outside the limits below.
  if (grouped && !(y && *y >= 1 && *y < at.limits.size())) {
    return {.status = Prediction::Status::MissingData};
  }
  // The cast drops a fraction, so 2.7 means cell 2, between limits[1] and limits[2]. The other
  // forms have just two limits, which makes them the case of cell 1.
  const size_t cell = grouped ? static_cast<size_t>(*y) : 1;
  const double lower = at.limits[cell - 1];
  const double upper = at.limits[cell];
  // Limits that are variables can cross or be missing in a single row. The negated comparison
  // catches both, as a comparison with NaN is false.
  if (!(lower < upper)) return {.status = Prediction::Status::MissingData};
  // A truncated model says nothing about outcomes beyond its limits, so such a row is skipped. A y
  // exactly on a limit stays, and so does a row without y, which can still be predicted.
  if (model.form == LimitForm::Truncated && y && (*y < lower || *y > upper)) {
    return {.status = Prediction::Status::Skipped};
  }
  Prediction prediction{ConditionalMean(model.form, lower, upper, at.index, at.sigma).value,
                        at.index.value,
                        std::exp(LogProbabilityBetween(lower, upper, at.index, at.sigma).value)};
  // The number of a cell has no residual.
  if (grouped) prediction.third = std::numeric_limits<double>::quiet_NaN();
  return prediction;
}

// The indexes of the conditional mean, in the order of its parameters.
enum MeanIndex : size_t { kRegression, kVariance, kSigma, kLower, kUpper };

// A limit that is a variable is an index with the coefficient 1, so that it has an effect too.
IndexPrediction MeanFunction(Engine& engine, const EstimationSample& sample,
                             const LimitedModel& model) {
  // A constant limit yields an empty list of variables, hence an index without regressors that
  // adds no effect to the table.
  const auto index_of = [&](const Limit& limit) {
    return GatherSeries(engine, sample, LimitVariables({limit}));
  };
  // Taking the two ends is enough because ReportEffectsAndPredictions does not let grouped models
  // get here.
  const Limit lower = model.limits.front();
  const Limit upper = model.limits.back();
  // The order must be that of MeanIndex and also that of the parameters: b, g, sigma, then the
  // coefficients of the limits. Sigma is a scalar index, a parameter without regressors.
  return {{sample.x, GatherSeries(engine, sample, model.variance), LinearIndex::Scalar(),
           index_of(lower), index_of(upper)},
          [lower, upper, form = model.form](DensityPoint& at) {
            // Differentiates by all five indexes at once. For a constant limit the lambda ignores
            // the index passed in and uses the number, so the derivative by that index is zero.
            return Differentiate<5>(at, [&](auto xb, auto zg, auto sigma, auto low, auto high) {
              return ConditionalMean(form, lower.variable ? low : lower.value,
                                     upper.variable ? high : upper.value, xb,
                                     ScaledSigma(sigma, zg));
            });
          }};
}

// Evaluates the model afresh at the point, because the box needs the mean itself and its slope,
// neither of which is part of the table of effects.
ReportLines EffectsHeading(const LimitedModel& model, const EvaluationPoint& point) {
  const ModelPoint at(model, point.values);
  const Dual<1> mean = ConditionalMean(model.form, at.limits[0], at.limits[1], at.index, at.sigma);
  ReportLines box = ReportLines::StartFramedBox(0, 45);
  box.AddText("Partial derivatives of expected val. with");
  box.AddText("respect to the vector of characteristics.");
  box.AddText("They are computed at the means of the Xs.");
  box.AddLine("('Observations used for means are ',A8)", point.label);
  box.AddText("Conditional Mean at Sample Point " + format::FormatToFit(mean.value, 8, 4));
  // This is the derivative of the mean by x'b. For a regressor that is neither in z nor a limit,
  // the partial effect is its coefficient times this factor: a coefficient of 2 and a factor of
  // 0.6 give 1.2.
  box.AddText("Scale Factor for Marginal Effects" + format::FormatToFit(mean.first[0], 8, 4));
  box.AddBoxRule();
  return box;
}

// The blocks only put names to effects.values, so they must follow its order: regressors, z,
// limits. Sigma has no regressors and therefore no row. The combined effects come last, once the
// blocks they draw on are in place.
EstimatesTable EffectsTable(const IndexPrediction& mean, const DerivedEstimates& effects) {
  const SeriesList& z = mean.indexes[kVariance].regressors();
  const SeriesList limits =
      Joined(mean.indexes[kLower].regressors(), mean.indexes[kUpper].regressors());
  EstimatesTable table{
      .layout = {Coefficients(z.empty() ? "" : "Effect of variables in Xbeta (mean)",
                              mean.indexes[kRegression].regressors())},
      .estimates = effects.values,
      .covariance = effects.covariance,
      .kind = EstimatesKind::PartialEffects};
  if (!z.empty()) {
    table.layout.blocks.push_back(Coefficients("Effect of variables in exp(Zgamma) (variance)", z));
  }
  if (!limits.empty()) table.layout.blocks.push_back(Coefficients("Effect of the limits", limits));
  if (!z.empty()) AppendCombinedEffects(table, "Combined effect of variables in X and Z");
  return table;
}

void ReportEffects(Engine& engine, const ModelOptions& options, const EstimationSample& sample,
                   const LimitedModel& model) {
  const IndexPrediction mean = MeanFunction(engine, sample, model);
  const SeriesList variables = mean.variables();
  const size_t limit_count = LimitVariables(model.limits).size();
  // The limits' coefficients are known to be 1, not estimated, so they are appended to the
  // estimates and get a block of their own in the covariance, unconnected with the rest. Five
  // estimates and one variable limit make six parameters.
  const Vector b = Concatenate(model.fit.estimates, Vector(limit_count, 1.0));
  const SymmetricMatrix v = BlockDiagonal(model.fit.covariance, SymmetricMatrix(limit_count));

  const std::vector<EvaluationPoint> points =
      SetUpPartialEffects(engine, options, sample, variables, sample.Means(variables));
  // One row for each variable and one column for each point, filled as the loop goes on.
  Matrix columns(variables.size(), points.size());
  std::vector<std::string> labels;
  for (const EvaluationPoint& point : points) {
    const DerivedEstimates effects = EffectsAtPoint(mean, b, v, {}, point.values);
    // A result that is not finite ends the whole report, so neither the later points nor the
    // closing table appear. Tables already printed for earlier points remain.
    if (!AllFinite(effects.values) || !AllFinite(effects.covariance.packed())) return;
    EstimatesTable table = EffectsTable(mean, effects);
    table.dependent = sample.y().name();
    engine.out().FlushReportLines(EffectsHeading(model, point));
    PrintEstimatesTable(engine, options, table);
    // The number of labels so far is the number of finished points, and so the column of this one.
    // The label must be added after this call, not before.
    SetColumn(columns, labels.size(), effects.values);
    labels.push_back(point.label);
  }
  if (points.size() >= 3) {
    PrintMarginalEffectsTable(engine, "LDVModel", NamesOf(variables), labels, columns);
  }
}

}  // namespace

// A fixed limit becomes its value times the variable One, with infinity written as 1e10.
// LimitedModelPredictions undoes both steps.
StoredLimit StoredLimitOf(const Limit& limit) {
  return {StorableLimit(limit.value), limit.variable.value_or(VariableId::One)};
}

std::optional<FittedModel> StoredLimitedModel(const ModelOptions& options,
                                              const LimitedModel& model) {
  // Grouped data predict the mean of the latent regression, x'b, whose cells' limits are
  // -infinity and +infinity.
  if (model.form == LimitForm::Grouped) {
    // The covariance is cut to the same range as b, so that both match the regressors, which are
    // the record's only index.
    const ParameterRange index = model.layout.range(BlockRole::Index);
    const VectorView b = index.of(model.fit.estimates);
    return FittedModel{.parameters = Vector(b.begin(), b.end()),
                       .covariance = SubMatrix(model.fit.covariance, index.first, index.count),
                       .record = {.kind = PredictionKind::Linear,
                                  .index = options.variables.rhs,
                                  .outcome = options.variables.lhs.front()}};
  }
  // The parameters are kept whole, in the order b, g, sigma, and z is named as the second index to
  // go with g.
  return FittedModel{
      .parameters = model.fit.estimates,
      .covariance = model.fit.covariance,
      .record = {.kind = model.form == LimitForm::Censored ? PredictionKind::Tobit
                                                           : PredictionKind::TruncatedRegression,
                 .index = options.variables.rhs,
                 .second_index = model.variance,
                 .outcome = options.variables.lhs.front(),
                 .lower_limit = StoredLimitOf(model.limits.front()),
                 .upper_limit = StoredLimitOf(model.limits.back())}};
}

// Kinds other than these two get an empty result. That includes the linear kind under which
// grouped models are stored.
Predictions LimitedModelPredictions(const ModelRecord& record, const SeriesList& inputs) {
  if (record.kind != PredictionKind::Tobit && record.kind != PredictionKind::TruncatedRegression) {
    return {};
  }
  RecordSeries series = SplitInputs(record, inputs);
  // There are three cases: no stored limit means an open end, a limit on One is a number in which
  // 1e10 stands for infinity, and otherwise the variable's own series serves as the bound.
  const auto bound = [](const std::optional<StoredLimit>& limit, Series values, double none) {
    if (!limit) return Bound(none);
    return limit->variable.is_one() ? Bound(LimitFromStored(limit->value))
                                    : Bound(std::move(values));
  };
  LimitedOutcome outcome{
      .form = record.kind == PredictionKind::Tobit ? LimitForm::Censored : LimitForm::Truncated,
      .lower = bound(record.lower_limit, std::move(series.lower_limit), -kNoLimit),
      .upper = bound(record.upper_limit, std::move(series.upper_limit), kNoLimit)};
  const Predictions mean{
      {{"E[y]", MeanOf(std::make_shared<LimitedDensity>(std::move(outcome), std::move(series.index),
                                                        std::move(series.second_index)))}}};
  // That of random effects keeps the points of its rule, and the loading follows sigma.
  if (record.ancillary.size() == 1) return AveragedOverEffect(mean, record.ancillary[0]);
  return mean;
}

// The inputs are joined in the order in which ModelPoint cuts them. The model is captured by
// value, so the listing does not depend on the caller's copy staying alive.
PredictionListing LimitedPredictions(const ModelOptions& options, const LimitedModel& model) {
  return {
      .dependent = options.variables.lhs.front(),
      .inputs = Joined(Joined(options.variables.rhs, model.variance), LimitVariables(model.limits)),
      .predict = [model](const ListedObservation& row) { return Predict(model, row); },
      .last_headings = "   x(i)b   Pr[Nonlim]"};
}

void ReportEffectsAndPredictions(Engine& engine, const ModelOptions& options,
                                 const EstimationSample& sample, const LimitedModel& model) {
  // Grouped data have no partial effects here: PARTIALS takes those of x'b.
  if (WantsPartialEffects(engine, options)) {
    if (model.form == LimitForm::Grouped) {
      if (!engine.run().IsReplicatePass()) WarnNotApplied(engine, ";Margin");
    } else {
      // The guard silences output until the end of this block. On a replicate pass the effects are
      // thus still computed, though nothing is shown.
      const auto quiet = engine.out().Silence(engine.run().IsReplicatePass());
      ReportEffects(engine, options, sample, model);
    }
  }
  if (engine.run().IsReplicatePass()) return;
  ListPredictedValues(engine, options, LimitedPredictions(options, model));
}

}  // namespace rorode
