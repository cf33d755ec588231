// The partial effects and elasticities of the probabilities of three or more outcomes.

#include <algorithm>

#include "choice/logit/logit_forms.h"
#include "choice/logit/outcome_model.h"
#include "common/engine.h"
#include "common/matrix_table.h"
#include "common/model_options.h"
#include "common/output.h"
#include "common/run_control.h"
#include "common/text.h"
#include "estimation/model_setup.h"
#include "estimation/results/matrix_tables.h"
#include "format/fitted_numbers.h"
#include "numerics/linear_algebra.h"

namespace rorode {
namespace {

// Outcome numbers are printed in a single digit, so 0 to 9 is all that the format can show.
constexpr size_t kMostProbabilitiesListed = 10;
// A row takes 9 characters for the name and 10 for each outcome, so seven outcomes make a line of
// 79.
constexpr size_t kMostOutcomesAveraged = 7;

// dP(j)/dx, outcome after outcome.
Vector EffectsAt(const OutcomeModel& model, VectorView x) {
  // Uses dP/dx = P * d(log P)/dx, scaling each outcome's row of log slopes by its probability.
  // Element j * K + k of the result belongs to outcome j and regressor k of K; the table blocks
  // and the slices taken below rely on that order.
  const Vector p = model.Probabilities(x);
  Matrix effects = model.LogSlopes(x, p);
  for (size_t j = 0; j < p.size(); ++j) Scale(effects.row(j), p[j]);
  return ToVector(effects.elements());
}

ReportLines PointBox(const LogitData& data, const std::string& point, VectorView p) {
  constexpr size_t kWidth = 45;
  constexpr size_t kInLine = 5;
  const EffectsReport texts = EffectsAtMeans();
  ReportLines box = ReportLines::StartFramedBox(0, kWidth);
  for (const std::string& line : texts.description) box.AddText(line);
  box.AddText(texts.at_means);
  box.AddLine("('Observations used for means are  ',A8)", point);
  box.AddText("A full set is given for the entire set of");
  if (data.has_proportions()) {
    box.AddLine("('outcomes proportions ',A,1X,A,'...',A)", data.labels[0], data.labels[1],
                data.labels.back());
  } else {
    const std::string& y = data.sample.y().name();
    box.AddLine("('outcomes, ',A8,' =  0 to ',A8,' = ',I3)", y, y, p.size() - 1);
  }
  if (p.size() <= kMostProbabilitiesListed) {
    box.AddText("Probabilities at the mean values of X are");
    if (data.has_proportions()) box.AddText("  given below");
    // Five probabilities go on a line, so seven outcomes take two lines, 0 to 4 and 5 to 6.
    // Proportions skip the loop, as their probabilities appear in the headings of the table's
    // blocks.
    for (size_t first = 0; !data.has_proportions() && first < p.size(); first += kInLine) {
      std::string line = " ";
      for (size_t j = first; j < std::min(first + kInLine, p.size()); ++j) {
        line += format::Text("(1X,I1,'=',F5.3)", j, p[j]);
      }
      box.AddText(line);
    }
  }
  box.AddBoxRule();
  return box;
}

Vector PrintEffectsAt(Engine& engine, const ModelOptions& options, const LogitData& data,
                      const Fit& fit, const EvaluationPoint& point) {
  // The model is rebuilt from whatever coefficients the function is handed. That makes the effects
  // a function of the estimates, through which their covariance can be carried over to the
  // effects.
  const DerivedEstimates effects = DeltaMethod(
      [&](VectorView b) { return EffectsAt(OutcomeModel(options, data, b), point.values); },
      fit.estimates, fit.covariance);
  const Vector p = OutcomeModel(options, data, fit.estimates).Probabilities(point.values);
  EstimatesTable table{.dependent = data.sample.y().name(),
                       .estimates = effects.values,
                       .covariance = effects.covariance,
                       .kind = EstimatesKind::PartialEffects};
  // One block for each outcome, each over the full list of regressors, in the order in which
  // EffectsAt lays out its values.
  for (size_t j = 0; j < p.size(); ++j) {
    table.layout.blocks.push_back(Coefficients(
        format::Text("('Marginal effects on Prob[',A8,']  (Probability at mean =',F6.4,')')",
                     data.labels[j], p[j]),
        data.sample.x));
  }
  engine.out().FlushReportLines(PointBox(data, point.label, p));
  PrintEstimatesTable(engine, options, table);
  return effects.values;
}

void PrintEffectsAtPoints(Engine& engine, const ModelOptions& options, const LogitData& data,
                          const Fit& fit) {
  const SeriesList& x = data.sample.x;
  const std::vector<EvaluationPoint> points =
      SetUpPartialEffects(engine, options, data.sample, x, data.sample.Means(x));
  // One column for each point, holding all outcomes' effects one below the other.
  Matrix columns(data.outcome_count() * x.size(), points.size());
  std::vector<std::string> labels;
  for (const EvaluationPoint& point : points) {
    // The number of labels so far is the index of the column to fill, so the label must be added
    // after the column is set.
    SetColumn(columns, labels.size(), PrintEffectsAt(engine, options, data, fit, point));
    labels.push_back(point.label);
  }
  // The points are set side by side only when there are at least three. With four regressors, the
  // rows of outcome 2 start at row 8 of the columns.
  for (size_t j = 0; points.size() >= 3 && j < data.outcome_count(); ++j) {
    engine.out().Line("('Marginal effects on Prob[',A8,']')", data.labels[j]);
    PrintMarginalEffectsTable(engine, "MltLogit", NamesOf(x), labels,
                              SubMatrix(columns, j * x.size(), 0, x.size(), points.size()));
  }
}

// Each has a row for each outcome.
struct Averages {
  Matrix effects;
  Matrix elasticities;

