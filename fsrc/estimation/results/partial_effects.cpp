/*
 * Turns a fitted model's IndexPrediction into tables of partial effects with covariances.
 * ReportPartialEffects finds the variables, their means and the points to evaluate, then prints
 * either one table of sample averages or one table per point. Its print lambda is the shared path
 * to the output: it builds the table, appends summed rows if asked, and stores the effects as a
 * matrix. ReportEffectsAtMixtureMeans works out the mean and slope at the means first, puts both
 * in the box text and hands over to ReportPartialEffects. Both entry points leave at once when
 * WantsPartialEffects says no.
 */
#include "estimation/results/partial_effects.h"

#include <algorithm>
#include <utility>

#include "common/engine.h"
#include "common/matrix_table.h"
#include "common/model_options.h"
#include "common/options/imputation_options.h"
#include "common/output.h"
#include "common/report_lines.h"
#include "common/run_control.h"
#include "estimation/model_setup.h"
#include "estimation/results/estimates_table.h"
#include "estimation/results/matrix_tables.h"
#include "format/format.h"
#include "numerics/linear_algebra.h"

namespace rorode {
namespace {

// Leaves 4 columns beyond the 41 that a description line may take.
constexpr size_t kBoxWidth = 45;

ReportLines Heading(const EffectsReport& report, std::string_view where) {
  ReportLines box = ReportLines::StartFramedBox(0, kBoxWidth);
  for (const std::string& line : report.description) box.AddText(line);
  if (!where.empty()) box.AddText(where);
  box.AddBoxRule();
  return box;
}

// Multiplies the estimates by an identity matrix with one extra row per repeated name, so the
// original rows stay and the totals follow. Names A, B, B give the extra row 0 1 1, whose total is
// the sum of the two B effects; the same matrix carries the covariance over, including the
// covariance between them.
void AddTotals(EstimatesTable& table, std::string heading) {
  const std::vector<std::string> names = table.names();
  ParameterBlock totals{std::move(heading)};
  Vector rows = ToVector(Matrix::Identity(names.size()).elements());
  for (auto name = names.begin(); name != names.end(); ++name) {
    // Counting from the current place to the end gives 2 at the last but one occurrence, so a
    // repeated name gets a single total however many indexes it is in.
    if (std::count(name, names.end(), *name) != 2) continue;
    totals.parameters.push_back({*name});
    for (const std::string& other : names) rows.push_back(other == *name);
  }
  const Matrix sums(names.size() + totals.parameters.size(), names.size(), rows);
  table.layout.blocks.push_back(totals);
  table.estimates = sums * table.estimates;
  table.covariance = DeltaCovariance(sums, table.covariance);
}

// None where the prediction is next to nothing.
Vector Elasticities(VectorView effects, VectorView point, double prediction) {
  // An effect of 0.5 at x = 4 with a prediction of 10 gives 0.5 * 4 / 10 = 0.2. A negative
  // prediction fails the test too.
  return prediction > 1e-8 ? ElementProduct(effects, point) / prediction : Vector();
}

// The prediction at the point and its derivative in the first index.
std::pair<double, double> MeanAndSlope(const IndexPrediction& prediction, VectorView b,
                                       VectorView point) {
  FreePoint at(prediction.indexes.size(), 0, false);
  size_t parameter = 0;
  size_t variable = 0;
  for (size_t m = 0; m < prediction.indexes.size(); ++m) {
    const LinearIndex& index = prediction.indexes[m];
    double value = 0;
    // A scalar index uses up a parameter but no variable, so the two counters part here. With
    // three regressors and then a scalar, b[0] to b[2] pair with point[0] to point[2], and b[3]
    // stands alone.
    if (index.is_scalar()) {
      value = b[parameter++];
    } else {
      for (size_t k = 0; k < index.regressors().size(); ++k) {
        value += b[parameter++] * point[variable++];
      }
    }
    at.index(m) = value;
  }
  // The formula has to run before at.first(0) is read, hence the separate statement.
  const double mean = prediction.formula(at.Clear());
  return {mean, at.first(0)};
}

}  // namespace

// The effects of a multiply imputed model are combined over the passes, like its estimates.
bool WantsPartialEffects(Engine& engine, const ModelOptions& options) {
  return options.output.partial_effects &&
         (!engine.run().IsReplicatePass() || options.imputation->label);
}

void ReportPartialEffects(Engine& engine, const ModelOptions& options,
                          const EstimationSample& sample, const IndexPrediction& prediction,
                          const Fit& fit, const EffectsReport& report) {
  if (!WantsPartialEffects(engine, options)) return;
  // Holds the output silent until the function returns, so it must stay a named local.
  const auto quiet = engine.out().Silence(engine.run().IsReplicatePass());
  const SeriesList variables = prediction.variables();
  const std::vector<bool> dummies =
      report.marks_dummies ? MarkDummyVariables(variables) : std::vector<bool>(variables.size());
  Vector means;
  for (const Series& x : variables) means.push_back(Sum(x) / static_cast<double>(x.size()));
  const std::vector<EvaluationPoint> points =
      SetUpPartialEffects(engine, options, sample, variables, means);

  // Takes its arguments per table, since the flags for differences can change from point to point.
  const auto print = [&](const ReportLines& heading, const DerivedEstimates& effects,
                         const std::vector<bool>& discrete, Vector elasticities = {}) {
    ParameterBlock block = Coefficients(report.heading, variables);
    for (size_t k = 0; k < discrete.size(); ++k) block.parameters[k].is_dummy = discrete[k];
    EstimatesTable table{.dependent = sample.y().name(),
                         .layout = {block},
                         .estimates = effects.values,
                         .covariance = effects.covariance,
                         .kind = EstimatesKind::PartialEffects,
                         .elasticities = std::move(elasticities)};
    if (!report.totals_heading.empty()) AddTotals(table, report.totals_heading);
    engine.out().FlushReportLines(heading);
    PrintEstimatesTable(engine, options, table);
    if (report.kept_matrix.empty()) return;
    // Stores effects.values and not table.estimates, which AddTotals may have made longer than the
    // number of variables. Each table replaces the matrix of the one before.
    StoreNamedMatrix(engine, report.kept_matrix, Matrix(1, variables.size(), effects.values));
  };
  // More than one point, or an explicit request for the means, overrides the model's preference
  // for averages.
  if (report.averages && points.size() == 1 && !options.output.at_means) {
    return print(Heading(report, "Average partial effects for sample obs."),
                 AverageEffects(prediction, fit.estimates, fit.covariance, dummies), dummies);
  }

  Matrix columns(variables.size(), points.size());
  std::vector<std::string> labels;
  for (const auto& [label, point] : points) {
    // A variable that is given a value outside its range is not being treated as a dummy.
    std::vector<bool> discrete = dummies;
    for (size_t k = 0; k < point.size(); ++k) {
      // A mean of 0.3 keeps the flag; a value of 2 clears it and gives a derivative. The flags are
      // a copy, so the next point starts afresh.
      if (point[k] < 0 || point[k] > 1) discrete[k] = false;
    }
    const DerivedEstimates effects =
        EffectsAtPoint(prediction, fit.estimates, fit.covariance, discrete, point);
    ReportLines heading = Heading(report, report.at_means);
    heading.AddLine(report.point_layout, label);
    heading.AddBoxRule();
    print(heading, effects, discrete,
          report.shows_elasticities
              ? Elasticities(effects.values, point, prediction.AtPoint(fit.estimates, point))
              : Vector());
    // labels.size() is the number of points done so far, and so this point's column; the label
    // must be added afterwards.
    SetColumn(columns, labels.size(), effects.values);
    labels.push_back(label);
  }
  if (points.size() >= report.fewest_points_compared) {
    PrintMarginalEffectsTable(engine, report.model_name, NamesOf(variables), labels, columns);
  }
}

void ReportEffectsAtMixtureMeans(Engine& engine, const ModelOptions& options,
                                 const EstimationSample& sample, const IndexPrediction& prediction,
                                 const Fit& fit, std::string model_name, bool latent_classes) {
  if (!WantsPartialEffects(engine, options)) return;
  Vector means;
  for (const Series& x : prediction.variables()) {
    means.push_back(Sum(x) / static_cast<double>(x.size()));
  }
  // The means must be in the order in which the indexes list their regressors, because
  // MeanAndSlope walks through them with one running counter.
  const auto [mean, slope] = MeanAndSlope(prediction, fit.estimates, means);
  // The box shows them as single precision numbers.
  const auto single = [](double value) { return static_cast<double>(static_cast<float>(value)); };
  // The formatted lines come to 33 + 8 = 41 characters, the limit for a description. at_means is
  // emptied because the description already says where the effects are computed.
  EffectsReport report{
      .model_name = std::move(model_name),
      .description = {"Partial derivatives of expected val. with",
                      "respect to the vector of characteristics.",
                      "They are computed at the means of the Xs.",
                      format::Text("(A33,F8.4)", "Conditional Mean at Sample Point ", single(mean)),
                      format::Text("(A33,F8.4)", "Scale Factor for Marginal Effects",
                                   single(slope))},
      .marks_dummies = false,
      .at_means = "",
      .shows_elasticities = true};
  if (latent_classes) report.description.emplace_back("B for latent class model is a wghted avrg.");
  ReportPartialEffects(engine, options, sample, prediction, fit, report);
}

}  // namespace rorode
