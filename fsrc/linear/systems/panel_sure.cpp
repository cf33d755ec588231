// Seemingly unrelated regressions with one equation for each group of a balanced panel.
#include <cmath>

#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/system_options.h"
#include "common/variable_list.h"
#include "criteria/sandwich.h"
#include "estimation/linear_restrictions.h"
#include "estimation/results/model_report.h"
#include "format/fitted_numbers.h"
#include "linear/plain_sample.h"
#include "linear/systems/stacked_system.h"
#include "linear/systems/sure.h"
#include "linear/variance/balanced_panel.h"
#include "statistics/descriptive/summaries.h"

namespace rorode {
namespace {

// Bounds groups times regressors, and the next one observations times regressors: 100 groups with
// 6 regressors would have 600 coefficients and are refused.
constexpr size_t kMostCoefficients = 500;
constexpr size_t kMostValues = 250'000;
constexpr std::string_view kCollinear = "Collinearity problem. Cannot compute OLS for equations.";
constexpr std::string_view kSingularGls = "Moment matrix for FGLS is singular. Exit FGLS";
constexpr std::string_view kRule = "(60('-'))";

void Require(Engine& engine, bool condition, std::string_view otherwise) {
  if (!condition) Fail(engine, Message::PanelSpecificationRefused, otherwise);
}

// Fail does not return, so the result is known to hold a value when it is moved out.
template <class Result>
Result Required(Engine& engine, std::optional<Result> result, std::string_view otherwise) {
  Require(engine, result.has_value(), otherwise);
  return std::move(*result);
}

BalancedPanel PanelOf(Engine& engine, const EstimationSample& sample, size_t periods) {
  const size_t k = sample.x.size();
  // Comes first because it also rules out a periods of 0, by which the next lines divide. It
  // leaves each group a positive number of degrees of freedom, by which FitGroups divides.
  Require(engine, k < periods, ";PDS must give the sample size > #rhs vars.");
  Require(engine, sample.size() % periods == 0, "# obs is not a multiple of the sample size.");
  const size_t groups = sample.size() / periods;
  Require(engine, groups * k <= kMostCoefficients, "Number of estimated parameters is > 500.");
  // The groups' residual covariance has a rank of at most the number of periods, so with 20 groups
  // of 10 periods it would be singular.
  Require(engine, groups <= periods, "Number of equations must be < sample size.");
  Require(engine, sample.size() * k <= kMostValues,
          "Data matrix [X1,...,XM] too large (> 250,000)");
  return {groups, periods};
}

std::vector<SystemEquation> GroupEquations(const EstimationSample& sample,
                                           const BalancedPanel& panel) {
  std::vector<SystemEquation> equations;
  for (size_t i = 0; i < panel.groups(); ++i) {
    const auto part = [&](const Series& column) {
      return Series(column.name(), ToVector(panel.GroupOf(column, i)));
    };
    equations.push_back({part(sample.y())});
    for (const Series& column : sample.x) equations.back().x.push_back(part(column));
  }
  return equations;
}

// The covariance of the groups' residuals.
struct Disturbances {
  Disturbances(Engine& engine, const BalancedPanel& panel, VectorView residuals)
      : sigma(panel.ResidualCovariance(residuals)),
        factor(Required(engine, Cholesky::Of(sigma, kSingularTolerance),
                        "Residual covariance matrix is singular.")) {}

  // The log determinant that sigma would have without correlation. For variances 2 and 3 and a
  // covariance of 1 it is log 6 = 1.792, against log 5 = 1.609 from the factor.
  double UncorrelatedLogDeterminant() const {
    double sum = 0;
    for (const double variance : Diagonal(sigma)) sum += std::log(variance);
    return sum;
  }

