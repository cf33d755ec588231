// Heckman's (1979) least squares with the inverse Mills ratio, and Greene's (1981) covariance.

#include <algorithm>
#include <cmath>

#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/output.h"
#include "common/run_control.h"
#include "common/sample.h"
#include "common/text.h"
#include "count_survival/selection/selection_forms.h"
#include "estimation/gather_sample.h"
#include "estimation/least_squares_fit.h"
#include "estimation/model_setup.h"
#include "estimation/optimize.h"
#include "format/fitted_numbers.h"
#include "linear/start_values.h"
#include "numerics/cross_products.h"
#include "numerics/linear_algebra.h"

namespace rorode {
namespace {

// Compared with the size of the whole layout, so the coefficient of LAMBDA counts towards it.
constexpr size_t kMostRegressors = 100;

// The selected observations, whose regressors end with LAMBDA, as CorrectedLayout places its
// coefficient.
struct SecondStepData {
  // The series here, like the entries of the members below, are numbered by position among the
  // selected observations, not in the problem's sample.
  EstimationSample sample;
  SeriesList v;
  // Weight times delta, and times the control indicator if there is one. The weights are already
  // in it, so the cross products that take it must not weight again.
  Vector weighted_delta;
  Matrix weighted_slopes;  // Of lambda, with a row for each block of the selection equation.
};

// The weights are made to sum to the number of selected observations.
EstimationSample SelectedSample(Engine& engine, const ModelOptions& options,
                                const EstimationSample& all, std::span<const size_t> selected) {
  EstimationSample sample = all.Select(selected);
  if (!sample.weighted()) return sample;
  // With three selected observations of weights 1, 3 and 4, the total is 8 and the factor 3/8,
  // which gives 0.375, 1.125 and 1.5 with a sum of 3. The total is checked first, as it is the
  // divisor.
  const double total = sample.SumOfWeights();
  if (total <= options.weights.scale) Fail(engine, Message::WeightsSumTooSmall);
  sample.weights = Series(sample.weights.name(), sample.size() / total * sample.weights.values());
  return sample;
}

// A second dependent variable is zero for a control group, which needs no correction.
SecondStepData GatherSecondStep(Engine& engine, const ModelOptions& options,
                                const SelectionProblem& problem) {
  const SelectionRule& rule = problem.rule;
  const std::vector<size_t> selected =
      problem.sample.Where([&](size_t i) { return rule.Observes(problem.z[i]); });
  SecondStepData data{SelectedSample(engine, options, problem.sample, selected),
                      Select(problem.v, selected), Vector(selected.size()),
                      Matrix(rule.block_count(), selected.size())};
  Vector lambda(selected.size());
  // Each pass writes only the places of its own i, so the blocks can run at the same time without
  // a lock.
  ParallelBlocks(selected.size(), [&](Block block) {
    for (size_t i = block.begin; i < block.end; ++i) {
      // Two numberings meet here: data.v was cut down to the selected observations and takes i,
      // while problem.z still covers the whole sample and needs selected[i].
      const Selectivity at =
          rule.At(rule.equation.coefficients, ObservationOf(data.v, i), problem.z[selected[i]]);
      // A value of 0 makes lambda, delta and the slopes all 0, so that the observation enters the
      // regression without a correction. Lambda alone is left unweighted, because it becomes a
      // regressor and least squares applies the weights.
      const double q = data.sample.lhs.size() > 1 ? data.sample.lhs[1][i] : 1;
      lambda[i] = q * at.lambda;
      data.weighted_delta[i] = data.sample.weight(i) * q * at.delta;
      for (size_t m = 0; m < at.slopes.size(); ++m) {
        data.weighted_slopes(m, i) = data.sample.weight(i) * q * at.slopes[m];
      }
    }
  });
  // Must come last among the regressors, where CorrectedLayout has the coefficient c.
  data.sample.x.emplace_back("LAMBDA", std::move(lambda));
  return data;
}

ReportLines TreatmentHeader(const SelectionProblem& problem, const EstimationSample& sample) {
  ReportLines lines;
  const auto add = [&](std::string_view name, size_t count, double weight) {
    lines.AddLine("(A11,I19,F18.1)", name, count, weight);
  };
  // The untreated are found by subtraction, so the two groups add up to the data set. The sum of
  // weights pairs z with the sample, so both must cover the same observations.
  const Series treated = IndicatorAbove(problem.z, 0.5);
  const auto treated_count = static_cast<size_t>(Sum(treated));
  lines.AddLine("(77('-'))");
  lines.AddText("Treatment Effects Model");
  lines.AddLine("('Probit treatment equation based on ',A8,'  = 1')",
                RightJustifyText(problem.z.name(), 8));
  lines.AddText("Sample Data:      Data points     Sum of weights");
  add("Data set", sample.size(), sample.SumOfWeights());
  add("Treated", treated_count, sample.Sum(treated));
  add("Not Treated", sample.size() - treated_count, sample.SumOfWeights() - sample.Sum(treated));
  lines.AddLine("(77('-'))");
  return lines;
}

// Takes the number of data points from the caller, since the sample passed here holds only the
// selected observations.
ReportLines SelectionHeader(const SelectionProblem& problem, const EstimationSample& selected,
                            size_t data_points) {
  ReportLines box = ReportLines::StartFramedBox(0, 77);
  box.AddText("Sample Selection Model");
  box.AddText(problem.Description());
  if (problem.rule.observed == ObservedWhen::Always) {
    box.AddText("Sample is all observations.");
  } else {
    box.AddLine("('Selection rule is: Observations with ',A8,' =',I3)", problem.z.name(),
                static_cast<int>(problem.rule.selected_value()));
  }
  box.AddText("Results of selection:");
  box.AddLine("(18X,'Data points',5X,'Sum of weights')");
  box.AddLine("(A15,I11,F19.1)", "Data set", data_points, static_cast<double>(data_points));
  box.AddLine("(A15,I11,F19.1)", "Selected sample", selected.size(), selected.SumOfWeights());
  if (selected.lhs.size() > 1) {
    box.AddLine("('Indicator given for control group is ',A8)", selected.lhs[1].name());
  }
  box.AddBoxRule();
  box.StripBoxFrame();
  return box;
}

// The estimates with the corrected sigma and rho, whereas the summary has the fit of the least
// squares itself. If is_corrected is false, the covariance is that of ordinary least squares.
struct HeckmanFit {
  CorrectedRegression regression;
  RegressionSummary summary;
  double sigma = 0;
  double rho = 0;
  bool is_corrected = true;
};

// X'W dlambda / dg'
Matrix SlopeMoments(const SecondStepData& data, Columns x) {
  const size_t m = data.v.size();
  Matrix moments(x.size(), data.weighted_slopes.rows() * m);
  for (size_t block = 0; block < data.weighted_slopes.rows(); ++block) {
    SetBlock(moments, 0, block * m,
             CrossProducts(x, ViewsOf(data.v), data.weighted_slopes.row(block)));
  }
  return moments;
}

double BoundedCorrelation(Engine& engine, double rho) {
  if (std::abs(rho) <= 1) return rho;
  constexpr char kLine[] = "Estimated correlation is outside the range -1 < r < 1. Using 1.0";
  engine.out().trace().WriteTraceLine(kLine);
  engine.out().WriteOutputLine(kLine);
  return std::copysign(1.0, rho);
}

// A second list holds predictions of the regressors, which take their place except in the
// residuals.
HeckmanFit FitSecondStep(Engine& engine, const SecondStepData& data, const ParameterLayout& layout,
                         const SymmetricMatrix& held_covariance) {
  const EstimationSample& sample = data.sample;
  const size_t selectivity = layout.range(BlockRole::Selectivity).first;
  // The predictions cover only the original regressors, so LAMBDA has to be joined to them to keep
  // the columns in line with the layout.
  const SeriesList used = sample.z.empty() ? sample.x : Joined(sample.z, {sample.x[selectivity]});
  const LeastSquaresFit fit = FailingWith(ExitStatus::SingularCovariance, [&] {
    return FitLeastSquares(engine, sample.WithEquation(sample.y(), used));
  });

  const double n = fit.sum_of_weights;
  // Uses the actual regressors even if the coefficients came from predicted ones, so that the
  // variance is that of the model's own disturbance.
  const Vector e = Residuals(sample.y(), ViewsOf(sample.x), fit.coefficients);
  const double s2 = sample.Mean(ElementProduct(e, e));
  // The limit is relative to the variance of y: with a standard deviation of 10, a mean square of
  // 0.00001 or less counts as a perfect fit.
  if (s2 <= 1e-7 * std::pow(fit.y_standard_deviation, 2)) Fail(engine, Message::PerfectFit);
  const double c = fit.coefficients[selectivity];
  // Selection narrows the disturbance by c squared times delta, so the average of that is added
  // back. With s2 = 3.5, c = 1 and a mean delta of 0.5, the variance is 4, sigma is 2 and rho is
  // 0.5.
  const double variance = s2 + c * c * Sum(data.weighted_delta) / n;
  // Written as a negation so that a variance that is not a number fails as well.
  if (!(variance > 0)) Fail(engine, Message::SelectionNegativeVariance);
  const double rho = BoundedCorrelation(engine, c / std::sqrt(variance));

  const std::vector<VectorView> x = ViewsOf(used);
  // The first term adds the uncertainty of the held coefficients behind LAMBDA. The second takes
  // off what selection removes from each observation's variance, which is sigma squared times 1 -
  // rho squared times delta, not the constant sigma squared that the leading term of the
  // covariance assumes.
  const SymmetricMatrix correction =
      c * c * SandwichProduct(SlopeMoments(data, x), held_covariance) -
      rho * rho * variance * CrossProducts(x, data.weighted_delta);
  const SymmetricMatrix covariance =
      variance * fit.inverse_moments + SandwichProduct(fit.inverse_moments, correction);
  // The subtraction can leave a variance at or below zero in a finite sample. One such element is
  // enough to replace the whole covariance with the uncorrected one, and Describe adds a note
  // about it.
  const bool is_corrected =
      std::ranges::all_of(Diagonal(covariance), [](double v) { return v > 0; });

  RegressionSummary summary = RegressionSummary::Of(sample, sample.x.size(), n * s2);
  summary.s = std::sqrt(s2);
  return {{fit.coefficients, is_corrected ? covariance : s2 * fit.inverse_moments},
          summary,
          std::sqrt(variance),
          rho,
          is_corrected};
}

// Puts the second step into the form of a regression report, then replaces the parts where the
// selection model differs from plain least squares.
ModelReport Describe(Engine& engine, const ModelOptions& options, const SelectionProblem& problem,
                     const EstimationSample& sample, const ParameterLayout& layout,
                     const HeckmanFit& fit, bool is_step) {
  const auto value_line = [](std::string_view text, double value) {
    return format::Text("(A40,A10)", text, format::FormatToFit(value, 10, 5));
  };
  RegressionSummary summary = fit.summary;
  summary.title =
      problem.is_treatment ? "Treatment Effects Regression Model" : "Sample Selection Model";
  summary.kind = LeastSquaresKind::TwoStep;
  summary.is_preliminary = is_step;
  summary.notes = {value_line("Standard error corrected for selection", fit.sigma),
                   "Correlation of disturbance in regression",
                   value_line("and Selection Criterion (Rho)     =", fit.rho)};
  if (!fit.is_corrected) summary.notes.push_back("A corrected variance is < 0. -- OLS used");

  const auto& [b, covariance] = fit.regression;
  ModelReport report = RegressionReport(engine, options, sample, summary, b, covariance);
  report.table.layout = layout;
  report.table.linear_observations.reset();
  report.short_name = "Select";
  report.statistics = {{"Rho", fit.rho}, {"Sigma", fit.sigma}};
  // The stored scalar is the corrected sigma, while the summary that made the report had the
  // square root of the mean squared residual.
  report.scalars.s = fit.sigma;
  report.scalars.rho = fit.rho;
  report.scalars.logl = 0;
  report.scalars.lmda = {problem.sigma_name(), fit.sigma};
  // One column with b, then sigma and rho, and without c. Three regressors give five rows.
  report.third_matrix = {
      problem.matrix_name(),
      Matrix::Column(Concatenate(layout.range(BlockRole::Index).of(b), {{fit.sigma, fit.rho}}))};
  return report;
}

// Selection on z = 0 is stored as selection on 1 - z, for which g and c change their signs. A held
// probit's g follows b and c, with the probit's covariance, so that the variables of the probit
// have their effects through lambda(v'g).
FittedModel Stored(const ModelOptions& options, const SelectionProblem& problem,
                   const ParameterLayout& layout, const CorrectedRegression& regression) {
  const SelectionRule& rule = problem.rule;
  FittedModel model{.parameters = regression.estimates,
                    .covariance = regression.covariance,
                    .record = {.kind = PredictionKind::TwoStepSelection,
                               .index = problem.regressors,
                               .outcome = options.variables.lhs.front(),
                               .ancillary = {rule.selected_value()},
                               .held_equation = rule.equation}};
  const bool is_zero = rule.observed == ObservedWhen::Zero;
  // The blocks between b, c and g are set to zero, so effects computed from the stored model treat
  // the second step and the probit as uncorrelated. For a logit, g stays only in the held
  // equation.
  if (rule.equation.kind == HeldSelectionEquation::Kind::Probit) {
    model.record.second_index = rule.equation.regressors;
    model.parameters =
        Concatenate(model.parameters, (is_zero ? -1.0 : 1.0) * rule.equation.coefficients);
    model.covariance = BlockDiagonal(model.covariance, rule.equation.covariance);
  }
  // Where z is 0 lambda is negative, and it turns positive once the selection is on 1 - z. With c
  // = 0.5 and lambda = -0.8 the term is -0.4, and the stored -0.5 times 0.8 gives the same.
  if (is_zero) {
    const size_t c = layout.range(BlockRole::Selectivity).first;
    model.record.held_equation->coefficients *= -1;
    model.parameters[c] *= -1;
    // Changes the covariances of c with b, which stand before the diagonal of its row; its
    // variance keeps its sign. The probit's covariance needs no change, because all of g changes
    // sign together.
    Scale(model.covariance.lower_row(c).first(c), -1);
  }
  return model;
}

}  // namespace

// Gathers the selected observations with their LAMBDA, fits them, and reports as far as the role
// asks. A step stops after its table; the other two roles go on to the effects.
TwoStepFit EstimateTwoStepSelection(Engine& engine, const ModelOptions& options,
                                    const SelectionProblem& problem, TwoStepRole role) {
  const bool is_step = role == TwoStepRole::Step;
  const size_t k = problem.sample.x.size();
  // Predicted regressors take the places of the originals one for one, so there must be as many of
  // them, or none.
  if (!problem.sample.z.empty() && problem.sample.z.size() != k) {
    Fail(engine, Message::SelectionInstrumentMismatch);
  }
  const ParameterLayout layout = CorrectedLayout(problem.sample.x);
  CheckModelSize(engine, layout.size(), kMostRegressors);
  const SecondStepData data = GatherSecondStep(engine, options, problem);
  if (!engine.run().IsReplicatePass()) {
    engine.out().WriteResultsPageHeader();
    engine.out().FlushReportLines(
        problem.is_treatment ? TreatmentHeader(problem, data.sample)
                             : SelectionHeader(problem, data.sample, engine.sample().size()));
  }
  // Checked after the header, so that the counts are on the page when this fails. Four regressors
  // and LAMBDA make five parameters, which need at least six selected observations.
  if (data.sample.size() <= layout.size()) {
    Fail(engine, Message::SelectionInsufficientDegreesOfFreedom);
  }

  const HeckmanFit fit = FitSecondStep(engine, data, layout, problem.rule.equation.covariance);
  ModelReport report = Describe(engine, options, problem, data.sample, layout, fit, is_step);
  // As before maximum likelihood, the two steps only start the model.
  if (is_step) {
    PrintStepResults(engine, options, report);
    return {fit.regression, report.scalars};
  }
  const bool is_final = role == TwoStepRole::Model;
  if (is_final) {
    report.fitted = Stored(options, problem, layout, fit.regression);
    ReportAndStore(engine, options, report);
  } else {
    PrintResults(engine, options, report);
  }
  // Takes the problem's whole sample, not just the selected observations in data. The listing
  // below is left out when maximum likelihood is still to follow.
  ReportSelectionEffects(engine, options, problem.rule, problem.sample, fit.regression);
  if (is_final)
    ListSelectionPredictions(engine, options, problem, problem.rule, fit.regression.estimates);
  return {fit.regression, report.scalars};
}

}  // namespace rorode
