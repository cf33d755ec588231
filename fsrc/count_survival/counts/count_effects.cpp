/*
 * Computes the partial effects of the expected count, with their variances, and prints them.
 * ReportCountEffects takes the evaluation points, and for each one EffectsTable computes the
 * effects of all variables at once and then picks, adds or recomputes them row by row. The effects
 * are either averaged over the observations or taken at a point, where MeanAtPoint replaces the
 * data by fixed values. Rows, dummy marks and effects are all addressed by a variable's place in
 * the model's list of variables, so these must keep one order. Variables of two equations are
 * matched by name.
 */
#include "count_survival/counts/count_effects.h"

#include <algorithm>

#include "common/engine.h"
#include "common/messages.h"
#include "common/output.h"
#include "common/run_control.h"
#include "estimation/model_setup.h"
#include "estimation/results/matrix_tables.h"
#include "estimation/results/partial_effects.h"
#include "format/fitted_numbers.h"

namespace rorode {
namespace {

using enum CountLaw;

// E[y] at the estimates.
struct FittedMean {
  explicit FittedMean(const CountFit& fitted)
      : prediction(ExpectedCount(fitted.model)),
        b(fitted.fit.estimates),
        covariance(fitted.fit.covariance) {}

  // ReportCountEffects copies the whole struct for each point and replaces this member alone; the
  // estimates and their covariance are the same at all points.
  IndexPrediction prediction;
  Vector b;
  SymmetricMatrix covariance;
};

// At a point of the regressors, the exposure, the limit and the indicator are at their means.
IndexPrediction MeanAtPoint(const EstimationSample& sample, const CountModel& model,
                            VectorView point) {
  // A series that the model does not use is empty and counts as 0.
  const auto mean = [&](const Series& series) {
    return series.empty() ? 0 : sample.Means(SeriesList{series}).front();
  };
  // The exposure is averaged in logs, so equally weighted exposures of 1 and 4 enter as 2, not as
  // 2.5.
  const CountCase given{.log_exposure = mean(model.log_exposure),
                        .limit = mean(model.limit),
                        .indicator = mean(model.indicator)};
  return ForOnePoint(ExpectedCount(model.WithDataAt(given)), point);
}

// The mean over observations does not use the sample's weights.
double Average(const IndexPrediction& prediction, VectorView b) {
  const Vector values = prediction.ForEachObservation(b);
  return Sum(values) / static_cast<double>(values.size());
}

// Wraps the formula so that its value becomes the derivative in the first index, x'b. The wrapped
// formula has to run first, because it fills in the derivative that is then returned. The
// prediction is taken by value, so the caller's formula stays as it was.
double AverageSlope(IndexPrediction prediction, VectorView b) {
  prediction.formula = [mean = prediction.formula](DensityPoint& at) {
    mean(at);
    return at.first();
  };
  return Average(prediction, b);
}

// Replaces the variable by name in each index that has regressors, and so in both equations where
// it stands in two. Scalar indexes are passed over, having no regressors to replace.
IndexPrediction WithVariableAt(IndexPrediction prediction, const std::string& name, double value) {
  for (LinearIndex& index : prediction.indexes) {
    if (index.is_scalar()) continue;
    SeriesList x = index.regressors();
    for (Series& variable : x) {
      if (variable.name() == name) variable = Series(name, Vector(variable.size(), value));
    }
    index = LinearIndex(std::move(x));
  }
  return prediction;
}

// A dummy goes from 0 to 1 in both equations at once.
DerivedEstimates WholeDifference(const FittedMean& mean, const std::string& name) {
  const IndexPrediction one = WithVariableAt(mean.prediction, name, 1);
  const IndexPrediction zero = WithVariableAt(mean.prediction, name, 0);
  // Both averages are functions of b, so the variance is that of the difference itself and takes
  // in how the two means move together.
  return DeltaMethod([&](VectorView b) { return Vector{Average(one, b) - Average(zero, b)}; },
                     mean.b, mean.covariance);
}

// A row of the table: the effect of one of the model's variables, or of two that are the same.
struct Row {
  // Both places count through model.variables(), not within one equation.
  size_t variable = 0;
  std::optional<size_t> twin;
  bool is_combined = false;
};

// Decides once which rows the table has, and then fills them for each evaluation point. Block 0
// holds the first equation, block 1 the second, and block 2 the combined effects of variables that
// stand in both.
class EffectsTable {
 public:
  EffectsTable(const CountModel& model, const CountEffectsLayout& layout)
      : layout_(layout), names_(NamesOf(model.variables())) {
    const size_t k = model.x.size();
    // The second equation's variables come last. Few dispersion indexes change the mean.
    const bool through_dispersion = model.law == EndogenousStratification || model.law == Consul;
    // Variables from k up to this place get no row. With 3 regressors and 2 dispersion variables,
    // places 3 and 4 are skipped and the second equation starts at 5; under the two laws above it
    // is 3, and the dispersion variables get rows.
    const size_t second = through_dispersion ? k : k + model.w.size();
    for (size_t j = 0; j < names_.size(); ++j) {
      if (names_[j] == "ONE" || (j >= k && j < second)) continue;
      Row row{j};
      // A variable of the first equation looks for its twin in the second, and the other way
      // round. If the name occurs there more than once, the last place is kept.
      for (size_t other = j < k ? second : 0; other < (j < k ? names_.size() : k); ++other) {
        if (names_[other] == names_[j]) row.twin = other;
      }
      blocks_[j < k ? 0 : 1].push_back(row);
      // Added from the side of the first equation, so a pair gives one combined row and not two.
      if (j < k && row.twin) blocks_[2].push_back({j, row.twin, true});
    }
  }

