// The survival function without regressors: an actuarial life table for each stratum, the
// product-limit (Kaplan and Meier, 1958) estimates with Greenwood's standard errors, the hazard at
// each distinct exit time, the log-rank and Gehan-Wilcoxon tests that the strata share one survival
// function, and a Gompertz model for each stratum.

#include <algorithm>
#include <cmath>
#include <numeric>

#include "common/data_area.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/names.h"
#include "common/options/descriptive_options.h"
#include "common/options/survival_options.h"
#include "common/output.h"
#include "common/plot_description.h"
#include "common/report_lines.h"
#include "common/run_control.h"
#include "count_survival/survival/survival_command.h"
#include "count_survival/survival/survival_data.h"
#include "estimation/gather_sample.h"
#include "estimation/optimize.h"
#include "estimation/results/model_report.h"
#include "estimation/results/predictions.h"
#include "likelihoods/survival/survival_laws.h"
#include "numerics/factorization.h"
#include "numerics/probability/distributions.h"

namespace rorode {
namespace {

constexpr size_t kMostObservations = 60000;
constexpr size_t kMostStrata = 9;
constexpr size_t kUsualIntervals = 10;
constexpr size_t kMostIntervals = 120;
// Durations closer than this are one distinct time in the listings and the tests.
constexpr double kTieTolerance = 1e-6;

struct Spell {
  double duration = 0;
  bool ended = false;
  size_t stratum = 0;  // from 0
  size_t ordinal = 0;  // in the sample, from 0
};

// The spells of all strata together, so that the homogeneity tests can walk the pooled times while
// the tables pick out one stratum at a time. A count can be 0 until PrintHeading has refused empty
// strata, so that call comes before the tables.
struct SpellData {
  std::vector<Spell> sorted;  // by duration, exits first; otherwise in sample order
  size_t strata = 1;
  std::vector<size_t> counts;  // of each stratum
  std::string duration_name, status_name, stratum_name;
};

SpellData GatherSpells(Engine& engine, const ModelOptions& options) {
  const DurationSample durations = GatherDurations(engine, options);
  const size_t n = durations.sample.size();
  if (n > kMostObservations) Fail(engine, Message::SurvivalTooManyObservations);
  RequireDurations(engine, durations.durations, /*positive=*/false);

  SpellData data;
  data.duration_name = durations.durations.name();
  data.status_name = durations.status.empty() ? "ONE" : durations.status.name();
  std::vector<size_t> strata(n, 0);
  if (options.panel.stratum) {
    const Series codes = GatherSeries(engine, durations.sample, Term(*options.panel.stratum));
    data.stratum_name = codes.name();
    for (size_t i = 0; i < n; ++i) {
      // The fraction is dropped, so a code of 2.7 means stratum 2 and is stored as 1. The negated
      // range test also refuses a NaN.
      const double code = std::trunc(codes[i]);
      if (!(code >= 1 && code <= kMostStrata)) Fail(engine, Message::SurvivalInvalidStratification);
      strata[i] = static_cast<size_t>(code) - 1;
      // The number of strata is the highest code seen, not the number of different codes: codes 1
      // and 3 alone give three strata, the second of them empty.
      data.strata = std::max(data.strata, strata[i] + 1);
    }
  }
  data.counts.assign(data.strata, 0);
  data.sorted.resize(n);
  for (size_t i = 0; i < n; ++i) {
    data.sorted[i] = {durations.durations[i], durations.has_ended(i), strata[i], i};
    ++data.counts[strata[i]];
  }
  // At equal durations the exits come first, so a spell censored at that time is still counted at
  // risk when the exits are taken. The stable sort keeps the sample order among the rest.
  std::ranges::stable_sort(data.sorted, [](const Spell& a, const Spell& b) {
    if (a.duration != b.duration) return a.duration < b.duration;
    return a.ended > b.ended;
  });
  return data;
}

void PrintHeading(Engine& engine, const SpellData& data) {
  ReportLines box = ReportLines::StartFramedBox(1, 50);
  box.AddText("Estimated Survival Function");
  box.AddLine("(A28,A8)", "Duration variable is", data.duration_name);
  box.AddLine("(A28,A8)", "Status is given by variable", data.status_name);
  if (!data.stratum_name.empty())
    box.AddLine("(A28,A8)", "Stratification variable is", data.stratum_name);
  for (size_t s = 0; s < data.strata; ++s) {
    if (data.counts[s] == 0) {
      Fail(engine, Message::SurvivalEmptyStratum,
           format::Text("('No observations in stratum',I2,'.')", s + 1));
    }
  }
  if (data.strata > 1) {
    box.AddLine("('Number of strata is',8X,I2)", data.strata);
    box.AddText("Counts are:    Stratum      Count");
    for (size_t s = 0; s < data.strata; ++s) box.AddLine("(I18,I14)", s + 1, data.counts[s]);
  }
  box.AddBoxRule();
  engine.out().FlushReportLines(box);
}

// The sums of ln h on the midpoints of the intervals, for the Gompertz model's start values.
struct GompertzStartSums {
  size_t count = 0;
  double log_hazard = 0, midpoint = 0, cross = 0, midpoint_squares = 0;
};

// Divides the time from 0 to the stratum's longest duration into equal intervals, prints a row for
// each, and returns the sums from which a Gompertz fit can start.
GompertzStartSums PrintLifeTable(Engine& engine, const SpellData& data, size_t stratum,
                                 size_t intervals) {
  double largest = 0;
  size_t count = 0, censored = 0;
  for (const Spell& spell : data.sorted) {
    if (spell.stratum != stratum) continue;
    largest = std::max(largest, spell.duration);
    ++count;
    censored += !spell.ended;
  }
  // If the longest duration is 0 the intervals would have no width and the divisions below no
  // meaning.
  if (!(largest > 0)) Fail(engine, Message::SurvivalNoVariation);
  const double width = largest / static_cast<double>(intervals);

  std::vector<double> exits(intervals, 0), lost(intervals, 0);
  for (const Spell& spell : data.sorted) {
    if (spell.stratum != stratum) continue;
    // An interval holds its lower limit, and the longest duration is drawn back into the last one:
    // with width 2 and 10 intervals, a duration of 2 goes to index 1, and one of 20 gives 10,
    // which becomes 9.
    const size_t j = std::min(static_cast<size_t>(spell.duration / width), intervals - 1);
    (spell.ended ? exits : lost)[j] += 1;
  }

  Output& out = engine.out();
  out.Line("(A23,A12,I8)", "Number of observations ", "in stratum =", count);
  out.Line("(A23,A12,I8)", "Number of observations ", "exiting    =", count - censored);
  out.Line("(A23,A12,I8)", "Number of observations ", "censored   =", censored);
  out.Line("(A38,A40)", "    Survival   Enter  Cnsrd  At Risk  ",
           "Exited   Survival Rate     Hazard Rate");

  GompertzStartSums sums;
  double entering = static_cast<double>(count);
  double survival = 1, previous_p = 1, greenwood = 0;
  for (size_t j = 0; j < intervals; ++j) {
    // Spells lost in an interval count as at risk for half of it. With 10 entering, 2 exits and 2
    // lost, at_risk is 9, q = 2/9 and p = 7/9; at a width of 2 the hazard is then (4/9) / (16/9 *
    // 2) = 0.125.
    const double at_risk = entering - 0.5 * lost[j];
    const double q = at_risk >= 1 ? exits[j] / at_risk : 0;
    const double p = 1 - q;
    // The printed rate is survival to the start of the interval, so it takes in p of the interval
    // before: the first row shows 1, and the second 7/9 in the example above.
    if (j > 0) survival *= previous_p;
    const double survival_error = j > 0 && greenwood > 0 ? survival * std::sqrt(greenwood) : 0;
    const double denominator = (1 + p) * width;
    const double hazard = std::abs(denominator) >= 1e-6 ? 2 * q / denominator : 0;
    double hazard_error = 0;
    const double events = at_risk * q;
    if (std::abs(events) >= 1e-6) {
      const double quotient = (1 - std::pow(hazard * width / 2, 2)) / events;
      // If all at risk exit, q is 1 and the hazard is 2 / width, which makes the quotient 0 up to
      // rounding; the test keeps a small negative value out of the root.
      if (quotient > 0) hazard_error = hazard * std::sqrt(quotient);
    }
    const double lower = static_cast<double>(j) * width;
    const double upper = static_cast<double>(j + 1) * width;
    out.Line("(F6.1,'-',F6.1,2I7,I9,I8,F8.4,' (',F5.3,')',F8.4,' (',F5.3,')')", lower, upper,
             static_cast<long>(entering), static_cast<long>(lost[j]), static_cast<long>(at_risk),
             static_cast<long>(exits[j]), survival, survival_error, hazard, hazard_error);
    // ln h exists only for a positive hazard, so intervals without exits add nothing to the sums
    // and are not in their count.
    if (hazard > 0) {
      const double middle = (lower + upper) / 2;
      const double log_hazard = std::log(hazard);
      ++sums.count;
      sums.log_hazard += log_hazard;
      sums.midpoint += middle;
      sums.cross += middle * log_hazard;
      sums.midpoint_squares += middle * middle;
    }
    entering -= exits[j] + lost[j];
    // Greenwood's sum is extended after the row is printed, because the error belongs to survival
    // at the start of the interval. In the example the term is (2/9) / (9 * 7/9) = 0.0317, giving
    // the second row an error of 7/9 * sqrt(0.0317) = 0.139. With p = 0 the term would divide by 0
    // and is left out.
    if (j + 1 < intervals && at_risk * p != 0) greenwood += q / (at_risk * p);
    previous_p = p;
  }
  return sums;
}

// One distinct time of the product-limit listing of a stratum.
struct ExitTime {
  double duration = 0;
  // Exits over the spells at risk just before this time; 0 where only censored spells share it.
  double hazard = 0;
  double survival = 0;  // after the time
  size_t exits = 0;
};

// An identifier is empty when that result was not asked for. One object serves all the strata, so
// rows runs on and a stratum's exit times follow those of the one before.
struct KeptResults {
  std::optional<VariableId> integrated_hazard, hazard, times;
  size_t rows = 0;
};

// Goes through one stratum by spell and then by distinct time. The second pass is needed even when
// nothing is listed, since the kept variables and the plot use its results.
std::vector<ExitTime> ListProductLimit(Engine& engine, const ModelOptions& options,
                                       const SpellData& data, size_t stratum, KeptResults& kept) {
  std::vector<const Spell*> spells;
  for (const Spell& spell : data.sorted) {
    if (spell.stratum == stratum) spells.push_back(&spell);
  }
  const size_t count = spells.size();
  Output& out = engine.out();
  const bool listed = options.predictions.list;
  const auto heading = [&](std::string_view title, bool hazard) {
    if (!listed) return;
    out.Blank();
    out.WriteOutputLine(title);
    std::string labels = "Observation  Survival   Status   Srv.rate (S.E.)";
    if (hazard) labels.replace(24, 6, "Hazard");
    out.Line("(A49,A27)", labels, "Exited  Censored  # at risk");
  };

  // Pass 1: every spell is a step of its own.
  heading("Individual Survival Data", false);
  double survival = 1, variance = 0, shown = 1, shown_error = 0;
  size_t exits = 0, censored = 0;
  for (size_t k = 0; k < count; ++k) {
    const Spell& spell = *spells[k];
    const double at_risk = static_cast<double>(count - k);
    spell.ended ? ++exits : ++censored;
    const double e = spell.ended ? 1 : 0;
    survival *= (at_risk - e) / at_risk;
    // The last spell is left out because its at_risk of 1 would give a zero divisor; if it exits,
    // survival is 0 and so is the error. With four spells and a first exit, survival is 3/4, the
    // variance sum 1/12 and the error 0.2165.
    if (k + 1 < count) variance += e / ((at_risk - 1) * at_risk);
    if (listed) {
      out.Line("(I8,F13.3,3X,A8,F8.4,1X,'(',F5.4,')',I7,I10,I11)", spell.ordinal + 1,
               spell.duration, spell.ended ? "Exited" : "Censored", shown, shown_error, exits,
               censored, count - k);
    }
    // A row prints the survival before its own spell, so the new values wait for the next row.
    shown = survival;
    shown_error = std::sqrt(variance) * survival;
  }

  // Pass 2: a row for each distinct time, with the hazard d / r of the spells at risk before it.
  heading("Summary of Duration Data", true);
  std::vector<ExitTime> times;
  survival = 1, variance = 0, shown = 1, shown_error = 0;
  size_t at_risk = count;
  for (size_t k = 0; k < count;) {
    size_t last = k;
    // Ties are measured from the first spell of the group, not from the neighbour, so a run of
    // close times cannot stretch a group beyond the tolerance.
    while (last + 1 < count && spells[last + 1]->duration <= spells[k]->duration + kTieTolerance) {
      ++last;
    }
    size_t tied_exits = 0, tied_censored = 0;
    for (size_t m = k; m <= last; ++m) spells[m]->ended ? ++tied_exits : ++tied_censored;
    const double r = static_cast<double>(at_risk);
    const double d = static_cast<double>(tied_exits);
    const double hazard = d / r;
    survival *= (r - d) / r;
    // When 2 of 5 at risk exit, the hazard is 0.4, survival falls by the factor 3/5 and 2 / (5 *
    // 3) is added. If all exit, the term has no value, but survival is 0 and the error with it.
    if (r > d) variance += d / (r * (r - d));
    const ExitTime time{spells[last]->duration, hazard, survival, tied_exits};
    times.push_back(time);
    if (listed) {
      out.Line("(I8,F13.3,3X,F8.4,F8.4,1X,'(',F5.4,')',I7,I10,I11)", times.size(), time.duration,
               hazard, shown, shown_error, tied_exits, tied_censored, at_risk);
    }
    shown = survival;
    shown_error = std::sqrt(variance) * survival;
    // Only times with an exit take a row. Rows past the end of the data area are counted but not
    // written.
    if (tied_exits > 0 && (kept.integrated_hazard || kept.hazard || kept.times)) {
      const size_t row = kept.rows++;
      DataAreaState& cells = engine.data();
      if (row < cells.rows()) {
        // -ln S is infinite once survival reaches 0, so that cell is left alone.
        if (kept.integrated_hazard && survival > 0) {
          cells.SetDataCell(row, *kept.integrated_hazard, -std::log(survival));
        }
        if (kept.hazard) cells.SetDataCell(row, *kept.hazard, hazard);
        if (kept.times) cells.SetDataCell(row, *kept.times, time.duration);
      }
    }
    at_risk -= tied_exits + tied_censored;
    k = last + 1;
  }
  return times;
}

// The log-rank and generalized Wilcoxon (Gehan, 1965) statistics with S - 1 degrees of freedom.
struct HomogeneityTests {
  double log_rank = 0;
  double wilcoxon = 0;
};

// The quadratic form u' V^-1 u; with two strata it is the first score squared over its variance. A
// variance that cannot be factored gives 0, which the report prints with a probability of 1.
double ScoreStatistic(const Vector& scores, const Matrix& variance) {
  // The variance of the S scores is singular, for they sum to 0: the first S - 1 suffice.
  const size_t order = scores.size() - 1;
  SymmetricMatrix v(order);
  for (size_t i = 0; i < order; ++i) {
    for (size_t j = 0; j <= i; ++j) v(i, j) = variance(i, j);
  }
  const std::optional<Cholesky> factor = Cholesky::Of(v);
  if (!factor) return 0;
  const Vector u(scores.begin(), scores.begin() + static_cast<long>(order));
  return std::max(0.0, Dot(u, factor->Solve(u)));
}

// Walks the pooled times and compares each stratum's exits with its share of them by the number at
// risk. With 10 at risk, 4 of them in the first stratum, a single exit there adds 1 - 0.4 = 0.6 to
// its log-rank score and 10 - 4 = 6 to its Wilcoxon score, which weights each time by the total at
// risk; the variances grow by 0.24 and 24.
HomogeneityTests TestHomogeneity(const SpellData& data) {
  const size_t strata = data.strata;
  Vector log_rank(strata, 0), wilcoxon(strata, 0);
  Matrix v_log_rank(strata, strata), v_wilcoxon(strata, strata);
  std::vector<double> at_risk(data.counts.begin(), data.counts.end());
  double total = static_cast<double>(data.sorted.size());
  const std::vector<Spell>& spells = data.sorted;
  for (size_t k = 0; k < spells.size();) {
    size_t last = k;
    while (last + 1 < spells.size() &&
           spells[last + 1].duration <= spells[k].duration + kTieTolerance) {
      ++last;
    }
    std::vector<double> exits(strata, 0), censored(strata, 0);
    double d = 0, c = 0;
    for (size_t m = k; m <= last; ++m) {
      (spells[m].ended ? exits : censored)[spells[m].stratum] += 1;
      (spells[m].ended ? d : c) += 1;
    }
    // The correction for tied exits: 3 exits among 10 give 7/9, one exit gives 1. With one spell
    // left the ratio would be 0/0.
    const double ties = total > 1 ? (total - d) / (total - 1) : 1;
    for (size_t i = 0; i < strata; ++i) {
      log_rank[i] += exits[i] - at_risk[i] * d / total;
      wilcoxon[i] += exits[i] * total - at_risk[i] * d;
      for (size_t j = 0; j < strata; ++j) {
        const double v =
            ((i == j ? 1.0 : 0.0) - at_risk[j] / total) * (at_risk[i] / total) * d * ties;
        v_log_rank(i, j) += v;
        v_wilcoxon(i, j) += v * total * total;
      }
    }
    // The spells leave only after the scores are taken, because those at this time, the censored
    // too, were still at risk.
    total -= d + c;
    for (size_t s = 0; s < strata; ++s) at_risk[s] -= exits[s] + censored[s];
    k = last + 1;
  }
  return {ScoreStatistic(log_rank, v_log_rank), ScoreStatistic(wilcoxon, v_wilcoxon)};
}

void PrintHomogeneityTests(Engine& engine, const HomogeneityTests& tests, size_t strata,
                           std::optional<double> gompertz_log_likelihood) {
  const double df = static_cast<double>(strata - 1);
  const auto p_value = [&](double statistic) {
    return statistic > 0 ? ChiSquaredPValue(df, statistic) : 1.0;
  };
  ReportLines box = ReportLines::StartFramedBox(11, 54);
  box.AddLine("(A38,I4)", "Homogeneity tests: Degrees of freedom=", strata - 1);
  box.AddText("");
  box.AddLine("(A15,G15.5,',  Prob.',F9.5)", "Log-Rank (LM) =", tests.log_rank,
              p_value(tests.log_rank));
  box.AddText("");
  box.AddLine("(A15,G15.5,',  Prob.',F9.5)", "Gen. Wilcoxon =", tests.wilcoxon,
              p_value(tests.wilcoxon));
  if (gompertz_log_likelihood) {
    box.AddText("");
    box.AddLine("(A40,G16.7)",
                "Joint Log-likelihood for Gompertz model:", *gompertz_log_likelihood);
  }
  box.AddBoxRule();
  engine.out().Blank();
  engine.out().FlushReportLines(box);
}

void PlotProductLimit(Engine& engine, const ModelOptions& options, const std::string& duration,
                      const std::vector<ExitTime>& times) {
  PlotSeries hazard{.name = "HazardFn"}, survival{.name = "Survival"};
  // Every spell survives to time 0.
  survival.x.push_back(0);
  survival.y.push_back(1);
  for (const ExitTime& time : times) {
    hazard.x.push_back(time.duration);
    hazard.y.push_back(time.hazard);
    survival.x.push_back(time.duration);
    survival.y.push_back(time.survival);
  }
  survival.style = SeriesStyle::Steps;
  PlotDescription plot{.title = "Kaplan-Meier Hazard Function for " + duration,
                       .x_axis = {.label = "Duration"},
                       .y_axis = {.label = "HazardFn"},
                       .series = {hazard}};
  SendLinePlot(engine, options, plot);
  PlotDescription curve{.title = "Estimated Survival Function for " + duration,
                        .x_axis = {.label = "Duration"},
                        .y_axis = {.label = "Survival", .range = PlotRange{0, 1}},
                        .series = {survival}};
  SendLinePlot(engine, options, curve);
}

// A missing request, or one below 10, becomes 10; 25 stays 25 and 200 becomes 120.
size_t IntervalCount(const ModelOptions& options) {
  const size_t asked = options.descriptive->intervals.value_or(0);
  return std::clamp(asked, kUsualIntervals, kMostIntervals);
}

}  // namespace

// Prints a life table for every stratum, then either fits a Gompertz model to it or makes the
// product-limit listing if something needs it, and closes with the tests for several strata or the
// plot for one. A replicate pass returns at once, with nothing printed or kept.
void EstimateSurvivalFunction(Engine& engine, const ModelOptions& options) {
  if (engine.run().IsReplicatePass()) return;
  FailingBeforeResultsWith(engine, ExitStatus::BadStartValues, [&] {
    // The tables count spells: weights and clusters have no place in them.
    if (options.weights.variable) WarnNotApplied(engine, ";Wts");
    if (options.covariance.cluster.given()) WarnNotApplied(engine, ";Cluster");
    const SpellData data = GatherSpells(engine, options);
    PrintHeading(engine, data);
    const size_t intervals = IntervalCount(options);
    const bool gompertz = options.model.code == static_cast<int>(SurvivalForm::Gompertz);

    // Prepared once, ahead of the strata, so that all of them fill the same columns.
    KeptResults kept;
    const PredictionOptions& predictions = options.predictions;
    const bool keeps = predictions.residuals || predictions.fitted || predictions.fill;
    if (predictions.residuals) {
      kept.integrated_hazard = PrepareKeptVariable(engine, options, *predictions.residuals);
    }
    if (predictions.fitted) kept.hazard = PrepareKeptVariable(engine, options, *predictions.fitted);
    // The exit times go into a variable of their own; the durations are left as they are.
    if (predictions.fill) kept.times = PrepareKeptVariable(engine, options, "", "EXITTIME");

    std::vector<ExitTime> times;
    std::optional<double> joint_log_likelihood;
    for (size_t s = 0; s < data.strata; ++s) {
      engine.out().Blank();
      if (!data.stratum_name.empty()) {
        engine.out().Line("('Estimation results for stratum ',A8,' =',I2)", data.stratum_name,
                          s + 1);
      }
      const GompertzStartSums sums = PrintLifeTable(engine, data, s, intervals);
      SetExitCode(engine, ExitStatus::Converged);
      if (gompertz) {
        std::vector<double> durations;
        std::vector<char> ended;
        for (const Spell& spell : data.sorted) {
          if (spell.stratum != s) continue;
          durations.push_back(spell.duration);
          ended.push_back(spell.ended);
        }
        const GompertzStart start{sums.count, sums.log_hazard, sums.midpoint, sums.cross,
                                  sums.midpoint_squares};
        if (const auto log_likelihood =
                FitLifeTableGompertz(engine, options, durations, ended, start)) {
          // The strata are fitted apart, so their log-likelihoods add up; the sum stays empty, and
          // its line is not printed, if no fit returned one.
          joint_log_likelihood = joint_log_likelihood.value_or(0) + *log_likelihood;
        }
      } else if (keeps || options.predictions.list || options.survival->plot.has_value()) {
        // Each stratum overwrites times, which is enough because the plot is drawn only when there
        // is one stratum.
        times = ListProductLimit(engine, options, data, s, kept);
      }
    }
    if (!gompertz && (kept.integrated_hazard || kept.hazard || kept.times)) {
      ResultScalars scalars;
      scalars.theta = NamedValue{"NUMEXIT", static_cast<double>(kept.rows)};
      StoreResultScalars(engine, scalars);
    }
    if (data.strata > 1) {
      PrintHomogeneityTests(engine, TestHomogeneity(data), data.strata,
                            gompertz ? joint_log_likelihood : std::nullopt);
    } else if (options.survival->plot.has_value() && !gompertz) {
      PlotProductLimit(engine, options, data.duration_name, times);
    }
  });
}

}  // namespace rorode
