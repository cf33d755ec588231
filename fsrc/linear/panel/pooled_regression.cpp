/*
 * Fits the two regressions of a panel that leave group effects out, one on all observations and
 * one on the group means, and turns each into a report. Both work from the moments in
 * GroupMoments: FitPooled adds the within part to the between part and solves, while FitGroupMeans
 * solves the between part alone. The pooled fit also feeds the tests for a group effect, which
 * need one pass over the group means. FitPooled must run before DescribePooled, which takes its
 * result, whereas DescribeGroupMeans does its own fit.
 */
#include "linear/panel/pooled_regression.h"

#include <cmath>

#include "common/messages.h"
#include "common/model_options.h"
#include "estimation/gather_sample.h"
#include "linear/panel/panel_covariance.h"
#include "linear/panel/panel_report.h"

namespace rorode {
namespace {

// A sum of squares found from moments is rounding error below this share of the total.
constexpr double kRounding = 1e-14;

// The sums over the groups of 1/T, T², the squared total residual, d and d², where d is what the
// regressors leave of the squared length of the group's dummy variable, and q = T - d is what they
// explain of it.
struct GroupSums {
  double inverse_sizes = 0;
  double squared_sizes = 0;
  double squared_totals = 0;
  double d = 0;
  double squared_d = 0;
  double squared_q = 0;
  SymmetricMatrix spread;  // Of T (xbar(i) - xbar, 1).