  EstimatesTable Of(const FittedMean& mean, const std::vector<bool>& dummies) const {
    // The effects of all variables are computed together with their joint covariance, which the
    // combined rows need.
    const DerivedEstimates all = AverageEffects(mean.prediction, mean.b, mean.covariance, dummies);
    EstimatesTable table{.kind = EstimatesKind::PartialEffects};
    const std::string headings[] = {layout_.first_heading, layout_.second_heading,
                                    layout_.combined_heading};
    Vector variances;
    for (size_t m = 0; m < blocks_.size(); ++m) {
      // An empty block gets no heading. Within the row loop, back() is therefore the block that
      // was just added.
      if (!blocks_[m].empty()) table.layout.blocks.push_back({headings[m]});
      for (const Row& row : blocks_[m]) {
        const bool is_dummy = dummies[row.variable];
        const DerivedEstimates effect = EffectOf(row, is_dummy, mean, all);
        table.layout.blocks.back().parameters.push_back({names_[row.variable], "", is_dummy});
        table.estimates.push_back(effect.values.front());
        variances.push_back(effect.covariance(0, 0));
      }
    }
    // The table keeps the variance of each row; the covariances between rows are not carried over.
    table.covariance = DiagonalMatrix(variances);
    return table;
  }

 private:
  // The mean is not linear in its indexes, so the separate changes of a dummy in two equations do
  // not add up to its joint change. That is why a combined dummy row is recomputed, while other
  // rows are linear in the effects already at hand.
  DerivedEstimates EffectOf(const Row& row, bool is_dummy, const FittedMean& mean,
                            const DerivedEstimates& all) const {
    if (is_dummy && row.twin && (row.is_combined || layout_.moves_dummies_together)) {
      return WholeDifference(mean, names_[row.variable]);
    }
    // One row that selects or adds effects. With variances of 0.04 and 0.09 and a covariance of
    // 0.01, the variance of the sum is 0.04 + 0.09 + 2 * 0.01 = 0.15.
    Matrix picked(1, all.values.size());
    picked(0, row.variable) = 1;
    if (row.is_combined) picked(0, *row.twin) = 1;
    return {picked * all.values, DeltaCovariance(picked, all.covariance)};
  }

