/*
 * Turns a fixed-effects fit into its printed and stored results: the regression report with its
 * summary lines, the listing of the estimated effects, the tests between nested models and the
 * predictions. Whether the fit holds period effects decides the title, the summary and the stored
 * scalars. Reported effects and their standard errors are multiplied by the panel's level factor,
 * while the fit itself stays in the units of estimation. Nothing here changes the fit.
 */
#include "linear/panel/fixed_effects_report.h"

#include <algorithm>
#include <cmath>

#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/output.h"
#include "common/run_control.h"
#include "common/text.h"
#include "estimation/results/predictions.h"
#include "format/fitted_numbers.h"
#include "linear/panel/panel_report.h"

namespace rorode {
namespace {

// The presence of period effects is the only sign of a two-way fit in this code, so a one-way fit
// must leave them empty.
bool IsTwoWay(const FixedEffects& fit) { return !fit.effects.of_period.empty(); }

// ---- The summary below the box.

void AddSizes(ReportLines& lines, std::string_view what, size_t empty,
              const std::vector<size_t>& sizes, size_t observations) {
  lines.AddLine("('Panel:',A6,' Empty',I7,',     Valid data',I9)", what, empty, sizes.size());
  // `sizes` must not be empty: the smallest and largest would be undefined and the average would
  // divide by zero.
  lines.AddLine("(13X,'Smallest',I4,',     Largest ',I11)", std::ranges::min(sizes),
                std::ranges::max(sizes));
  lines.AddLine("(13X,'Average group size in panel',F10.2)",
                static_cast<double>(observations) / sizes.size());
}

void AddPanelSizes(ReportLines& lines, const Panel& panel, bool with_periods) {
  std::vector<size_t> sizes(panel.groups().size());
  for (size_t g = 0; g < sizes.size(); ++g) sizes[g] = panel.groups()[g].size();
  // Declared groups without usable observations count as empty: 50 declared and 47 in the panel
  // give 3.
  AddSizes(lines, "Groups", panel.declared.layout.size() - sizes.size(), sizes, panel.size());
  if (!with_periods) return;
  sizes.assign(panel.period_count, 0);
  // Each observation's period serves as an index, so it must lie below `period_count`.
  for (const size_t period : panel.periods) ++sizes[period];
  AddSizes(lines, "Prds:", 0, sizes, panel.size());
}

void AddVariances(ReportLines& lines, const Panel& panel, const GroupMoments& moments,
                  const FixedEffects& fit) {
  const VectorView effects = fit.effects.of_group;
  // The sample variance of the effects, each group counting once whatever its size. It needs at
  // least two groups.
  const double of_effects =
      ComputeCentredMoments({&effects, 1}).products(0, 0) / (effects.size() - 1);
  const auto add_pair = [&](std::string_view label, double effect, double residual) {
    lines.AddLine("(A12,A15,8X,A15)", label, SqueezeBlanks(format::Text("(F15.6)", effect)),
                  SqueezeBlanks(format::Text("(F15.6)", residual)));
  };
  const std::string& y = panel.sample.y().name();
  lines.AddText("Variances    Effects a(i)         Residuals e(i,t)");
  add_pair("", of_effects, fit.variance);
  add_pair("Std.Devs.", std::sqrt(of_effects), std::sqrt(fit.variance));
  // The effects' share of the total variance: 3 for the effects and 1 for the residuals give 0.75.
  lines.AddLine("('Rho squared: Residual variation due to ai',F9.6)",
                of_effects / (of_effects + fit.variance));
  lines.AddLine("('Within groups variation in ',A8,1X,D14.5)", y, moments.within_squares());
  lines.AddLine("('R squared based on within group variation',F9.6)",
                1 - fit.sum_of_squares / moments.within_squares());
  lines.AddLine("('Between group variation in ',A8,1X,D14.5)", y, moments.between_squares());
}

void AddInvariantRegressors(ReportLines& lines, const PanelTask& task, const FixedEffects& fit) {
  constexpr size_t kMostNames = 5;
  if (fit.invariant.empty()) return;
  std::vector<std::string> names;
  for (const size_t j : fit.invariant) names.push_back(task.panel.sample.x[j].name());
  // The format below has five name fields before the closing word, so the list must have exactly
  // five entries. Two names are followed by three blanks; of seven, the first five are kept and "
  // more" is added.
  names.resize(kMostNames);
  lines.AddLine("(50('*'))");
  lines.AddLine("('These ',I2,' variables have no within group variation.')", fit.invariant.size());
  lines.AddLine("(5(A8,1X),A5)", names, fit.invariant.size() > kMostNames ? " more" : "");
  if (!task.options.panel.random_effects) {
    lines.AddText("They are  not included in the fixed effects model.");
  }
}

ReportLines Summary(const PanelTask& task, const GroupMoments& moments, const FixedEffects& fit) {
  ReportLines lines;
  lines.AddLine("('Estd. Autocorrelation of e(i,t)   =',F15.6)", fit.autocorrelation);
  if (fit.restrictions) lines.AddText(ConstraintLine(*fit.restrictions));
  for (const std::string& note : fit.notes) lines.AddText(note);
  lines.AddLine("(50('-'))");
  AddPanelSizes(lines, task.panel, IsTwoWay(fit));
  if (!IsTwoWay(fit)) AddVariances(lines, task.panel, moments, fit);
  AddInvariantRegressors(lines, task, fit);
  return lines;
}

std::string Title(const FixedEffects& fit) {
  if (fit.restrictions) return "Linearly Restricted Regression";
  return IsTwoWay(fit) ? "Least Squares with Group and Period Effects"
                       : "Least Squares with Group Dummy Variables";
}

// Those of all declared groups, and then those of the periods.
Vector InOneList(const Panel& panel, const Effects& effects) {
  // The periods therefore start at the number of declared groups, not at the number with data.
  // ListEffects relies on this when it numbers its rows.
  return Concatenate(panel.ForDeclaredGroups(effects.of_group), effects.of_period);
}

// ---- The tests.

// A model of the table, whose number stands in its name.
struct NestedModel {
  std::string_view name;
  double sum_of_squares;
  size_t degrees;
};

// A statistic that is not a number fails the comparison too, and so becomes 0 with a warning.
double PositiveOrWarn(Engine& engine, double statistic) {
  if (statistic > 0) return statistic;
  ReportWarning(engine, Message::NonpositiveTestStatistic);
  return 0;
}

// The models must be nested, `small` within `large`. For 100 observations, sums of squares 60 and
// 50 and degrees 97 and 88, the likelihood ratio is 100 * log(1.2) = 18.23 with 9 degrees of
// freedom, and F is (10 / 9) / (50 / 88) = 1.96.
void AddTest(ReportLines& table, const PanelTask& task, const NestedModel& large,
             const NestedModel& small) {
  // The degrees are unsigned; the minimum makes the count 0 where the larger model has more of
  // them, and keeps it from wrapping.
  const size_t count = small.degrees - std::min(large.degrees, small.degrees);
  const double ratio = small.sum_of_squares / large.sum_of_squares;
  const ChiSquaredTest lr{PositiveOrWarn(task.engine, task.panel.size() * std::log(ratio)), count};
  const FTest f =
      FTest::OfSumsOfSquares(small.sum_of_squares, large.sum_of_squares, count, large.degrees);
  // A3 prints just the first three characters of a name, such as "(4)", so each name must begin
  // with its number.
  table.AddLine("(A3,' vs ',A3,F10.2,I7,F7.4,1X,F9.2,1X,A,I8,F9.5)", large.name, small.name,
                lr.statistic, count, lr.p_value(), f.statistic, format::FormatCount(count, 5),
                large.degrees, f.p_value());
}

}  // namespace

ModelReport DescribeFixedEffects(const PanelTask& task, const GroupMoments& moments,
                                 const FixedEffects& fit) {
  const Panel& panel = task.panel;
  // Counts the dummy variables along with the slopes, as the fit's degrees are already net of
  // both.
  const size_t parameters = panel.size() - fit.degrees;
  RegressionSummary summary = SummarizePanelFit(panel, moments, parameters, fit.sum_of_squares);
  summary.title = Title(fit);
  summary.method = fit.instrumented.empty() ? "LSDV         least squares with fixed effects ...."
                                            : "LSDV/2SLS    two stage least squares, fixed effects";
  ModelReport report = RegressionReport(task.engine, task.options, panel.sample, summary, {}, {});
  report.below_box = Summary(task, moments, fit);

  Vector b = fit.slopes;
  SymmetricMatrix covariance = fit.covariance;
  if (IsTwoWay(fit))
    AppendConstant(b, covariance, moments.between.means, fit.variance / panel.size());
  // The marks go in after the constant has been appended, so that the -1 takes no part in its
  // variance. The constant comes last, so the indices of the regressors still hold.
  for (const size_t j : fit.invariant) covariance(j, j) = -1;  // The mark of one not estimated.
  SetEstimates(task, report, std::move(b), std::move(covariance));
  report.table.residual_degrees = fit.degrees;
  if (!IsTwoWay(fit)) {
    report.scalars.kreg = parameters - 1;
    report.fitted->record.kind = PredictionKind::FixedEffectsLinear;
    // The average effect, each group weighted by its size: effects 1 and 4 for groups of 30 and 10
    // give (30 + 40) / 40 = 1.75.
    report.fitted->record.ancillary = {
        panel.level_factor() * LongDot(fit.effects.of_group, moments.weights) / panel.size()};
  }
  report.scalars.rho = fit.autocorrelation;
  report.scalars.theta = {"SSQRDU", 0};
  report.scalars.others.push_back({"S2E", fit.variance});
  report.matrices = {EffectsMatrix(panel.level_factor() * InOneList(panel, fit.effects))};
  report.short_name = "FixdFcts";
  report.statistics = {{"Rsqrd", summary.r_squared}, {"s.d.", summary.s}};
  if (fit.restrictions) {
    // Replaces the whole list, so that the starred names mark the figures as those of a restricted
    // fit.
    report.statistics = {{"Rsqrd(*)", summary.r_squared},
                         {"s.d.(*)", summary.s},
                         {"F-stat", fit.restrictions->statistic}};
  }
  return report;
}

void ListEffects(const PanelTask& task, const GroupMoments& moments, const Sweep& sweep,
                 const FixedEffects& fit) {
  constexpr size_t kMostInWindow = 500;
  constexpr size_t kMostOfTwoWay = 6000;
  constexpr size_t kLinesOnPage = 50;
  Output& out = task.engine.out();
  const int level = task.options.settings.technical_output;
  // Returns before the standard errors are computed, which takes a quadratic form for every
  // effect.
  if ((level != 2 && level != 4) || out.is_off() || task.engine.run().IsReplicatePass()) return;

  const Panel& panel = task.panel;
  const bool two_way = IsTwoWay(fit);
  const Vector effects = panel.level_factor() * InOneList(panel, fit.effects);
  const Vector errors =
      panel.level_factor() * SquareRoots(InOneList(panel, EffectVariances(moments, sweep, fit)));
  const size_t groups = panel.declared.layout.size();
  // Only the two-way listing is cut short; a one-way listing shows every declared group.
  const size_t count = two_way ? std::min(effects.size(), kMostOfTwoWay) : effects.size();
  for (size_t i = 0; i < count; ++i) {
    const auto write = [&](const std::string& line) {
      // The first 500 rows go out as ordinary output and the rest to the output file alone. The
      // notice below appears once, just before the first row that the window lacks.
      i < kMostInWindow ? out.WriteOutputLine(line) : out.WriteLineToOutputFile(line);
    };
    if (i == kMostInWindow) {
      out.SendLineToOutputWindow(two_way ? "Output window filling. Use an output file."
                                         : "Output window filling up. Use an output file.");
    }
    // The page check stands first so that it runs for every row and is not skipped by the other
    // conditions. The last condition starts a new heading at the first period; a one-way listing
    // ends before it could hold.
    if (out.BreakPageAfter(kLinesOnPage) || i == 0 || i == groups) {
      write(two_way
                ? "       Estimated Fixed Effects - Full sets of effects, normalized to sum to 0"
                : "        Estimated Fixed Effects");
      write(format::Text("(7X,A6,7X,'Coefficient',7X,'Standard Error',7X,'t-ratio')",
                         i >= groups ? "Period" : (two_way ? "Group " : " Group")));
    }
    // Numbers start again at 1 for the periods: with 50 groups, row 50, counted from 0, is period
    // 1. A standard error that is not positive gives a t-ratio of 0 instead of a division by zero.
    write(format::Text("(7X,I6,F18.5,F21.5,F14.5)", 1 + (i < groups ? i : i - groups), effects[i],
                       errors[i], errors[i] > 0 ? effects[i] / errors[i] : 0.0));
  }
}

// `two_way` may be null, and then the fifth model and its tests are left out.
void PrintEffectTests(const PanelTask& task, const GroupMoments& moments, double pooled_squares,
                      const FixedEffects& one_way, const FixedEffects* two_way) {
  if (task.engine.out().is_off() || task.engine.run().IsReplicatePass()) return;
  // A two-stage fit does not minimise the sum of squares, so it is not nested in the least
  // squares fits below, and its sum may even exceed theirs.
  if (!one_way.instrumented.empty()) return;
  const size_t n = task.panel.size();
  // The tests below refer to these models by number, counted from 1, so the order here must match
  // the numbers in the names.
  std::vector<NestedModel> models{
      {"(1)  Constant term only", moments.total_squares(), n - 1},
      {"(2)  Group effects only", moments.within_squares(), n - task.panel.groups().size()},
      {"(3)  X - variables only", pooled_squares, n - one_way.slopes.size() - 1},
      {"(4)  X and group effects", one_way.sum_of_squares, one_way.degrees}};
  // Each pair gives the larger model first and then the one nested in it.
  std::vector<std::pair<size_t, size_t>> tests{{2, 1}, {3, 1}, {4, 1}, {4, 2}, {4, 3}};
  if (two_way) {
    models.push_back({"(5)  X ind.&time effects", two_way->sum_of_squares, two_way->degrees});
    tests.insert(tests.end(), {{5, 4}, {5, 3}});
  }

  ReportLines table;
  table.AddLine("(77('-'))");
  table.AddLine("(6X,'Test Statistics for the Fixed Effects Regression Model')");
  table.AddText("     Model              Log-Likelihood    Sum of Squares  R-squared");
  for (const NestedModel& model : models) {
    table.AddLine("(A24,F14.5,1X,F17.5,F11.5)", model.name,
                  NormalLogLikelihood(model.sum_of_squares, n), model.sum_of_squares,
                  1 - model.sum_of_squares / moments.total_squares());
  }
  table.AddLine("(24X,A16)", "Hypothesis Tests");
  table.AddLine("(9X,'Likelihood Ratio Test',11X,'F Tests')");
  table.AddText("         Chi-squared   d.f.   Prob         F   num   denom  P value");
  // The restrictions on the slopes are not among those that (3) puts on the effects.
  NestedModel restricted_pooled = models[2];
  // With 100 observations, 3 regressors, 10 groups and one restriction, (3) goes from 96 to 97
  // degrees and (4) has 88. The test then counts 9, the number of groups less one; without this
  // step it would count 8.
  restricted_pooled.degrees += one_way.restriction_count();
  for (const auto& [large, small] : tests) {
    AddTest(table, task, models[large - 1], small == 3 ? restricted_pooled : models[small - 1]);
  }
  table.AddLine("(77('-'))");
  task.engine.out().FlushReportLines(table);
}

void ListFixedEffectsPredictions(const PanelTask& task, const FixedEffects& fit) {
  if (!WantsPredictions(task.engine, task.options)) return;
  // Taking the effects out of a column of zeros leaves minus the effect that belongs to each
  // observation, which saves a separate lookup by group and period. The sign is turned back in the
  // call below.
  const Vector negated = LessEffects(Vector(task.panel.size()), fit.effects, task.panel);
  ListPanelPredictions(task, fit.slopes, -task.panel.level_factor() * negated);
}

NamedMatrix EffectsMatrix(Vector effects) {
  constexpr size_t kMostEffects = 50'000;
  // Cuts a long list and never pads a short one. The period effects stand at the end, so they are
  // the first to be lost.
  effects.resize(std::min(effects.size(), kMostEffects));
  return {"ALPHAFE", Matrix::Column(effects)};
}

}  // namespace rorode
