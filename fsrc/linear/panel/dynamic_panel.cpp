/*
 * Estimates a panel model with a lagged dependent variable by GMM in two steps and reports both. A
 * Calendar first gives the observations their periods, from their places in the groups or from a
 * date variable, and ReadModel settles the regressor blocks and the instrument pattern.
 * DynamicPanelMoments is built from these and serves both steps, which differ in the period
 * covariance they are handed. Describe turns either step into a report, but only the second goes
 * through ConcludePanelModel and on to the predictions.
 */
#include "linear/panel/dynamic_panel.h"

#include <algorithm>
#include <cmath>

#include "common/data_area.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/regression_options.h"
#include "common/output.h"
#include "common/run_control.h"
#include "common/scanning.h"
#include "common/text.h"
#include "criteria/parameter_layout.h"
#include "estimation/gather_sample.h"
#include "estimation/results/predictions.h"
#include "linear/panel/dynamic_panel_moments.h"
#include "linear/panel/panel_report.h"

namespace rorode {
namespace {

constexpr size_t kMostPeriods = 100;
// Counts the coefficient of the lag too, which leaves room for 49 regressors.
constexpr size_t kMostParameters = 50;
constexpr size_t kMostInstruments = 200;
// Shorter groups neither lengthen the calendar nor have their dates checked.
constexpr size_t kFewestRowsCounted = 3;
constexpr size_t kBoxWidth = 55;

using Periods = InstrumentPattern::Periods;

// ---- The set-up.

struct Calendar {
  std::vector<size_t> periods;  // Of each observation, from 0.
  // The highest period number, and so one less than the number of periods. It is also the order of
  // the period covariance matrices.
  size_t last_period = 0;
};

void RequireFewPeriods(Engine& engine, size_t count) {
  if (count <= kMostPeriods) return;
  Fail(engine, Message::DynamicPanelPeriodsRefused,
       "This estimator is limited to T(i) <= 100 periods..");
}

// Numbers the periods by place within the group. The calendar reaches at least to the declared
// size and further if a group of 3 or more rows does: a size of 5 gives a last period of 4, and a
// row at place 6 raises it to 6, which makes 7 periods.
Calendar PeriodsByPlace(const PanelTask& task) {
  const Panel& panel = task.panel;
  // The lower bound of 1 keeps the unsigned subtraction from wrapping round when no single size
  // was declared.
  Calendar calendar{.last_period = std::max<size_t>(task.options.panel.periods.size, 1) - 1};
  for (size_t g = 0; g < panel.groups().size(); ++g) {
    const Block rows = panel.groups()[g];
    // Periods are appended, so the groups must be visited in the order of their rows for the index
    // to match the observation.
    for (size_t i = rows.begin; i < rows.end; ++i) calendar.periods.push_back(panel.place(g, i));
    if (rows.size() < kFewestRowsCounted) continue;
    calendar.last_period = std::max(calendar.last_period, calendar.periods.back());
  }
  RequireFewPeriods(task.engine, calendar.last_period + 1);
  return calendar;
}

// Numbers the periods from the first date of the range, so that with a range from 1980 to 1984 the
// year 1983 is period 3. The range itself fixes the last period, here 4, whether or not a group
// reaches it.
Calendar PeriodsByDate(const PanelTask& task, const DateRange& range) {
  const auto require = [&](bool holds, std::string_view text) {
    if (!holds) Fail(task.engine, Message::DynamicPanelPeriodsRefused, text);
  };
  // A difference of 3 between the dates means at least four periods.
  require(range.first > 0 && range.last - range.first >= 3,
          "Invalid values given for First date - Last Date in DATE=...");
  // Every period has instruments of its own.
  require(range.last - range.first <= static_cast<long>(kMostInstruments),
          "You have too many instruments (moment conditions).");
  const Panel& panel = task.panel;
  const Series dates = GatherSeries(task.engine, panel.sample, range.variable);
  // Periods start at 0 and stay so for the rows of groups that the loop passes over.
  Calendar calendar{std::vector<size_t>(panel.size()),
                    static_cast<size_t>(range.last - range.first)};
  for (size_t g = 0; g < panel.groups().size(); ++g) {
    const Block rows = panel.groups()[g];
    if (rows.size() < kFewestRowsCounted) continue;
    // The limit applies here to the rows of one group; the range of dates may be longer.
    RequireFewPeriods(task.engine, rows.size());
    // The date that place 0 would have. If the first usable row has place 2 and date 1982, the
    // origin is 1980, and a row at place 4 must then be dated 1984. Gaps between rows are thus
    // allowed if the dates show them too. The origin is a whole number, so a fractional date fails
    // the comparison.
    const double origin = std::round(dates[rows.begin]) - panel.place(g, rows.begin);
    for (size_t i = rows.begin; i < rows.end; ++i) {
      require(dates[i] == origin + panel.place(g, i),
              "DATE=variable for DPD must give a sequence of integers");
      require(dates[i] >= range.first && dates[i] <= range.last,
              "Date given is not within First - Last as in command.");
      // The range was checked first because a date before it would give a negative difference,
      // which has no unsigned value.
      calendar.periods[i] = static_cast<size_t>(dates[i] - range.first);
    }
  }
  return calendar;
}

struct DynamicModel {
  struct Variances {
    double u;
    double e;
  };