  // Held by reference, so the layout must outlive the table.
  const CountEffectsLayout& layout_;
  std::vector<std::string> names_;
  std::array<std::vector<Row>, 3> blocks_;
};

void PrintEffects(Engine& engine, const ModelOptions& options, const CountEffectsLayout& layout,
                  const EffectsPlace& place, const EstimatesTable& table) {
  // One value that is not finite replaces the box and the table by a message.
  if (!AllFinite(table.estimates) || !AllFinite(table.covariance.packed()) ||
      !AllFinite({{place.mean, place.scale}})) {
    return ReportNumberedMessage(engine, Message::CountEffectsNotComputable,
                                 "The partial effects cannot be computed at these estimates.");
  }
  ReportLines box = ReportLines::StartFramedBox(0, layout.box_width);
  for (const std::string& line : layout.box(place)) box.AddText(line);
  box.AddBoxRule();
  engine.out().FlushReportLines(box);
  // A model with nothing but a constant has no rows, and then the box stands alone.
  if (!table.estimates.empty()) PrintEstimatesTable(engine, options, table);
}

// The effects of each variable's first rows, point by point.
void PrintSummary(Engine& engine, const std::vector<EstimatesTable>& tables,
                  const std::vector<EvaluationPoint>& points, std::string_view combined_heading) {
  // The rows depend on the model and not on the point, so the names of the first table serve all
  // of them.
  std::vector<std::string> names;
  for (const ParameterBlock& block : tables.front().layout.blocks) {
    if (block.heading == combined_heading) continue;
    for (const ParameterName& parameter : block.parameters) names.push_back(parameter.name);
  }
  Matrix columns(names.size(), points.size());
  std::vector<std::string> labels;
  for (size_t p = 0; p < points.size(); ++p) {
    // Taking the first estimates is right because the combined block, which was left out of the
    // names, is the last one in each table.
    SetColumn(columns, p, VectorView(tables[p].estimates).first(names.size()));
    labels.push_back(points[p].label);
  }
  if (AllFinite(columns.elements())) {
    PrintMarginalEffectsTable(engine, "CntData", names, labels, columns);
  }
}

std::vector<std::string> UsualBox(const EffectsPlace& place, bool two_parts) {
  const auto figure = [](std::string_view label, double value) {
    return format::Text("(A33,A8)", label, format::FormatToFit(value, 8, 4));
  };
  std::vector<std::string> box{"Partial derivatives of expected val. with",
                               "respect to the vector of characteristics.",
                               place.averaged ? "Effects are averaged over individuals."
                                              : "They are computed at the means of the Xs.",
                               "Observations used for means are " + place.label,
                               figure(place.averaged ? "Sample average conditional mean  "
                                                     : "Conditional Mean at Sample Point ",
                                      place.mean)};
  // With two equations an effect is not one slope times one coefficient, so no scale factor is
  // shown.
  if (two_parts) {
    box.push_back("Effects of common variables in two part");
    box.push_back("models are added to obtain partial effect.");
  } else {
    box.push_back(figure("Scale Factor for Marginal Effects", place.scale));
  }
  return box;
}

CountEffectsLayout StratificationEffects() {
  return {.moves_dummies_together = true,
          .first_heading = "Effects for variables in mean lambda(i)",
          .second_heading = "Effects for variables in dispersion alpha(i)",
          .combined_heading = "Effects for variables in both parts are added",
          .box_width = 55,
          .box = [](const EffectsPlace& place) -> std::vector<std::string> {
            return {"Partial effects for endogenous stratification model",
                    place.averaged ? "Effects are averaged over sample observations"
                                   : "Observations used for means are " + place.label,
                    "Effects for dummy variables are first differences"};
          }};
}

}  // namespace

CountEffectsLayout UsualEffects(const CountData& data, const CountModel& model) {
  if (model.law == EndogenousStratification) return StratificationEffects();
  const bool two_parts = model.second != SecondEquation::None;
  // These laws, when there is no second equation, get effects at the means and no marks for
  // dummies. A covariance correction also rules out averaging, but leaves the marks.
  const bool is_loglinear =
      !two_parts && (model.law == NegativeBinomialP || model.law == GeneralizedPoisson ||
                     model.law == GeneralizedPoissonP || model.law == Consul);
  CountEffectsLayout layout{
      .averages = !is_loglinear && !data.correct_covariance,
      .marks_dummies = !is_loglinear,
      .second_heading = "Effects through the dispersion",
      .combined_heading = "Combined effect is the sum of the two parts",
      .box = [two_parts](const EffectsPlace& place) { return UsualBox(place, two_parts); }};
  if (model.second == SecondEquation::Hurdle) {
    layout.first_heading = "Effects in Count Model Equation";
    layout.second_heading = "Effects in Binary Hurdle Equation";
  } else if (two_parts) {
    layout.first_heading = "Index Function in Count Probability";
    layout.second_heading = "Zero Inflation Probability";
  }
  return layout;
}

void ReportCountEffects(Engine& engine, const ModelOptions& options, const EstimationSample& sample,
                        const CountFit& fitted, const CountEffectsLayout& layout) {
  if (!WantsPartialEffects(engine, options)) return;
  // In a replicate pass the effects are still computed while the output is silenced; the guard
  // lasts to the end of the function.
  const auto quiet = engine.out().Silence(engine.run().IsReplicatePass());
  const FittedMean mean(fitted);
  const SeriesList variables = fitted.model.variables();
  const std::vector<EvaluationPoint> points =
      SetUpPartialEffects(engine, options, sample, variables, sample.Means(variables));
  // Averaging needs a layout that allows it, a single evaluation point and no request for the
  // means.
  const bool averaged = layout.averages && points.size() == 1 && !options.output.at_means;
  std::vector<bool> dummies;
  if (layout.marks_dummies) dummies = MarkDummyVariables(variables);
  // Without marks the vector is still empty here, and EffectsTable reads an entry for each
  // variable; the new entries are false.
  dummies.resize(variables.size());

  const EffectsTable rows(fitted.model, layout);
  std::vector<EstimatesTable> tables;
  for (const auto& [label, point] : points) {
    FittedMean here = mean;
    if (!averaged) here.prediction = MeanAtPoint(sample, fitted.model, point);
    // The reference is valid until the next emplace_back, so it is used within this pass alone.
    EstimatesTable& table = tables.emplace_back(rows.Of(here, dummies));
    table.dependent = sample.y().name();
    PrintEffects(
        engine, options, layout,
        {label, averaged, Average(here.prediction, here.b), AverageSlope(here.prediction, here.b)},
        table);
  }
  if (points.size() >= 3) PrintSummary(engine, tables, points, layout.combined_heading);
}

void ReportShiftedEffects(Engine& engine, const ModelOptions& options, const CountData& data,
                          const Fit& fit, const std::function<double(VectorView)>& shift) {
  if (!options.output.partial_effects) return;
  const size_t k = data.poisson.x.size();
  // Treats the shift as the coefficient of one more constant. With two regressors, slopes of 0.5
  // and 1.2 and a shift of 0.32, the new estimates are (0.5, 1.2, 0.32).
  CountFit shifted{data.poisson, Reparameterized(fit, [&](VectorView b) {
                     return Concatenate(b.first(k), {{shift(b)}});
                   })};
  // The constant goes last, to stand opposite the shift. It moves the mean but gets no row in the
  // table.
  shifted.model.x.push_back(ConstantSeries(data.sample.size()));
  CountEffectsLayout layout = UsualEffects(data, shifted.model);
  layout.averages = false;
  ReportCountEffects(engine, options, data.sample, shifted, layout);
}

Vector ExpectedCounts(const CountFit& fitted) {
  const FittedMean mean(fitted);
  return mean.prediction.ForEachObservation(mean.b);
}

EffectsAtMeans DerivativesAtMeans(const EstimationSample& sample, const CountFit& fitted) {
  const FittedMean mean(fitted);
  const Vector point = sample.Means(mean.prediction.variables());
  const IndexPrediction at_means = MeanAtPoint(sample, fitted.model, point);
  // No variable is marked as a dummy, so these are derivatives for all of them.
  return {AverageEffects(at_means, mean.b, mean.covariance, {}),
          at_means.ForEachObservation(mean.b).front()};
}

}  // namespace rorode
