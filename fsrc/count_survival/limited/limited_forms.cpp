/*
 * Turns the user's limits and sample into a problem ready for estimation, and its fit into a
 * report. SetUpLimitedProblem first gathers the outcome, from cells for Grouped and from
 * thresholds otherwise, and then runs the starting regression on the rows that suit the model. The
 * LimitedProblem it returns carries what the start values, the limit descriptions and the report
 * read later. Parameters are found through the layout by role, except that the coefficients of x
 * must come first.
 */
#include "count_survival/limited/limited_forms.h"

#include <algorithm>
#include <cmath>

#include "common/messages.h"
#include "common/model_options.h"
#include "estimation/starting_regression.h"
#include "format/format.h"
#include "numerics/linear_algebra.h"

namespace rorode {
namespace {

// Both bounds are inclusive and apply to the limits as given in the options, before CellLimits
// works on them: 98 pass, 99 fail.
constexpr size_t kFewestCellLimits = 2;
constexpr size_t kMostCellLimits = 98;

struct ModelNames {
  std::string_view heading;
  std::string_view table;
};

// Grouped shares the heading CENSORED with the tobit and differs from it only in the table name.
ModelNames NamesOfModel(const ModelOptions& options) {
  if (options.code == ModelCode::Truncation) return {"TRUNCATED", "Truncatn"};
  if (options.code == ModelCode::Lognormal) return {"LOGNORMAL", "Lognorml"};
  return {"CENSORED", options.code == ModelCode::Grouped ? "Grouped" : "Tobit"};
}

std::string Title(const ModelOptions& options) {
  return format::Text("('Limited Dependent Variable Model - ',A10,' Regression')",
                      NamesOfModel(options).heading);
}

// Adds weights, not rows: with weights 0.5, 2 and 1 and the second row at a limit, the result is
// 1.5.
double CountNonlimitObservations(const EstimationSample& sample, const LimitedOutcome& outcome) {
  return ParallelSum(sample.size(), 0.0, [&](Block block, double& count) {
    for (size_t i = block.begin; i < block.end; ++i) {
      count += outcome.is_between_limits(i) * sample.weight(i);
    }
  });
}

// The outcome must have been gathered from problem.sample as it stands, since row i is looked up
// in both.
EstimationSample BetweenLimits(Engine& engine, const LimitedProblem& problem) {
  const std::vector<size_t> between =
      problem.sample.Where([&](size_t i) { return problem.outcome.is_between_limits(i); });
  if (between.empty()) {
    Fail(engine, problem.sample.weighted() ? Message::WeightsSumTooSmall
                                           : Message::InsufficientDegreesOfFreedom);
  }
  return problem.sample.Select(between);
}

// Leaves nonlimit_observations at 0; the report of a grouped model stores the limits in its place.
void SetUpCells(Engine& engine, const ModelOptions& options, LimitedProblem& problem) {
  const size_t count = options.limits.values.size();
  if (count < kFewestCellLimits || count > kMostCellLimits) Fail(engine, Message::GroupedCellCount);
  problem.limits = CellLimits(options);
  problem.outcome = GatherCells(engine, problem.sample, problem.sample.y(), problem.limits);
}

void SetUpThresholds(Engine& engine, const ModelOptions& options, LimitedProblem& problem) {
  const bool truncated = options.code == ModelCode::Truncation;
  const LimitForm form = truncated ? LimitForm::Truncated : LimitForm::Censored;
  problem.limits = CensoringLimits(options);
  problem.outcome = GatherLimitedOutcome(engine, problem.sample, form, problem.limits);
  // The first outcome decides which rows stay; the second is gathered anew because dropping rows
  // shifts the rest. If row 0 goes, the old row 1 becomes row 0, and the old outcome would
  // describe the wrong observation.
  if (truncated) {
    problem.sample = BetweenLimits(engine, problem);
    problem.outcome = GatherLimitedOutcome(engine, problem.sample, form, problem.limits);
  }
  // Counted after truncation, so that it refers to the sample the likelihood uses. It is zero, for
  // example, when every outcome lies at a limit.
  problem.nonlimit_observations = CountNonlimitObservations(problem.sample, problem.outcome);
  if (problem.nonlimit_observations == 0) Fail(engine, Message::DependentHasNoVariation);
}

}  // namespace

LimitedProblem SetUpLimitedProblem(Engine& engine, const ModelOptions& options,
                                   const EstimationSample& sample, std::string_view start_title) {
  LimitedProblem problem{.sample = sample};
  const std::string title = start_title.empty() ? Title(options) : std::string(start_title);
  // Writes into problem by reference; each branch below sets up the outcome before calling it.
  const auto regress = [&](const EstimationSample& regression) {
    problem.least_squares = FitStartingRegression(engine, options, regression, title);
  };
  if (options.code == ModelCode::Grouped) {
    SetUpCells(engine, options, problem);
    // The regression takes its dependent variable from the gathered cells, not from the sample's
    // own y.
    regress(sample.WithEquation(problem.outcome.y, sample.x));
  } else if (options.code == ModelCode::Lognormal) {
    SetUpThresholds(engine, options, problem);
    // Only the starting regression is confined to the rows between the limits; problem.sample
    // keeps the others.
    regress(BetweenLimits(engine, problem));
  } else {
    SetUpThresholds(engine, options, problem);
    // Uses problem.sample, not the argument, because truncation may have shortened it.
    regress(problem.sample);
  }
  return problem;
}

// Without ;Het the result is empty even if ;Rh2 is given, as that list may then belong to a joint
// tobit's second equation. With ;Het, ;Rh2 takes precedence over the variance list.
TermList VarianceVariables(const ModelOptions& options) {
  if (!options.heterogeneity.requested) return {};
  return options.variables.rh2.empty() ? options.heterogeneity.variance : options.variables.rh2;
}

std::vector<std::string> DescribeLimits(Engine& engine, const LimitedProblem& problem) {
  if (problem.outcome.form == LimitForm::Grouped) {
    std::vector<std::string> lines =
        CellLines(MeanLimits(engine, problem.sample, problem.limits), {});
    // Neighbouring cells share a limit, so 5 limits make 4 cells.
    lines.insert(lines.begin(), {format::Text("('Censoring Thresholds for the',I3,' cells:')",
                                              problem.limits.size() - 1),
                                 " y   Lower   Upper y   Lower    Upper"});
    return lines;
  }
  std::vector<std::string> lines = ThresholdLines(engine, problem.limits);
  if (problem.outcome.form == LimitForm::Truncated) {
    lines.push_back(format::Text("('Observations after truncation',I10)", problem.sample.size()));
  }
  return lines;
}

ParameterLayout LimitedLayout(const EstimationSample& sample,
                              std::vector<ParameterBlock> after_index) {
  ParameterLayout layout{
      Coefficients("Primary Index Equation for Model", sample.x, "B", BlockRole::Index)};
  std::ranges::move(after_index, std::back_inserter(layout.blocks));
  return layout;
}

// With three x and two z, b takes positions 0 to 2, the variance terms 3 and 4, and Sigma 5;
// without z, Sigma moves up to 3.
ParameterLayout LimitedRegressionLayout(const EstimationSample& sample, const SeriesList& z) {
  std::vector<ParameterBlock> after_index;
  if (!z.empty())
    after_index.push_back(Coefficients("Heteroscedasticity Term", z, "C", BlockRole::Variance));
  after_index.push_back({"Disturbance standard deviation", {{"Sigma"}}, BlockRole::Scale});
  return LimitedLayout(sample, std::move(after_index));
}

// A least squares variance of 6.25 starts Sigma at 2.5.
Vector StartFromLeastSquares(const LimitedProblem& problem, const ParameterLayout& layout) {
  const LeastSquaresFit& least_squares = problem.least_squares;
  return PlacedByRole(layout, {{BlockRole::Index, least_squares.coefficients},
                               {BlockRole::Scale, {{std::sqrt(least_squares.variance)}}}});
}

ModelReport LimitedReport(Engine& engine, const ModelOptions& options,
                          const LimitedProblem& problem, const Fit& fit, ModelSummary summary,
                          std::vector<ParameterBlock> after_index) {
  return LimitedReport(engine, options, problem, fit, std::move(summary),
                       LimitedLayout(problem.sample, std::move(after_index)));
}

// The layout must follow the order of fit.estimates, because a block's position is used directly
// as an index into them.
ModelReport LimitedReport(Engine& engine, const ModelOptions& options,
                          const LimitedProblem& problem, const Fit& fit, ModelSummary summary,
                          ParameterLayout layout) {
  const EstimationSample& sample = problem.sample;
  if (summary.title.empty()) summary.title = Title(options);
  summary.sample = SampleSummary::Of(sample);

  ModelReport report = LikelihoodReport(engine, options, sample, fit, std::move(summary));
  report.short_name = NamesOfModel(options).table;
  report.table.layout = std::move(layout);
  // Relies on the coefficients of x standing first, as LimitedLayout places them.
  if (!options.parameters.keep_all) report.parameters_in_b = sample.x.size();
  // Searches the report's copy, since the argument has been moved from.
  if (const auto scale = report.table.layout.find(BlockRole::Scale))
    report.scalars.s = fit.estimates[scale->first];
  report.scalars.sy = problem.least_squares.y_standard_deviation;
  report.scalars.ybar = problem.least_squares.y_mean;
  if (problem.outcome.form == LimitForm::Grouped) {
    Vector limits = MeanLimits(engine, sample, problem.limits);
    std::ranges::transform(limits, limits.begin(), StorableLimit);
    report.third_matrix = {"LIMITS", Matrix::Column(limits)};
  } else {
    report.scalars.theta = {"NONLIMTS", problem.nonlimit_observations};
  }
  return report;
}

// A limit held in a variable is refused even if all its values are 0, and so are two limits of 0.
bool CensoredAtZeroFromBelow(const LimitOptions& limits) {
  const bool at_zero =
      limits.values.empty() || (limits.values.size() == 1 && !limits.values.front().variable &&
                                limits.values.front().value == 0);
  return at_zero && !limits.upper && !limits.truncation;
}

}  // namespace rorode
