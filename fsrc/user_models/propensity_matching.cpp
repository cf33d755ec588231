/*
 * Estimates the average effect of a treatment on the treated by matching on propensity scores from
 * a held probit or logit equation. Matching scores the complete observations, keeps those in use,
 * sorts them by score, divides the score range into blocks, tests balance within them and averages
 * the outcome differences between treated units and their matched controls. A bootstrap repeats
 * that last step to get a standard error. Stages read members that earlier ones filled, so the
 * order in Run is binding. MatchingResults gathers what is known so far, and Close stores it at a
 * normal end and before a refusal.
 */
#include "user_models/propensity_matching.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "common/data_area.h"
#include "common/engine.h"
#include "common/matrix_table.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/names.h"
#include "common/options/partials_options.h"
#include "common/options/smoothing_options.h"
#include "common/output.h"
#include "common/report_lines.h"
#include "common/run_control.h"
#include "common/sample.h"
#include "common/scalar_table.h"
#include "estimation/held_equation.h"
#include "estimation/optimize.h"
#include "format/format.h"
#include "numerics/probability/distributions.h"
#include "numerics/probability/links.h"
#include "numerics/probability/normal.h"
#include "numerics/random/generator.h"
#include "numerics/transforms.h"

namespace rorode {
namespace {

constexpr size_t kMostObservations = 200'000;
// The test against this is strict: 100 complete observations are refused and 101 go on.
constexpr size_t kFewestValid = 100;
constexpr size_t kFirstBlocks = 5;
// The table in DescribeScores has 15 rows free for blocks, 6 to 20; a larger limit would leave
// blocks unlisted.
constexpr size_t kMostBlocks = 15;
constexpr double kDefaultBandwidth = 0.06;
constexpr double kLargestBandwidth = 0.25;
constexpr int kDefaultReplications = 25;
constexpr int kMostDraws = 100;  // of one bootstrap sample
// exp(300) is about 2e130, well within a double, while exp overflows above about 709 and would
// make the logit score infinity over infinity.
constexpr double kLogitClamp = 300;
constexpr std::string_view kBorder = "+---------------------------------------------------+";
constexpr std::string_view kWideBorder =
    "+-------------------------------------------------------------+";
constexpr std::string_view kResultsBorder =
    "+---------------------------------------------------------------------+";

bool IsZeroOrOne(double t) { return std::abs(t) <= 0.0001 || std::abs(t - 1) <= 0.0001; }

// One observation used: its data row, score, treatment and outcome.
struct Unit {
  size_t row = 0;
  double score = 0;
  bool treated = false;
  double outcome = 0;
};

// What a run knows when it ends, well or not: the results that it stores.
struct MatchingResults {
  size_t treated_valid = 0;
  size_t used = 0;
  double effect = 0;
  double standard_error = 0;
  std::vector<double> bounds;
  std::vector<std::pair<size_t, int>> blocks;  // the block of each row used
};

// PS_RANGE, the scalars and PSRANGES: after a normal end and after every failure of the checks.
void Close(Engine& engine, const MatchingResults& results) {
  // If PS_RANGE cannot be found or added, nothing at all is stored, the scalars included.
  const std::optional<VariableId> ranges = FindOrAddVariable(engine, "PS_RANGE");
  if (!ranges) return;
  DataAreaState& data = engine.data();
  // The column is written in layers: missing everywhere, then 0 for the rows of the current
  // sample, then the block number, from 1, for the rows used. After a refusal that precedes
  // TestBalance there are no blocks and the sample keeps its zeros.
  for (size_t row = 0; row < data.rows(); ++row) {
    data.SetDataCell(row, *ranges, data.missing().code);
  }
  const Sample& sample = engine.sample();
  for (size_t i = 0; i < sample.size(); ++i) data.SetDataCell(sample[i], *ranges, 0);
  for (const auto& [row, block] : results.blocks) data.SetDataCell(row, *ranges, block);
  ScalarTable& scalars = engine.scalars();
  scalars.SetResultScalar("NTREATED", static_cast<double>(results.treated_valid));
  scalars.SetResultScalar("NUSED", static_cast<double>(results.used));
  // The common support drops no treated unit, its limits being their own lowest and highest
  // scores, so used less treated gives the controls. The subtraction is done in double because
  // used is still 0 after an early refusal, and a size_t would wrap.
  scalars.SetResultScalar(
      "NCONTROL", static_cast<double>(results.used) - static_cast<double>(results.treated_valid));
  scalars.SetResultScalar("TRT_EFCT", results.effect);
  scalars.SetResultScalar("SD_TRTMT", results.standard_error);
  if (!results.bounds.empty()) {
    StoreNamedMatrix(engine, "PSRANGES", Matrix(results.bounds.size(), 1, Vector(results.bounds)));
  }
}

// A failure of the checks: the results that are known are stored all the same.
[[noreturn]] void Refuse(Engine& engine, const MatchingResults& results, std::string_view text) {
  Close(engine, results);
  Fail(engine, Message::MatchingRefused, text);
}

// The block of a score: [b(j), b(j+1)), the last one closed.
size_t BlockOf(const std::vector<double>& bounds, double s) {
  // Needs at least two bounds in ascending order. With 0.1, 0.3 and 0.5, a score of 0.3 goes to
  // block 1, while 0.5 lies in no half-open interval and falls through to the last block, also 1.
  // The fall-through also catches a top score that rounding left above the last bound, and the
  // whole sample when all scores are equal.
  const size_t k = bounds.size() - 1;
  for (size_t j = 0; j < k; ++j) {
    if (s >= bounds[j] && s < bounds[j + 1]) return j;
  }
  return k - 1;
}

// Means and variances of the two groups of a block.
struct GroupMoments {
  double count = 0;
  double sum = 0;
  double squares = 0;