  RegressorBlocks blocks;
  // Set if ;START gives six values. They then take the place of the first step's period covariance
  // in the second step.
  std::optional<Variances> variances;
  InstrumentPattern pattern;
};

// Reads four block sizes that must add up to k, optionally followed by the two variances. The
// model is changed only after the sizes have been accepted.
void ReadStart(Engine& engine, std::string_view text, size_t k, DynamicModel& model) {
  const auto require = [&](bool holds, std::string_view message) {
    if (!holds) Fail(engine, Message::DynamicPanelBadStart, message);
  };
  const std::optional<OptionValues> list = TryReadOptionValue(engine, text);
  require(list.has_value(), "Unable to read your ;START=LIST specification");
  const VectorView values = list->values;
  require(values.size() == 4 || values.size() == 6,
          ";START=list must give KX1,KX2,KF1,KF2[,s2u,s2e]");
  const std::optional<RegressorBlocks> blocks = RegressorBlocks::Of(values, k);
  if (!blocks) {
    // Chooses between two messages. With k = 5, the sizes 3, 2, 1, -1 add up correctly and are
    // reported as negative, while 2, 1, 1, 0 are reported for their sum. A list with both faults
    // gets the message about the sum.
    const bool is_sum_wrong = Sum(values.first(4)) != k || std::ranges::min(values.first(4)) >= 0;
    Fail(engine, Message::DynamicPanelBadStart,
         is_sum_wrong ? "4 values given in ;START must sum to number of RHS"
                      : "4 values given in ;START must be nonnegative");
  }
  model.blocks = *blocks;
  if (values.size() == 4) return;
  require(values[4] > 0 && values[5] > 0, "Values given for s2u and s2e must be positive.");
  model.variances = {values[4], values[5]};
}

// The first character chooses the periods, and an A after the comma chooses the Amemiya and
// MaCurdy form, so "P,A" asks for both. Any other first character, or an empty text, leaves the
// default periods of InstrumentPattern.
InstrumentPattern ReadPattern(std::string_view text) {
  InstrumentPattern pattern{.amemiya_macurdy = After(text, ',').starts_with('A')};
  if (text.starts_with('A')) pattern.periods = Periods::All;
  if (text.starts_with('P')) pattern.periods = Periods::UpToCurrent;
  if (text.starts_with('0')) pattern.periods = Periods::Current;
  return pattern;
}

DynamicModel ReadModel(const PanelTask& task) {
  const ModelOptions& options = task.options;
  const size_t k = task.panel.sample.x.size();
  DynamicModel model{.blocks = {k},
                     .pattern = ReadPattern(options.regression->instrument_pattern.value_or(""))};
  // Without ;START the blocks made from k alone remain.
  if (options.parameters.start) ReadStart(task.engine, *options.parameters.start, k, model);
  if (k + 1 > kMostParameters) {
    Fail(task.engine, Message::DynamicPanelModelRefused,
         "Your model is too large for this pgm. (> 50 RHS vars.)");
  }
  // Balance is judged by the declaration, not by counting rows: one size for all groups and no
  // dates.
  const bool is_balanced = options.panel.periods.size > 0 && !options.regression->dates;
  if (model.pattern.periods == Periods::UpToCurrent && !is_balanced) {
    Fail(task.engine, Message::DynamicPanelModelRefused,
         "Unable to construct model for ZTYPE=P and unbalanced panel");
  }
  return model;
}

// ---- The results.

ReportLines Box(std::string_view step, const InstrumentPattern& pattern,
                const ChiSquaredTest& sargan) {
  constexpr double kNegligible = 0.01;
  constexpr double kOverwhelming = 1000;
  // Indexed by the value of Periods, so the texts must keep the order of that enumeration.
  constexpr std::string_view kPatterns[] = {
      "[f(1)] + current, prior, future [x(1),x(2)]", "[f(1)] + current + all previous [x(1),x(2)]",
      "[f(1)] + current and one lag of [x(1),x(2)]", "[f(1)] + current values of      [x(1),x(2)]"};
  // The extremes are set by hand: a statistic of at most 0.01 gets probability 1, and one above
  // 1000 gets 0 if there are degrees of freedom.
  double p = sargan.statistic <= kNegligible ? 1 : sargan.p_value();
  if (sargan.degrees > 0 && sargan.statistic > kOverwhelming) p = 0;
  ReportLines box = ReportLines::StartFramedBox(0, kBoxWidth);
  box.AddText("Arellano/Bond/Bover IV Estimator for Dynamic");
  box.AddText("Panel Data Models");
  box.AddText(step);
  box.AddText("Pattern requested for instrumental variables is:");
  box.AddText(kPatterns[static_cast<size_t>(pattern.periods)]);
  box.AddText(pattern.amemiya_macurdy ? "Amemiya and MaCurdy form for last row of Z matrix"
                                      : "Hausman and Taylor form for last row of Z matrix");
  box.AddLine("('Bhargava/Sargan Spec. Test:',F12.5)", sargan.statistic);
  box.AddLine("('Degrees of freedom =',I4,', Prob =',F7.5)", sargan.degrees, p);
  box.AddBoxRule();
  return box;
}

ModelReport Describe(const PanelTask& task, const DynamicModel& model,
                     const DynamicPanelMoments& moments, const DynamicEstimates& estimates,
                     std::string_view step) {
  const EstimationSample& sample = task.panel.sample;
  const size_t count = estimates.coefficients.size();
  // One degree of freedom for each instrument beyond the number of coefficients: 12 instruments
  // and 5 coefficients leave 7. Taking the larger count first makes the result 0, not a wrapped
  // unsigned number, if there are fewer instruments.
  const ChiSquaredTest sargan{estimates.criterion,
                              std::max(moments.instrument_count(), count) - count};
  ModelReport report{.box = Box(step, model.pattern, sargan),
                     .table = {.dependent = sample.y().name(),
                               .estimates = estimates.coefficients,
                               .covariance = estimates.covariance},
                     .scalars = {.ssqrd = estimates.variance,
                                 .s = std::sqrt(estimates.variance),
                                 .sumsqdev = estimates.variance * moments.equation_count(),
                                 .kreg = count,
                                 .nreg = moments.equation_count()},
                     .short_name = "DynPanel"};
  // The blocks must follow the order of the coefficients, with the regressors first and the lag
  // last. Predictions later finds the lag's coefficient through its role in this layout.
  report.table.layout.blocks =
      model.blocks.Headed(sample.x, {"Exogenous variables uncorrelated with u(i)",
                                     "Exogenous variables may be correlated with u(i)",
                                     "Time invariant variables uncorrelated with u(i)",
                                     "Time invariant variables correlated with u(i)"});
  report.table.layout.blocks.push_back({"Lagged value of the dependent variable",
                                        {{format::Text("(A5,'lag')", sample.y().name()), "B_LAG"}},
                                        BlockRole::Lag});
  // These are the values from ;START as given, so both steps report the same ones.
  if (model.variances) {
    report.scalars.lmda = {"SSQRDE", model.variances->e};
    report.scalars.theta = {"SSQRDU", model.variances->u};
  }
  return report;
}

// Missing where the row before has no y.
Vector Predictions(const Panel& panel, const ParameterLayout& layout, VectorView b,
                   double missing) {
  const double lag = layout.range(BlockRole::Lag).of(b)[0];
  Vector predictions(panel.size(), missing);
  for (size_t g = 0; g < panel.groups().size(); ++g) {
    // The first row of a group has no row before it and keeps the missing code.
    for (size_t i = panel.groups()[g].begin + 1; i < panel.groups()[g].end; ++i) {
      // A gap also breaks the lag: with places 0, 1, 3 the third row stays missing, because the
      // row before it is two periods back.
      if (panel.place(g, i) != panel.place(g, i - 1) + 1) continue;
      // The lag is the observed y, not the previous prediction, so errors do not build up along a
      // group.
      predictions[i] = IndexOf(panel.sample.x, b, i) + lag * panel.sample.y()[i - 1];
    }
  }
  return predictions;
}

void ListDynamicPredictions(const PanelTask& task, VectorView predictions) {
  const Panel& panel = task.panel;
  Output& out = task.engine.out();
  out.WriteOutputLine("Predicted values and residuals for a fitted dynamic panel model");
  out.Rule(63, '=');
  out.WriteOutputLine("Individual  Period         Actual     Prediction       Residual");
  for (size_t g = 0; g < panel.groups().size(); ++g) {
    // Asked once per group, so that a long listing can be interrupted.
    task.engine.run().ThrowIfStopped();
    for (size_t i = panel.groups()[g].begin; i < panel.groups()[g].end; ++i) {
      const double y = panel.sample.y()[i];
      // The last column is 30 characters wide and takes either two numbers of 15 or the
      // placeholder of the same length. Groups appear under their declared numbers, counted from
      // 1.
      out.Line("(I10,I8,F15.6,A30)", panel.declared_numbers[g] + 1, panel.place(g, i) + 1, y,
               task.engine.data().IsMissingValue(predictions[i])
                   ? " [No data, T=0] [No data, T=0]"
                   : format::Text("(2F15.6)", predictions[i], y - predictions[i]));
    }
  }
}

void Predict(const PanelTask& task, const ParameterLayout& layout, VectorView b) {
  const double missing = task.engine.data().missing().code;
  const Vector predictions = Predictions(task.panel, layout, b, missing);
  Vector residuals = task.panel.sample.y().values() - predictions;
  for (size_t i = 0; i < residuals.size(); ++i) {
    // Subtracting the missing code gave a meaningless number, which is replaced here. The exact
    // comparison works because Predictions wrote this same code.
    if (predictions[i] == missing) residuals[i] = missing;
  }
  // Does nothing if no name was asked for or no variable could be prepared.
  const auto keep = [&](const OptionText& name, VectorView values) {
    if (!name) return;
    if (const auto variable = PrepareKeptVariable(task.engine, task.options, *name)) {
      StoreSeries(task.engine, task.panel.sample, *variable, values);
    }
  };
  const PredictionOptions& asked = task.options.predictions;
  keep(asked.fitted, predictions);
  keep(asked.residuals, residuals);
  if (asked.list) ListDynamicPredictions(task, predictions);
}

// The shared effect u enters each cell and e the diagonal alone. With e = 1, u = 0.5 and two
// periods, the diagonal is 1.5 and the other cells are 0.5.
SymmetricMatrix ErrorComponents(const DynamicModel::Variances& variances, size_t periods) {
  return variances.e * SymmetricMatrix::Identity(periods) +
         variances.u * OuterProduct(Vector(periods, 1));
}

}  // namespace

void EstimateDynamicPanelGmm(const PanelTask& task) {
  const std::optional<DateRange>& dates = task.options.regression->dates;
  Calendar calendar = dates ? PeriodsByDate(task, *dates) : PeriodsByPlace(task);
  const size_t periods = calendar.last_period;
  const DynamicModel model = ReadModel(task);
  const DynamicPanelMoments moments(task.panel.sample, std::move(calendar.periods), periods,
                                    model.blocks, model.pattern);
  if (moments.instrument_count() > kMostInstruments) {
    Fail(task.engine, Message::DynamicPanelPeriodsRefused,
         "You have too many instruments (moment conditions).");
  }
  // Without a group of 4 periods there are no moments to speak of, however many rows there are.
  if (moments.group_count() == 0) {
    Fail(task.engine, Message::DynamicPanelPeriodsRefused,
         "No group has the T(i) >= 4 periods that DPD needs.");
  }
  // There must be more equations than coefficients, which are the regressors and the lag.
  if (moments.equation_count() <= task.panel.sample.x.size() + 1) {
    Fail(task.engine, Message::PanelTooFewObservations);
  }

  // The identity stands in for a period covariance that is not known yet.
  DynamicEstimates first = moments.Estimate(SymmetricMatrix::Identity(periods));
  // Written as a negation so that a variance that is not a number is refused as well.
  if (!(first.variance > 0)) Fail(task.engine, Message::PerfectFit);
  // The identity carries no scale, so the variance is brought in afterwards: with a variance of 4,
  // a criterion of 40 becomes 10. The second step needs no such correction, as its matrix already
  // holds variances.
  first.covariance *= first.variance;
  first.criterion /= first.variance;
  PrintResults(task.engine, task.options,
               Describe(task, model, moments, first, "One step GMM/IV estimator"));

  // With variances from ;START this step does not depend on the first one's estimates.
  const DynamicEstimates second = moments.Estimate(
      model.variances ? ErrorComponents(*model.variances, periods) : first.period_covariance);
  ModelReport report = Describe(task, model, moments, second, "2nd step GMM/IV with robust VC");
  // The predictions use the coefficients returned here, together with the layout of the same
  // report.
  const Vector b = ConcludePanelModel(task, report);
  if (WantsPredictions(task.engine, task.options)) Predict(task, report.table.layout, b);
}

}  // namespace rorode
