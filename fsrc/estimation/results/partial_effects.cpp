#include "estimation/results/partial_effects.h"

#include "common/engine.h"
#include "common/model_options.h"
#include "common/output.h"
#include "common/report_lines.h"
#include "common/run_control.h"
#include "estimation/model_setup.h"
#include "estimation/results/estimates_table.h"
#include "estimation/results/matrix_tables.h"
#include "numerics/linear_algebra.h"

namespace rorode {
namespace {

constexpr size_t kBoxWidth = 45;

ReportLines Heading(const EffectsReport& report, std::string_view where) {
  ReportLines box = ReportLines::StartFramedBox(0, kBoxWidth);
  for (const std::string& line : report.description) box.AddText(line);
  box.AddText(where);
  box.AddBoxRule();
  return box;
}

}  // namespace

void ReportPartialEffects(Engine& engine, const ModelOptions& options,
                          const EstimationSample& sample, const IndexPrediction& prediction,
                          const Fit& fit, const EffectsReport& report) {
  if (!options.output.partial_effects || engine.run().IsReplicatePass()) return;
  const SeriesList variables = prediction.variables();
  const std::vector<bool> dummies =
      report.marks_dummies ? MarkDummyVariables(variables) : std::vector<bool>(variables.size());
  Vector means;
  for (const Series& x : variables) means.push_back(Sum(x) / static_cast<double>(x.size()));
  const std::vector<EvaluationPoint> points =
      SetUpPartialEffects(engine, options, sample, variables, means);

  const auto print = [&](const ReportLines& heading, const DerivedEstimates& effects,
                         const std::vector<bool>& discrete) {
    ParameterBlock block = Coefficients("", variables);
    for (size_t k = 0; k < discrete.size(); ++k) block.parameters[k].is_dummy = discrete[k];
    engine.out().FlushReportLines(heading);
    PrintEstimatesTable(engine, options,
                        {.dependent = sample.y().name(),
                         .blocks = {block},
                         .estimates = effects.values,
                         .covariance = effects.covariance,
                         .kind = EstimatesKind::PartialEffects});
  };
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
      if (point[k] < 0 || point[k] > 1) discrete[k] = false;
    }
    const DerivedEstimates effects =
        EffectsAtPoint(prediction, fit.estimates, fit.covariance, discrete, point);
    ReportLines heading = Heading(report, "They are computed at the means of the Xs");
    heading.AddLine("('Observations used for means are ',A8)", label);
    heading.AddBoxRule();
    print(heading, effects, discrete);
    SetColumn(columns, labels.size(), effects.values);
    labels.push_back(label);
  }
  if (points.size() >= 3) {
    PrintMarginalEffectsTable(engine, report.model_name, NamesOf(variables), labels, columns);
  }
}

}  // namespace rorode