  // Lets the partial sums of separate blocks be merged into one.
  Averages& operator+=(const Averages& other) {
    effects += other.effects;
    elasticities += other.elasticities;
    return *this;
  }
};

// Gives plain means over the observations, in which their weights play no part. The model is only
// read, and each block adds to the sum it is handed.
Averages AverageOverIndividuals(const OutcomeModel& model, const SeriesList& regressors, size_t n) {
  const Matrix zero(model.outcome_count(), regressors.size());
  const Averages sums = ParallelSum(n, Averages{zero, zero}, [&](Block block, Averages& sum) {
    model.ForEachObservation(regressors, block, [&](size_t, VectorView x, VectorView p) {
      const Matrix slopes = model.LogSlopes(x, p);
      for (size_t j = 0; j < p.size(); ++j) {
        // The probability times its log slope is the effect on the probability itself. The log
        // slope times x is the elasticity, with no probability in it: a slope of 0.2 at x = 5
        // gives 1.
        AddScaled(sum.effects.row(j), p[j], slopes.row(j));
        for (size_t k = 0; k < x.size(); ++k) sum.elasticities(j, k) += slopes(j, k) * x[k];
      }
    });
  });
  return {sums.effects / static_cast<double>(n), sums.elasticities / static_cast<double>(n)};
}

ReportLines AveragesTable(std::string_view title, const LogitData& data, const Matrix& values) {
  const size_t shown = std::min(data.outcome_count(), kMostOutcomesAveraged);
  std::string rule = "--------+";
  std::string header = "Variable|";
  for (size_t j = 0; j < shown; ++j) {
    rule += "---------+";
    header += RightJustifyText(data.labels[j], 8) + " |";
  }
  ReportLines table;
  table.AddLine("(/A/A/A/A)", title, rule, header, rule);
  for (size_t k = 0; k < values.columns(); ++k) {
    // The constant gets no row in the printed table, though the matrices stored later keep its
    // column.
    if (data.sample.x[k].name() == "ONE") continue;
    std::string row = LeftJustifyText(data.sample.x[k].name(), 8) + "|";
    for (size_t j = 0; j < shown; ++j) row += format::FormatToFit(values(j, k), 8, 4) + " |";
    table.AddText(row);
  }
  table.AddText(rule);
  return table;
}

}  // namespace

void ReportOutcomeEffects(Engine& engine, const ModelOptions& options, const LogitData& data,
                          const Fit& fit) {
  Output& out = engine.out();
  // Silence lasts until the function returns. A replicate pass still runs the calculations, so its
  // averages reach AveragedOverImputations and the stored matrices.
  const auto quiet = out.Silence(engine.run().IsReplicatePass());
  // The limit applies only to the tables at points, which need a covariance for every effect. The
  // averages below are computed for a model of any size.
  if (fit.estimates.size() <= kMaxParameters) {
    PrintEffectsAtPoints(engine, options, data, fit);
  } else {
    out.WriteOutputLine("Model is too large to analyze marginal effects.");
    out.WriteOutputLine("Matrix PARTIALS contains the marginal effects.");
  }
  Averages averages = AverageOverIndividuals(OutcomeModel(options, data, fit.estimates),
                                             data.sample.x, data.sample.size());
  // The averaging over imputations works on the flat elements, so each matrix is rebuilt in its
  // former shape.
  for (Matrix* averaged : {&averages.effects, &averages.elasticities}) {
    *averaged = Matrix(averaged->rows(), averaged->columns(),
                       AveragedOverImputations(engine, options, averaged->elements()));
  }
  if (data.outcome_count() > kMostOutcomesAveraged) {
    out.WriteOutputLine("Can only report effects for 7 outcomes.");
  }
  out.FlushReportLines(
      AveragesTable("Marginal Effects Averaged Over Individuals", data, averages.effects));
  out.FlushReportLines(AveragesTable("Averages of Individual Elasticities of Probabilities", data,
                                     averages.elasticities));
  // The matrices keep every outcome, including those that the printed tables leave out after the
  // seventh.
  StoreNamedMatrix(engine, "PARTIALS", averages.effects);
  StoreNamedMatrix(engine, "ELAST_ML", averages.elasticities);
}

}  // namespace rorode