  // With fewer than two values both functions give 0, so a single unit is listed with a mean of 0.
  double mean() const { return count > 1 ? sum / count : 0.0; }
  // Divides by the count, not by count - 1: scores 0.2 and 0.4 give 0.2 / 2 - 0.3 * 0.3 = 0.01.
  // Rounding can take the result slightly below 0, so Stratify asks for a variance above 0 before
  // it tests or takes a root.
  double variance() const { return count > 1 ? squares / count - mean() * mean() : 0.0; }
};

// F for the difference of two means, with Welch's degrees of freedom rounded by `rounding`.
struct MeansTest {
  double f = 0;
  double p = 1;
};
// Callers must see to at least two values in each group and positive variances. For means 0.5 and
// 0.4, variances 0.01 and ten units each, a = c = 0.001, F = 0.01 / 0.002 = 5 and the degrees of
// freedom are 18; a rounding of 0.5 leaves 18 and one of 1.1 gives 19. Below least_f, p stays 1.
MeansTest TestMeans(double mean_t, double var_t, double n_t, double mean_c, double var_c,
                    double n_c, double rounding, double least_f) {
  const double d = mean_t - mean_c;
  const double a = var_t / n_t;
  const double c = var_c / n_c;
  MeansTest test;
  test.f = d * d / (a + c);
  const double df =
      std::trunc((a + c) * (a + c) / (a * a / (n_t - 1) + c * c / (n_c - 1)) + rounding);
  if (test.f >= least_f) test.p = FPValue(test.f, 1, df);
  return test;
}

// One object serves one run: its vectors and counts grow from empty and are not reset. It holds
// references, so the engine, options and held equation must outlive it.
class Matching {
 public:
  Matching(Engine& engine, const ModelOptions& options, const HeldSelectionEquation& held,
           VariableId outcome)
      : engine_(engine), options_(options), held_(held), outcome_(outcome) {}

  void Run();

 private:
  // Hides the free function of the same name and hands it the results gathered so far, so that a
  // refusal at any stage stores them.
  [[noreturn]] void Refuse(std::string_view text) { rorode::Refuse(engine_, results_, text); }

  double Value(size_t row, const Term& term) const {
    return term.is_one() ? 1.0 : engine_.data().GetDataCell(row, term.variable);
  }
  std::string NameOf(const Term& term) const { return TermName(engine_.data(), term); }

  void ScoreValidObservations();
  void SelectUsed();
  void PrintEquation();
  void Stratify();
  void DescribeScores();
  void TestBalance();
  void ChooseMethod();
  double Estimate(const std::vector<Unit>& sample, bool first_pass);
  void Replicate();

  Engine& engine_;
  const ModelOptions& options_;
  const HeldSelectionEquation& held_;
  VariableId outcome_;
  MatchingResults results_;

  std::vector<Unit> valid_;  // in data order
  std::vector<Unit> used_;   // in data order
  // used_ in ascending order of score, ties in data order. The percentiles and the matching rely
  // on that order.
  std::vector<Unit> sorted_;
  // The extremes start reversed, at 1 and 0, so that the first score, which lies between them,
  // replaces both.
  double least_ = 1;
  double largest_ = 0;
  double least_treated_ = 1;
  double largest_treated_ = 0;
  double lo_ = 0;
  double hi_ = 0;
  size_t treated_used_ = 0;
  std::vector<double> bounds_;
  // Moments of the scores by block, for the partition now in bounds_. They must be renewed
  // together with it, since TestBalance divides by these counts.
  std::vector<GroupMoments> controls_;
  std::vector<GroupMoments> treated_;
  double score_sum_ = 0;
  double score_squares_ = 0;