  void operator+=(const GroupSums& other) {
    inverse_sizes += other.inverse_sizes;
    squared_sizes += other.squared_sizes;
    squared_totals += other.squared_totals;
    d += other.d;
    squared_d += other.squared_d;
    squared_q += other.squared_q;
    spread += other.spread;
  }
};

// Works from the group means alone: T times the residual at the means is the sum of the group's
// residuals. The regressors are centred on the overall means, which makes the constant orthogonal
// to them, so it adds just 1/n to the quadratic form in the slopes.
GroupSums SumOverGroups(const GroupMoments& moments, const MomentFit& fit) {
  const size_t k = fit.coefficients.size() - 1;
  const VectorView slopes = VectorView(fit.coefficients).first(k);
  const SymmetricMatrix inverse = SubMatrix(fit.inverse_moments, 0, k);
  const CentredMoments& all = moments.between;
  const GroupSums zero{.spread = SymmetricMatrix(k + 1)};
  return ParallelSum(moments.weights.size(), zero, [&](Block block, GroupSums& sums) {
    // The loop overwrites the first k elements for each group; the last stays 1 and stands for the
    // constant in the spread.
    Vector x(k + 1, 1.0);
    for (size_t g = block.begin; g < block.end; ++g) {
      for (size_t j = 0; j < k; ++j) x[j] = moments.means[j][g] - all.means[j];
      const VectorView centred = VectorView(x).first(k);
      const double t = moments.weights[g];
      const double total = t * (moments.means[k][g] - all.means[k] - Dot(centred, slopes));
      // With n = 50, T = 5, one regressor with inverse moment 0.02 and a centred mean of 1, q = 25
      // (0.02 + 0.02) = 1, which leaves d = 4.
      const double q = t * t * (1 / all.sum_of_weights + QuadraticForm(inverse, centred));
      sums.inverse_sizes += 1 / t;
      sums.squared_sizes += t * t;
      sums.squared_totals += total * total;
      sums.d += t - q;
      sums.squared_d += (t - q) * (t - q);
      sums.squared_q += q * q;
      AddOuterProduct(sums.spread, t * t, x);
    }
  });
}

// tr((MD)²), with M the residual maker of the pooled regression and D the block-diagonal matrix of
// ones of the groups: the sum of d² and of the squared cross products of the dummies that the
// regressors explain, s(i)'(X'X)^-1 s(j) for i != j.
double TraceOfSquare(const GroupSums& sums, const MomentFit& fit, double n) {
  const size_t k = fit.coefficients.size() - 1;
  const SymmetricMatrix inverse =
      BlockDiagonal(SubMatrix(fit.inverse_moments, 0, k), SymmetricMatrix::Identity(1) / n);
  // With A the inverse and S the spread, tr(ASAS) is the sum of (s(i)'A s(j))² over all pairs of
  // groups, found without a loop over the pairs.
  const Matrix product = inverse * sums.spread;
  double trace = 0;
  for (size_t i = 0; i <= k; ++i) {
    for (size_t j = 0; j <= k; ++j) trace += product(i, j) * product(j, i);
  }
  // The trace includes the pairs i = j, whose terms are q². They are taken out, and d² stands in
  // their place.
  return sums.squared_d + trace - sums.squared_q;
}

// Breusch and Pagan (1980), Baltagi and Li (1990), Moulton and Randolph (1989).
GroupEffectTests TestForGroupEffects(const GroupMoments& moments, const MomentFit& fit) {
  const GroupSums sums = SumOverGroups(moments, fit);
  const double n = moments.between.sum_of_weights;
  const double groups = moments.weights.size();
  // Without group effects the residuals of a group tend to cancel in its total, and this ratio is
  // near 1.
  const double ratio = sums.squared_totals / fit.sum_of_squares;
  // The size n gives the Breusch-Pagan form, and the number of groups times the harmonic mean of T
  // the Baltagi-Li form. In a balanced panel they agree: for 10 groups of 5 both sizes are 50, and
  // a ratio of 2 gives 0.5 · 50² / (250 - 50) = 6.25. The divisor is positive once some group has
  // two observations.
  const auto lm = [&](double size) {
    return 0.5 * std::pow(size * (ratio - 1), 2) / (sums.squared_sizes - size);
  };
  const double df = n - fit.coefficients.size();
  // The ratio has mean d / df and this variance when there is no group effect, which standardizes
  // it. Rounding can leave the variance at zero or below; the statistic is then 0.
  const double variance =
      2 * (df * TraceOfSquare(sums, fit, n) - sums.d * sums.d) / (df * df * (df + 2));
  return {lm(n), lm(groups * groups / sums.inverse_sizes),
          variance > 0 ? (ratio - sums.d / df) / std::sqrt(variance) : 0};
}

// The column of ones is joined last because the coefficients have their constant there. The
// residuals are computed from the data, since the moments hold no more than their sum of squares.
RobustPanelCovariance RobustPooledCovariance(const PanelTask& task, const MomentFit& pooled) {
  const EstimationSample& sample = task.panel.sample;
  const SeriesList x = Joined(sample.x, {GatherSeries(task.engine, sample, VariableId::One)});
  LinearFit fit{pooled.coefficients, x, pooled.inverse_moments};
  ComputeResiduals(fit, sample.y(), x, sample.weights);
  return RobustCovariance(task, fit, sample.size() - x.size(), PanelModel::Pooled);
}

void AddTests(ReportLines& lines, const GroupEffectTests& tests) {
  lines.AddText("[High values of  LM favor FEM/REM over base model]");
  lines.AddLine("('Baltagi-Li form of LM Statistic   =',F15.5,'  [= BP if balanced panel]')",
                tests.baltagi_li);
  // Leaves the line out for a negative statistic as well as for the 0 that marks one that could
  // not be computed.
  if (tests.moulton_randolph > 0) {
    lines.AddLine("('Moulton/Randolph form:SLM N[0,1]  =',F15.5)", tests.moulton_randolph);
  }
}

void AddUnconditionalAnova(ReportLines& lines, const Panel& panel, const GroupMoments& moments) {
  const auto add = [&](std::string_view source, double squares, size_t degrees) {
    lines.AddLine("(A10,G14.5,I11,1X,G14.5)", source, squares, degrees, squares / degrees);
  };
  lines.AddLine("(50('-'))");
  lines.AddLine("('Panel Data Analysis of ',A8,10X,'[',A3,' way]')", panel.sample.y().name(),
                "ONE");
  if (panel.rho) lines.AddLine("('Autocorrelation model, RHO=',F12.6)", *panel.rho);
  lines.AddText("               Unconditional ANOVA (No regressors)");
  lines.AddText("Source         Variation  Deg. Free.   Mean Square");
  // The degrees of freedom of the first two rows add up to the third: 50 observations in 10 groups
  // give 9 + 40 = 49.
  add("Between", moments.between_squares(), panel.groups().size() - 1);
  add("Residual", moments.within_squares(), panel.size() - panel.groups().size());
  add("Total", moments.total_squares(), panel.size() - 1);
  lines.AddLine("(50('-'))");
}

ModelReport ReportWithConstant(const PanelTask& task, const RegressionSummary& summary, Vector b,
                               SymmetricMatrix covariance) {
  ModelReport report =
      RegressionReport(task.engine, task.options, task.panel.sample, summary, {}, {});
  // Works on the by-value arguments, so the caller's fit keeps its own coefficients, and comes
  // before they are moved into the report.
  RestoreConstant(task.panel, b, covariance);
  SetEstimates(task, report, std::move(b), std::move(covariance));
  return report;
}

}  // namespace

PooledRegression FitPooled(const PanelTask& task, const GroupMoments& moments) {
  constexpr double kLeastVariation = 1e-9;
  if (moments.total_squares() <= kLeastVariation)
    Fail(task.engine, Message::DependentHasNoVariation);
  // Without variation inside the groups, the group means would explain everything and leave no
  // residual for a model with effects.
  if (moments.within_squares() <= 0) Fail(task.engine, Message::PerfectFit);
  // Deviations about the overall mean split into a between and a within part, so their sum gives
  // the moments of all observations. The work is done on a copy because FitGroupMeans needs the
  // between part alone.
  CentredMoments all = moments.between;
  all.products += moments.within;
  const std::optional<MomentFit> fit = SolveMoments(all);
  if (!fit) FailCollinear(task.engine);
  if (fit->sum_of_squares <= kRounding * moments.total_squares()) {
    Fail(task.engine, Message::PerfectFit);
  }
  return {*fit, fit->sum_of_squares / (task.panel.size() - fit->coefficients.size()),
          TestForGroupEffects(moments, *fit)};
}

ModelReport DescribePooled(const PanelTask& task, const GroupMoments& moments,
                           const PooledRegression& pooled) {
  const MomentFit& fit = pooled.fit;
  RegressionSummary summary =
      SummarizePanelFit(task.panel, moments, fit.coefficients.size(), fit.sum_of_squares);
  summary.title = "OLS Without Group Dummy Variables";
  summary.breusch_pagan = {pooled.tests.breusch_pagan, 1};
  // Without the robust option this holds neither a matrix nor notes, and value_or below falls back
  // on s²(X'X)^-1.
  const RobustPanelCovariance robust = WantsRobustCovariance(task.options)
                                           ? RobustPooledCovariance(task, fit)
                                           : RobustPanelCovariance{};
  ModelReport report =
      ReportWithConstant(task, summary, fit.coefficients,
                         robust.matrix.value_or(pooled.variance * fit.inverse_moments));
  report.short_name = "LinearRg";
  report.scalars.rho = task.panel.rho.value_or(0);
  AddTests(report.below_box, pooled.tests);
  for (const std::string& note : robust.notes) report.below_box.AddText(note);
  AddUnconditionalAnova(report.below_box, task.panel, moments);
  return report;
}

std::optional<MomentFit> FitGroupMeans(const GroupMoments& moments) {
  const SymmetricMatrix& between = moments.between.products;
  // The order counts the regressors and the dependent variable, which equals the number of
  // coefficients with the constant. With 3 regressors at least 5 groups are needed, so one degree
  // of freedom is left.
  if (moments.weights.size() <= between.order()) return std::nullopt;
  // A regressor with the same mean in every group, such as a period dummy in a balanced panel, has
  // nothing but rounding here. It is measured against its within variation, and the last row, the
  // dependent variable, is not tested.
  for (size_t j = 0; j + 1 < between.order(); ++j) {
    if (between(j, j) <= kRounding * moments.within(j, j)) return std::nullopt;
  }
  return SolveMoments(moments.between);
}

ModelReport DescribeGroupMeans(const PanelTask& task, const GroupMoments& moments) {
  const std::optional<MomentFit> fit = FitGroupMeans(moments);
  if (!fit) FailCollinear(task.engine);
  if (fit->sum_of_squares <= kRounding * moments.total_squares()) {
    FailPerfectFit(task.engine, "Group Means Regression");
  }
  // The weights are scaled to sum to the number of groups.
  const size_t groups = moments.weights.size();
  const size_t count = fit->coefficients.size();
  // With 10 groups and 50 observations, scale is 0.2. It applies to sums of squares; R squared is
  // a ratio, from which it cancels.
  const double scale = groups / moments.between.sum_of_weights;
  RegressionSummary summary{.title = "Group Means Regression"};
  summary.sample = {"YBAR(i.)", "NTi/Nobs", groups};
  summary.parameters = count;
  summary.mean = moments.between.means.back();
  summary.standard_deviation = std::sqrt(scale * moments.between_squares() / (groups - 1));
  summary.sum_of_squares = scale * fit->sum_of_squares;
  summary.s = std::sqrt(summary.sum_of_squares / (groups - count));
  summary.r_squared = 1 - fit->sum_of_squares / moments.between_squares();
  summary.log_likelihood = NormalLogLikelihood(summary.sum_of_squares, groups);

  // The covariance needs no scale: it would multiply the variance and divide the inverse moments
  // by the same factor.
  ModelReport report =
      ReportWithConstant(task, summary, fit->coefficients,
                         fit->sum_of_squares / (groups - count) * fit->inverse_moments);
  report.table.linear_observations = report.scalars.nreg = groups;
  report.scalars.kreg = count - 1;
  report.short_name = "GrpMeans";
  report.statistics = {{"Rsqrd", summary.r_squared}, {"s.d.ebar", summary.s}};
  return report;
}

}  // namespace rorode