  // Declared before factor, which the constructor computes from it.
  SymmetricMatrix sigma;
  Cholesky factor;
};

struct GroupLeastSquares {
  SystemEstimates estimates;
  Vector residuals;
};

// Fits the groups one by one and lays their coefficients and residuals end to end in the order of
// the groups. The covariance is block diagonal, unless the robust form fills in the blocks between
// groups.
GroupLeastSquares FitGroups(Engine& engine, std::span<const SystemEquation> equations,
                            bool robust) {
  GroupLeastSquares groups;
  SymmetricMatrix& covariance = groups.estimates.covariance;
  SeriesList scores;
  for (const auto& [y, x] : equations) {
    const LinearFit fit = Required(engine, SolveLeastSquares(y, x), kCollinear);
    groups.estimates.coefficients = Concatenate(groups.estimates.coefficients, fit.coefficients);
    groups.residuals = Concatenate(groups.residuals, fit.residuals);
    // The sandwich needs the bare inverse moments on its outside, so the robust form leaves the
    // residual variance out. Otherwise a sum of squares of 36 from 20 periods and 2 regressors
    // scales the block by 36 / 18 = 2.
    const double variance = robust ? 1 : fit.sum_of_squares / (y.size() - x.size());
    covariance = BlockDiagonal(covariance, variance * fit.inverse_moments);
    // A row of scores is a period and the columns are the coefficients of all groups, so products
    // over the rows also catch the correlation between groups in the same period.
    for (const Series& column : x) scores.emplace_back("", ElementProduct(column, fit.residuals));
  }
  if (robust) covariance = Sandwich(covariance, WhiteMeat(scores, {}));
  return groups;
}

// That each group has the k coefficients of the last.
ChiSquaredTest EqualityTest(const SystemEstimates& estimates, size_t k) {
  const size_t count = estimates.coefficients.size() - k;
  LinearRestrictions equal{Matrix(count, count + k), Vector(count),
                           std::vector(count, Relation::Equal)};
  for (size_t row = 0; row < count; ++row) {
    equal.r(row, row) = 1;
    equal.r(row, count + row % k) = -1;
  }
  return WaldTest(equal, estimates.coefficients, estimates.covariance)
      .value_or(ChiSquaredTest{0, count});
}

ReportLines TestsBox(const BalancedPanel& panel, const ChiSquaredTest& equality,
                     const Disturbances& separate, const Disturbances& pooled) {
  ReportLines box;
  const auto add_test = [&](std::string_view name, const ChiSquaredTest& test) {
    box.AddLine("(A49,'=',A)", name, format::FormatToFit(test.statistic, 9, 2));
    box.AddLine("('Degrees of freedom =',A,', P value =',F7.4)",
                format::FormatCount(test.degrees, 4), test.p_value());
  };
  // There is one correlation to test for each pair of groups: 4 groups give 6 degrees of freedom.
  const size_t pairs = panel.groups() * (panel.groups() - 1) / 2;
  box.AddLine(kRule);
  box.AddText("SURE Model. Estimator is feasible GLS.");
  box.AddLine("(A,' equations,',A,' observations')", format::FormatCount(panel.groups(), 2),
              format::FormatCount(panel.periods(), 5));
  add_test("Wald statistic for parameter equality constraint", equality);
  add_test("LM   statistic for uncorrelated disturbances",
           {CorrelationLmStatistic(separate.sigma, panel.periods()), pairs});
  add_test("LM statistic based on pooled model",
           {CorrelationLmStatistic(pooled.sigma, panel.periods()), pairs});
  box.AddText("Log determinants based OLS:            Pooled  Unrestricted");
  box.AddLine("(15X,'  Correlated',F18.3,F14.3)", pooled.factor.log_determinant(),
              separate.factor.log_determinant());
  box.AddLine("(15X,'Uncorrelated',F18.3,F14.3)", pooled.UncorrelatedLogDeterminant(),
              separate.UncorrelatedLogDeterminant());
  box.AddLine(kRule);
  return box;
}

std::vector<ParameterBlock> GroupBlocks(Engine& engine, const ModelOptions& options,
                                        const SeriesList& x, size_t groups) {
  std::vector<std::string> names;
  if (options.output.labels) names = ReadListFromCommand(engine, *options.output.labels, groups);
  std::vector<ParameterBlock> blocks;
  // Groups count from 1 here. Those beyond the given names get a default, and the number is padded
  // in the heading but not in the prefix: group 3 has [03] and B3.
  for (size_t i = 1; i <= groups; ++i) {
    const std::string name =
        i <= names.size() ? names[i - 1] : "Eq(" + format::FormatCount(i, 2) + ")";
    const std::string number = std::to_string(i);
    blocks.push_back(
        Coefficients((i < 10 ? "[0" : "[") + number + "] Equation = " + name, x, "B" + number));
  }
  return blocks;
}

void ShowPooled(Engine& engine, const ModelOptions& options, const EstimationSample& sample,
                std::string_view title, const Vector& b, const SymmetricMatrix& covariance) {
  ModelReport report{.table = {sample.y().name(), {Coefficients("", sample.x)}, b, covariance}};
  report.box.AddLine(kRule);
  report.box.AddText(title);
  report.box.AddLine(kRule);
  PrintResults(engine, options, report);
}

}  // namespace

// One pass without iteration: least squares for the groups and for the pool give two residual
// covariances, and each weights its own GLS fit. A singular matrix in any of these ends the
// command before the results are printed, and the pooled fits count here even without ;Pool.
void EstimatePanelSure(Engine& engine, const ModelOptions& options) {
  const EstimationSample sample = GatherPlainSample(engine, options, Weighting::Ignored);
  const BalancedPanel panel = PanelOf(engine, sample, options.panel.periods.size);
  panel.WarnOfLostPeriods(engine, sample);
  const size_t k = sample.x.size();
  const std::vector<SystemEquation> equations = GroupEquations(sample, panel);
  const GroupLeastSquares groups = FitGroups(engine, equations, options.covariance.robust);
  const LinearFit pooled = Required(engine, SolveLeastSquares(sample.y(), sample.x), kCollinear);
  const Disturbances of_groups(engine, panel, groups.residuals);
  const Disturbances of_pool(engine, panel, pooled.residuals);
  const SystemEstimates gls =
      Required(engine, StackedSystem(equations).Solve(of_groups.factor.Inverse()), kSingularGls);
  const LinearFit pooled_gls =
      Required(engine, panel.SolveGls(sample.y(), sample.x, of_pool.factor), kSingularGls);

  // The printed table may be that of least squares, but the equality test and the stored estimates
  // are those of GLS.
  const SystemEstimates& shown = options.output.show_least_squares ? groups.estimates : gls;
  ModelReport report{
      .box = TestsBox(panel, EqualityTest(gls, k), of_groups, of_pool),
      .table = {sample.y().name(), GroupBlocks(engine, options, sample.x, panel.groups()),
                shown.coefficients, shown.covariance},
      .scalars = {.kreg = gls.coefficients.size(), .nreg = panel.periods()},
      .matrices = {{"B_SURE", Transpose({panel.groups(), k, gls.coefficients})},
                   {"R_SURE", CorrelationsOf(of_groups.sigma).ToFull()}},
      .short_name = "SURE/3S",
      .already_shown = true};
  PrintResults(engine, options, report);
  if (options.system->pooled) {
    ShowPooled(engine, options, sample, "Pooled SURE Model. Estimator is feasible GLS.",
               pooled_gls.coefficients, pooled_gls.inverse_moments);
    // The coefficients stay those of least squares, and the covariance alone allows for the
    // correlation between groups.
    ShowPooled(engine, options, sample, "OLS for pooled model with corrected VC matrix",
               pooled.coefficients, panel.PanelCorrectedCovariance(pooled));
    report.matrices.push_back({"B_POOL", Matrix::Column(pooled_gls.coefficients)});
    report.matrices.push_back({"V_POOL", pooled_gls.inverse_moments.ToFull()});
    report.matrices.push_back({"R_POOL", CorrelationsOf(of_pool.sigma).ToFull()});
  }
  // Must follow the printing: GLS is what gets stored, even when ;OLS had least squares shown, and
  // an earlier assignment would print GLS in their place.
  report.table.estimates = gls.coefficients;
  report.table.covariance = gls.covariance;
  ReportAndStore(engine, options, report);
}

}  // namespace rorode