  enum class Method { Nearest, Caliper, Kernel } method_ = Method::Nearest;
  double range_ = 0;
  double bandwidth_ = kDefaultBandwidth;
  enum class Kernel { Epanechnikov, Logistic, Normal } kernel_ = Kernel::Epanechnikov;
  // Units that took part in the estimate from the actual sample; the bootstrap passes leave both
  // counts alone.
  size_t matched_treated_ = 0;
  size_t matched_controls_ = 0;
};

// Keeps the observations that are complete in treatment, outcome and regressors, and gathers in
// the same pass the score ranges from which SelectUsed takes its limits.
void Matching::ScoreValidObservations() {
  const Sample& sample = engine_.sample();
  const DataAreaState& data = engine_.data();
  // The outcome's moments about its first value, which keep their digits at any level.
  std::optional<double> origin;
  double outcome_sum = 0;
  double outcome_squares = 0;
  for (size_t i = 0; i < sample.size(); ++i) {
    const size_t row = sample[i];
    const double t = Value(row, held_.dependent);
    const double y = data.GetDataCell(row, outcome_);
    // Comes before the test for 0 or 1, or a missing treatment would be refused as an invalid
    // dummy instead of being skipped.
    if (data.IsMissingValue(t) || data.IsMissingValue(y)) continue;
    const bool complete = std::ranges::none_of(
        held_.regressors, [&](const Term& term) { return data.IsMissingValue(Value(row, term)); });
    if (!complete) continue;
    if (!IsZeroOrOne(t)) {
      Refuse(format::Text("('Invalid treatment dummy: Obs/Row=',I6,'/',I6,'=',F10.4)", i + 1,
                          row + 1, t));
    }
    double z = 0;
    for (size_t l = 0; l < held_.regressors.size(); ++l) {
      z += held_.coefficients[l] * Value(row, held_.regressors[l]);
    }
    double score = 0;
    if (held_.kind == HeldSelectionEquation::Kind::Probit) {
      score = NormalCdf(z);
    } else {
      z = std::clamp(z, -kLogitClamp, kLogitClamp);
      score = std::exp(z) / (1 + std::exp(z));
    }
    const Unit unit{row, score, t > 0.5, y};
    valid_.push_back(unit);
    least_ = std::min(least_, score);
    largest_ = std::max(largest_, score);
    if (unit.treated) {
      ++results_.treated_valid;
      least_treated_ = std::min(least_treated_, score);
      largest_treated_ = std::max(largest_treated_, score);
    }
    if (!origin) origin = y;
    outcome_sum += y - *origin;
    outcome_squares += (y - *origin) * (y - *origin);
  }
  const double n = static_cast<double>(valid_.size());
  if (valid_.size() <= kFewestValid) {
    Refuse(format::Text("(I3,' valid obs. is too small for matching analysis')", valid_.size()));
  }
  const double mean = outcome_sum / n;
  // The variance is compared with a fixed level, not with the scale of the outcome: a standard
  // deviation of 0.01 or less counts as no variation. Outcomes 1000001 and 1000003 enter as 0 and
  // 2 about the first, so the mean is 1 and the variance 4 / 2 - 1 = 1.
  if (outcome_squares / n - mean * mean <= 0.0001) {
    Refuse("There is no variation in the outcome variable. Check data.");
  }
}

void Matching::SelectUsed() {
  const bool common = options_.partials->common_support;
  lo_ = common ? least_treated_ : least_;
  hi_ = common ? largest_treated_ : largest_;
  for (const Unit& unit : valid_) {
    if (common && (unit.score < lo_ || unit.score > hi_)) continue;
    used_.push_back(unit);
    if (unit.treated) ++treated_used_;
  }
  results_.used = used_.size();
  const size_t n = used_.size();
  const std::string treatment = NameOf(held_.dependent);
  const std::string outcome = NameOf(Term(outcome_));
  ReportLines box;
  box.AddText(kBorder);
  box.AddText("| ******* Propensity Score Matching Analysis ****** |");
  box.AddLine("('| Treatment variable = ',A8,', Outcome = ',A8,' |')", treatment, outcome);
  box.AddText("| Sample In Use                                     |");
  box.AddLine("('| ',A34,I7,9X,'|')",
              "Total number of observations     =", engine_.sample().size());
  box.AddLine("('| ',A34,I7,9X,'|')", "Number of valid (complete) obs.  =", valid_.size());
  box.AddLine("('| Number used ',A19,'  =',I7,9X,'|')", common ? "(in common support)" : "", n);
  box.AddText("| Sample Partitioning of Data In Use                |");
  box.AddText("|                     Treated   Controls     Total  |");
  box.AddLine("('| Observations         ',I6,I11,I10,'  |')", treated_used_, n - treated_used_, n);
  // n can be 0: without treated units the common support keeps the starting limits 1 and 0, which
  // no score satisfies.
  const double share =
      n > 0 ? 100.0 * static_cast<double>(treated_used_) / static_cast<double>(n) : 0.0;
  box.AddLine("('| Sample Proportion    ',F5.2,'%',F10.2,'%',F9.2,'%  |')", share, 100 - share,
              100.0);
  box.AddText(kBorder);
  box.AddText("");
  engine_.out().FlushReportLines(box);
  // Tested after the box is printed, so that the counts behind a refusal can be seen. Past these
  // two lines both groups are present.
  if (n == treated_used_) Refuse("There are no control observations in the sample.");
  if (treated_used_ == 0) Refuse("There are no treated observations in the sample.");
}

void Matching::PrintEquation() {
  // Besides printing, this method prepares sorted_ for the stages that follow. The sort is stable
  // because the nearest-neighbour search takes the first control it meets among equal scores, so
  // the order of ties affects the estimate.
  sorted_ = used_;
  std::ranges::stable_sort(sorted_, {}, &Unit::score);
  ReportLines box;
  box.AddText(kWideBorder);
  box.AddLine("('| Propensity Score Function = ',A6,' based on ',A8,8X,'|')",
              held_.kind == HeldSelectionEquation::Kind::Probit ? "Probit" : "Logit ",
              NameOf(held_.dependent));
  box.AddText("| Variable   Coefficient  Standard Error  t statistic         |");
  for (size_t l = 0; l < held_.regressors.size(); ++l) {
    const double variance = held_.covariance(l, l);
    const double se = variance > 0 ? std::sqrt(variance) : 0.0;
    box.AddLine("('| ',A8,F14.5,F16.8,F12.3,10X,'|')", NameOf(held_.regressors[l]),
                held_.coefficients[l], se, se > 0 ? held_.coefficients[l] / se : 0.0);
  }
  box.AddText("| Note:Estimation sample may not be the sample analyzed here. |");
  if (options_.partials->common_support) {
    box.AddText("| Observations analyzed are restricted to the common support =|");
    box.AddText("| only controls with propensity in the range of the treated.  |");
  }
  box.AddText(kWideBorder);
  engine_.out().FlushReportLines(box);
}

// Blocks of scores whose treated and controls have equal mean scores: at most two passes, the
// first splitting the first block that fails, the second with equal widths.
void Matching::Stratify() {
  Output& out = engine_.out();
  const bool list = options_.predictions.list;
  // A pass tries 5 to 15 blocks, at most 11 partitions. However the loops end, bounds_, controls_
  // and treated_ describe the same last partition, which the later stages use even if its means
  // still differ.
  for (int pass = 1; pass <= 2; ++pass) {
    out.Blank();
    out.WriteOutputLine("Partitioning the range of propensity scores");
    size_t k = kFirstBlocks;
    int iteration = 1;
    // Reads k at the time of the call, so k must be raised first. For scores from 0.1 to 0.6 and k
    // = 5 the width is 0.1 and the bounds run 0.1, 0.2 and so on to 0.6.
    const auto equal_widths = [&] {
      bounds_.assign(k + 1, 0.0);
      const double w = (hi_ - lo_) / static_cast<double>(k);
      for (size_t j = 0; j <= k; ++j) bounds_[j] = lo_ + static_cast<double>(j) * w;
    };
    equal_widths();
    while (true) {
      controls_.assign(k, {});
      treated_.assign(k, {});
      score_sum_ = 0;
      score_squares_ = 0;
      for (const Unit& unit : sorted_) {
        const size_t j = BlockOf(bounds_, unit.score);
        GroupMoments& group = unit.treated ? treated_[j] : controls_[j];
        group.count += 1;
        group.sum += unit.score;
        group.squares += unit.score * unit.score;
        score_sum_ += unit.score;
        score_squares_ += unit.score * unit.score;
      }
      std::optional<size_t> failing;
      if (list) {
        out.Rule(80, '=');
        out.Line(
            "('Iteration',I3,'. Partitioning range of propensity scores into',I3,' intervals.')",
            iteration, k);
        out.Rule(80, '=');
        out.WriteOutputLine("    Range                Controls               Treatment");
        out.WriteOutputLine(
            "                  # Obs. Mean PS S.D. PS   # obs. Mean PS S.D. PS     F     Prob");
        out.WriteOutputLine(
            "----------------  ----------------------   ----------------------  -------------");
      }
      for (size_t j = 0; j < k; ++j) {
        const GroupMoments& c = controls_[j];
        const GroupMoments& t = treated_[j];
        MeansTest test;
        // A block with fewer than two units or no spread in either group cannot be tested: p stays
        // 1 and the block counts as equal. Splitting can therefore also end because blocks have
        // become too thin.
        if (c.count >= 2 && t.count >= 2 && c.variance() > 0 && t.variance() > 0) {
          test = TestMeans(t.mean(), t.variance(), t.count, c.mean(), c.variance(), c.count, 0.5,
                           0.001);
        }
        // The first failing block is the one that pass 1 splits. The loop goes on all the same,
        // for the sake of the listing.
        if (test.p < 0.01 && !failing) failing = j;
        if (list) {
          out.Line("(2F8.5,I8,2F8.5,1X,I8,2F8.5,F8.2,F7.4)", bounds_[j], bounds_[j + 1],
                   static_cast<int>(c.count), c.mean(),
                   c.variance() > 0 ? std::sqrt(c.variance()) : 0.0, static_cast<int>(t.count),
                   t.mean(), t.variance() > 0 ? std::sqrt(t.variance()) : 0.0, test.f, test.p);
        }
      }
      if (!failing) {
        out.WriteOutputLine("Mean PSCORES are tested equal within the blocks listed below.");
        return;
      }
      out.Line("('Iteration',I3,2X,A50)", iteration,
               "Mean scores are not equal in at least one cell");
      // Tested before k grows, so that giving up leaves bounds and moments of the same 15 blocks.
      // The break leads from pass 1 to pass 2, and from pass 2 out of the method.
      if (k == kMostBlocks) {
        out.WriteOutputLine("Partition is unable to produce equal PSCORE means.");
        break;
      }
      ++k;
      ++iteration;
      if (pass == 1) {
        const size_t j = *failing;
        // Halves the failing block: with bounds 0, 0.2, 0.4, 0.6, 0.8, 1 and j = 1, the midpoint
        // 0.3 goes in before 0.4. The extra bound matches the k just raised, by which the next
        // iteration sizes its moments.
        bounds_.insert(bounds_.begin() + static_cast<std::ptrdiff_t>(j) + 1,
                       (bounds_[j] + bounds_[j + 1]) / 2);
      } else {
        equal_widths();
      }
    }
  }
}

void Matching::DescribeScores() {
  Output& out = engine_.out();
  const size_t n = sorted_.size();
  const double mean = score_sum_ / static_cast<double>(n);
  const double variance = score_squares_ / static_cast<double>(n) - mean * mean;
  out.Blank();
  out.WriteOutputLine(kWideBorder);
  out.WriteOutputLine("| Empirical Distribution of Propensity Scores in Sample Used  |");
  out.Line("('|   Percent      Lower   Upper   Sample size =',I7,9X,'|')", n);
  const size_t k = bounds_.size() - 1;
  size_t start = 1;
  for (size_t row = 1; row <= 20; ++row) {
    // The last rank in this 5 percent, cut to a whole number: 250 units give ranks 1 to 12 in row
    // 1 and 13 to 25 in row 2. The floor of 1 is for fewer than 20 units, where row 1 would come
    // to rank 0.
    const size_t end =
        std::max<size_t>(static_cast<size_t>(static_cast<double>(n * row) * 0.05), 1);
    std::string side(28, ' ');
    if (row == 1) side = format::Text("(A13,F9.6)", "Average score", mean);
    if (row == 2)
      side = format::Text("(A13,F9.6)", "Std.Dev score", std::sqrt(std::max(variance, 0.0)));
    if (row == 3) side = format::Text("(A13,F9.6)", "Variance     ", variance);
    if (row == 4) side = "Blocks used to test balance";
    if (row == 5) side = "     Lower    Upper   # obs";
    if (row > 5 && row - 5 <= k) {
      const size_t j = row - 6;
      side = format::Text("(I2,2F9.6,I7)", j + 1, bounds_[j], bounds_[j + 1],
                          static_cast<int>(controls_[j].count + treated_[j].count));
    }
    out.Line("('| ',I3,'% -',I4,'%',1X,2F9.6,1X,A28,A2)", 5 * (row - 1), 5 * row,
             sorted_[std::min(start, n) - 1].score, sorted_[std::min(end, n) - 1].score, side,
             " |");
    start = end + 1;
  }
  out.WriteOutputLine(kWideBorder);
  out.Blank();
}

void Matching::TestBalance() {
  Output& out = engine_.out();
  const bool list = options_.predictions.list;
  out.WriteOutputLine("Examining exogenous variables for balancing hypothesis");
  if (list) {
    out.WriteOutputLine("* Indicates no observations, treatment and/or controls, for test.");
    out.WriteOutputLine("o Indicates means of treated and controls differ significantly.");
    out.Rule(65, '=');
    out.WriteOutputLine("Variable  Interval Mean Control   Mean Treated    F     Prob ");
    out.WriteOutputLine("--------  -------- ------------   ------------  ------  -----");
  }
  const size_t k = bounds_.size() - 1;
  std::vector<size_t> block(sorted_.size());
  for (size_t i = 0; i < sorted_.size(); ++i) block[i] = BlockOf(bounds_, sorted_[i].score);
  // Stored before the tests and before ChooseMethod, so that a refused ;RANGE still leaves the
  // blocks in PS_RANGE and PSRANGES.
  results_.bounds = bounds_;
  results_.blocks.clear();
  for (size_t i = 0; i < sorted_.size(); ++i) {
    results_.blocks.emplace_back(sorted_[i].row, static_cast<int>(block[i]) + 1);
  }
  // Each unbalanced pair replaces the one before, so the closing message names the last one found.
  std::optional<std::pair<std::string, size_t>> unbalanced;
  for (const Term& term : held_.regressors) {
    if (term.is_one()) continue;
    // Means and variances of each group in each block, from the moments about the group's first
    // value: a variable that is constant in a group has a variance of exactly 0 there, and a
    // variable of large level keeps its digits.
    std::vector<double> origin(2 * k, 0.0);
    std::vector<double> mean(2 * k, 0.0);
    std::vector<double> second(2 * k, 0.0);
    std::vector<bool> seen(2 * k, false);
    for (size_t i = 0; i < sorted_.size(); ++i) {
      const size_t j = block[i];
      const GroupMoments& group = sorted_[i].treated ? treated_[j] : controls_[j];
      // Controls of block j stand at 2j and treated at 2j + 1, so the third block uses 4 and 5.
      const size_t at = 2 * j + (sorted_[i].treated ? 1 : 0);
      const double x = Value(sorted_[i].row, term);
      if (!seen[at]) {
        seen[at] = true;
        origin[at] = x;
      }
      const double deviation = x - origin[at];
      // Dividing at each step builds the mean directly. The count is the one from Stratify, and it
      // fits because the same bounds and BlockOf put the same units in the group.
      mean[at] += deviation / group.count;
      second[at] += deviation * deviation / group.count;
    }
    std::vector<double> variance(2 * k, 0.0);
    for (size_t at = 0; at < 2 * k; ++at) {
      // The variance has to be taken before the origin is added back. Values 1001 and 1003 are
      // held as mean 1 and second moment 2 about 1001; the variance is 2 - 1 = 1, and then the
      // mean becomes 1002.
      variance[at] = second[at] - mean[at] * mean[at];
      mean[at] += origin[at];
    }
    for (size_t j = 0; j < k; ++j) {
      const double n_c = controls_[j].count;
      const double n_t = treated_[j].count;
      double var_c = variance[2 * j];
      double var_t = variance[2 * j + 1];
      // The floor lets a variable that is constant within a group still be tested without dividing
      // by zero. A dummy that is 0 for ten controls and 1 for ten treated units gives F = 1 /
      // 2e-7, about 5,000,000, and is marked as unbalanced.
      if (var_c <= 0) var_c = 0.000001;
      if (var_t <= 0) var_t = 0.000001;
      MeansTest test;
      std::string_view marker = "  ";
      if (n_c >= 2 && n_t >= 2 && var_c >= 1e-7 && var_t >= 1e-7) {
        test = TestMeans(mean[2 * j + 1], var_t, n_t, mean[2 * j], var_c, n_c, 1.1, 0.01);
        if (test.f <= 0.01) test.p = 1;
        if (test.p < 0.01) {
          marker = " o";
          unbalanced = std::pair{NameOf(term), j + 1};
        }
      } else {
        marker = " *";
      }
      if (list) {
        out.Line("(A8,I7,F16.6,F15.6,F8.2,F7.4,A2)", NameOf(term), j + 1, mean[2 * j],
                 mean[2 * j + 1], test.f, test.p, marker);
      }
    }
  }
  if (unbalanced) {
    out.Line("('Variable ',A8,' is unbalanced in block',I3)", unbalanced->first,
             unbalanced->second);
    out.WriteOutputLine("Other variables may also be unbalanced");
    out.WriteOutputLine("You might want to respecify the index function for the P-scores");
  } else {
    out.WriteOutputLine("Variables in index have satisfied balancing (of the means).");
  }
}

void Matching::ChooseMethod() {
  const PartialsOptions& partials = *options_.partials;
  // Nearest neighbour goes before ;RANGE, and ;RANGE before the kernel, when several are given.
  // The number of points merely selects the method: Estimate matches one neighbour whatever it is.
  const size_t neighbours = options_.simulation.points.value_or(0);
  if (neighbours >= 1 || (!partials.kernel && !partials.range)) {
    method_ = Method::Nearest;
    return;
  }
  if (partials.range) {
    method_ = Method::Caliper;
    range_ = *partials.range;
    // Between -10 and 0 the value is a percentage of the score range in use: -5 with scores from
    // 0.1 to 0.9 gives 0.8 * -5 * -0.01 = 0.04. Values of -10 and below stay negative and are
    // refused on the next line, as are 0 and distances above 0.5.
    if (range_ > -10 && range_ < 0) range_ = (hi_ - lo_) * range_ * -0.01;
    if (range_ <= 0 || range_ > 0.5) Refuse("Unuseable value of range given with ;RANGE=value");
    return;
  }
  method_ = Method::Kernel;
  kernel_ = options_.heterogeneity.normal  ? Kernel::Normal
            : options_.heterogeneity.logit ? Kernel::Logistic
                                           : Kernel::Epanechnikov;
  const std::optional<double> h = options_.smoothing->bandwidth;
  // A bandwidth outside this interval is passed over without a message, and the default of 0.06
  // stays.
  if (h && *h > 0 && *h <= kLargestBandwidth) bandwidth_ = *h;
}

// The mean over the treated that found controls of y - y0, y0 from the controls matched to each.
double Matching::Estimate(const std::vector<Unit>& sample, bool first_pass) {
  // The sample must be in ascending order of score, which the callers see to: the searches below
  // walk outwards from i, stop early or bisect. Marks in used do not exclude a control from
  // further matches, so one control may serve several treated units.
  const size_t n = sample.size();
  std::vector<bool> used(n, false);
  double sum = 0;
  size_t matched = 0;
  if (method_ == Method::Kernel && std::ranges::any_of(sample, &Unit::treated)) {
    for (size_t j = 0; j < n; ++j) used[j] = !sample[j].treated;
  }
  for (size_t i = 0; i < n; ++i) {
    if (!sample[i].treated) continue;
    const double s = sample[i].score;
    double y0 = 0;
    if (method_ == Method::Nearest) {
      std::optional<size_t> below;
      std::optional<size_t> above;
      // Testing before the decrement lets the unsigned index reach 0 and stop; for i = 0 the loop
      // does not start.
      for (size_t j = i; j-- > 0;) {
        if (!sample[j].treated) {
          below = j;
          break;
        }
      }
      for (size_t j = i + 1; j < n; ++j) {
        if (!sample[j].treated) {
          above = j;
          break;
        }
      }
      std::optional<size_t> match = below ? below : above;
      // Around a score of 0.5, controls at 0.45 and 0.52 give the one at 0.52. The comparison is
      // strict, so at equal distances, such as 0.25 and 0.75, the lower score is taken.
      if (below && above &&
          std::abs(sample[*above].score - s) < std::abs(s - sample[*below].score)) {
        match = above;
      }
      if (match) {
        used[i] = true;
        used[*match] = true;
        y0 = sample[*match].outcome;
      }
    } else if (method_ == Method::Caliper) {
      double total = 0;
      size_t count = 0;
      for (size_t j = i; j-- > 0;) {
        // Treated units are passed over before the distance is tested. As scores do not rise in
        // this direction, the first control out of range ends the search; the loop below does the
        // same upwards.
        if (sample[j].treated) continue;
        if (std::abs(s - sample[j].score) > range_) break;
        total += sample[j].outcome;
        ++count;
        used[j] = true;
      }
      for (size_t j = i + 1; j < n; ++j) {
        if (sample[j].treated) continue;
        if (std::abs(sample[j].score - s) > range_) break;
        total += sample[j].outcome;
        ++count;
        used[j] = true;
      }
      if (count > 0) {
        used[i] = true;
        y0 = total / static_cast<double>(count);
      }
    } else {
      double weights = 0;
      double total = 0;
      // Every control takes part (all are marked used below); those beyond the Epanechnikov
      // kernel's support, sqrt(5) h from the score, with a weight of 0, which leaves both sums as
      // they are, so only the controls within it are visited, in the same order.
      size_t first = 0;
      size_t last = n;
      if (kernel_ == Kernel::Epanechnikov) {
        // The slight widening keeps rounding from cutting off a control at the very edge, whose
        // weight the kernel itself then decides. With a bandwidth of 0.06 the window reaches about
        // 0.134 to either side.
        const double reach = 1.000001 * std::sqrt(5.0) * bandwidth_;
        const auto score_below = [](const Unit& unit, double value) { return unit.score < value; };
        const auto score_above = [](double value, const Unit& unit) { return value < unit.score; };
        first = static_cast<size_t>(
            std::lower_bound(sample.begin(), sample.end(), s - reach, score_below) -
            sample.begin());
        last = static_cast<size_t>(
            std::upper_bound(sample.begin(), sample.end(), s + reach, score_above) -
            sample.begin());
      }
      for (size_t j = first; j < last; ++j) {
        if (sample[j].treated) continue;
        const double u = (s - sample[j].score) / bandwidth_;
        const double w = kernel_ == Kernel::Normal     ? NormalPdf(u)
                         : kernel_ == Kernel::Logistic ? LogisticPdf(u)
                                                       : EpanechnikovKernel(u);
        weights += w;
        total += w * sample[j].outcome;
        used[j] = true;
      }
      // Where the weights all but vanish the ratio would be meaningless or 0 / 0, so the treated
      // unit is left unmatched.
      if (weights >= 1e-10) {
        used[i] = true;
        y0 = total / weights;
      }
    }
    // A treated observation with no control near enough has no effect to average.
    if (!used[i]) continue;
    sum += sample[i].outcome - y0;
    ++matched;
  }
  // Reported counts come from the actual sample alone. There is one mark for each unit, so a
  // control matched to several treated units counts once.
  if (first_pass) {
    matched_treated_ = 0;
    matched_controls_ = 0;
    for (size_t i = 0; i < n; ++i) {
      if (!used[i]) continue;
      ++(sample[i].treated ? matched_treated_ : matched_controls_);
    }
  }
  // A result of 0 also stands for a sample in which no treated unit found a match.
  return matched > 0 ? sum / static_cast<double>(matched) : 0.0;
}

void Matching::Replicate() {
  Output& out = engine_.out();
  const int replications = options_.simulation.bootstrap_replications.value_or(0) == 0
                               ? kDefaultReplications
                               : *options_.simulation.bootstrap_replications;
  const std::string treatment = NameOf(held_.dependent);
  const std::string outcome = NameOf(Term(outcome_));
  ReportLines head;
  head.AddText(kResultsBorder);
  head.AddLine("('| Estimated Average Treatment Effect (',A8,')  Outcome is ',A8,'   |')",
               treatment, outcome);
  if (method_ == Method::Nearest) {
    head.AddLine("('| Nearest Neighbor  Using average of',I3,' closest neighbors              |')",
                 1);
  } else if (method_ == Method::Caliper) {
    head.AddLine("('| Caliper           Using distance of',F8.5,' to locate matches        |')",
                 range_);
  } else {
    head.AddLine("('| Kernel            Using ',A12,' kernel with bandwidth = ',F6.4,'  |')",
                 kernel_ == Kernel::Normal     ? "Normal   pdf"
                 : kernel_ == Kernel::Logistic ? "Logistic pdf"
                                               : "Epanechnikov",
                 bandwidth_);
  }
  head.AddText("| Note, controls may be reused in defining matches.                    | ");
  head.AddLine("('| Number of bootstrap replications used to obtain variance    =    ',I3,' |')",
               replications);
  head.AddText(kResultsBorder);
  out.Blank();
  out.FlushReportLines(head);

  // Has to precede the bootstrap, which measures its deviations from this value.
  const double att = Estimate(sorted_, true);
  results_.effect = att;
  out.Line("('  Estimated average treatment effect = ',F13.6)", att);
  out.WriteOutputLine("  Begin bootstrap iterations *******************************************");
  RandomGenerator& generator = engine_.table<RandomGenerator>();
  const size_t n = used_.size();
  double average = 0;
  double deviations = 0;
  std::vector<Unit> sample(n);
  const auto draw = [&] {
    for (size_t i = 0; i < n; ++i) {
      const double u = generator.DrawUniform();
      // Turns u into a position from 1 to n, held at both ends. For n = 500, u = 0.5 gives 250.5
      // and so 250, while u = 0.0002 gives 0.6 and is raised to 1. For n = 5,000, u = 0.9999 gives
      // 5004.5 and is brought down to 5,000.
      const double at = std::trunc((u + 0.001) * static_cast<double>(n));
      const size_t position = at < 1                        ? 1
                              : at > static_cast<double>(n) ? n
                                                            : static_cast<size_t>(at);
      sample[i] = used_[position - 1];
    }
    return std::ranges::any_of(sample, &Unit::treated) &&
           !std::ranges::all_of(sample, &Unit::treated);
  };
  for (int r = 1; r <= replications; ++r) {
    // A sample without a treated observation or without a control has no estimate: it is drawn
    // again. Each draw misses a group with a chance below 1/e.
    int attempts = 1;
    while (!draw() && attempts < kMostDraws) ++attempts;
    // The draws come in random order, while Estimate needs ascending scores.
    std::ranges::stable_sort(sample, {}, &Unit::score);
    const double estimate = Estimate(sample, false);
    average += estimate / replications;
    // Deviations are taken from the estimate of the actual sample, not from the bootstrap average.
    // With att = 2 and estimates 1.9 and 2.3 the sum is 0.01 + 0.09 = 0.1 and the standard error
    // sqrt(0.1 / 2), about 0.224, while average comes to 2.1.
    deviations += (estimate - att) * (estimate - att);
    if (options_.predictions.list) {
      out.Line("('  Boootstrap estimate ',I3,12X,'= ',F13.6)", r, estimate);
    }
  }
  out.WriteOutputLine("  End bootstrap iterations   *******************************************");
  // A single replication gives no standard error; the 0 put in its place also makes the t
  // statistic below 0 instead of a division by zero.
  const double se = replications > 1 ? std::sqrt(deviations / replications) : 0.0;
  results_.standard_error = se;

  ReportLines box;
  box.AddText(kResultsBorder);
  box.AddLine("('| Number of Treated observations = ',I6,'  Number of controls = ',I6,' |')",
              matched_treated_, matched_controls_);
  box.AddLine("(A40,2X,F13.6,16X,'|')", "| Estimated Average Treatment Effect   =", att);
  box.AddLine("(A40,2X,F13.6,16X,'|')", "| Estimated Asymptotic Standard Error  =", se);
  box.AddLine("(A40,2X,F13.6,16X,'|')",
              "| t statistic (ATT/Est.S.E.)           =", se > 0 ? att / se : 0.0);
  box.AddLine("('| Confidence Interval for ATT = (',F13.6,'  to  ',F13.6,') 95% |')",
              att - 1.96 * se, att + 1.96 * se);
  box.AddLine("(A40,2X,F13.6,16X,'|')", "| Average Bootstrap estimate of ATT    =", average);
  box.AddLine("(A40,2X,F13.6,16X,'|')",
              "| ATT minus average bootstrap estimate =", replications > 0 ? att - average : 0.0);
  box.AddText(kResultsBorder);
  out.FlushReportLines(box);
}

// A stage that refuses stores the results itself and does not come back, so the Close at the end
// serves the run that gets through.
void Matching::Run() {
  ScoreValidObservations();
  SelectUsed();
  PrintEquation();
  Stratify();
  DescribeScores();
  TestBalance();
  ChooseMethod();
  Replicate();
  Close(engine_, results_);
}

}  // namespace

void RunPropensityMatching(Engine& engine, const ModelOptions& options) {
  if (engine.run().IsReplicatePass()) return;
  const HeldSelectionEquation* held = FindHeldEquation(engine);
  using enum HeldSelectionEquation::Kind;
  // The refusals here hand over empty results, which set the scalars to 0 and PS_RANGE to 0 within
  // the sample, so that those of an earlier run do not linger.
  if (!held || (held->kind != Probit && held->kind != Logit)) {
    Refuse(engine, {}, "MATCHing command must be preceded by PROBIT or LOGIT ;Hold");
  }
  if (engine.sample().size() > kMostObservations) {
    Refuse(engine, {}, "MATCH can only analyze up to 200,000 observations.");
  }
  const TermList& lhs = options.variables.lhs;
  if (lhs.empty() || lhs.front().is_one()) {
    Refuse(engine, {}, "ONE is not a valid outcome variable.");
  }
  const Term& outcome = lhs.front();
  const bool plain = outcome.is_variable() && held->dependent.is_variable() &&
                     std::ranges::all_of(held->regressors, &Term::is_variable);
  // Unlike the refusals, this path prints its message and returns, without calling Close or
  // setting the exit code.
  if (!plain) {
    const DataAreaState& data = engine.data();
    Output& out = engine.out();
    const std::string rule(57, '*');
    out.WriteOutputLine(rule);
    out.Line("('* Outcome and treatment variables ',A8,' and ',A8,' *')", TermName(data, outcome),
             TermName(data, held->dependent));
    out.Line("('* and index variables ',A8,' to ',A8,14X,'*')",
             TermName(data, held->regressors.front()), TermName(data, held->regressors.back()));
    out.WriteOutputLine("* must all be existing variables, not interactions or   *");
    out.WriteOutputLine("* functions such as logs or powers of variables. Use    *");
    out.WriteOutputLine("* CREATE to put these variables in the data set.        *");
    out.WriteOutputLine(rule);
    return;
  }
  Matching(engine, options, *held, outcome.variable).Run();
  SetExitCode(engine, ExitStatus::Converged);
}

}  // namespace rorode
