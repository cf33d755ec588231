/*
 * Scores a fitted choice logit on the criterion of generalised maximum entropy and prints the
 * comparison. The support from EntropySupportPoints goes into DescribeEntropyFit, which walks the
 * rows once and sums each statistic for the fit, for the sample shares and for equal
 * probabilities. ReportEntropyFit derives the tests and ratios from those sums alone, without the
 * sample. The three columns keep that order throughout, so an index into `criterion` or `entropy`
 * is also a column of the box.
 */
#include "tarnex/maximum_entropy.h"

#include <algorithm>
#include <cmath>

#include "common/engine.h"
#include "common/output.h"
#include "estimation/results/test_result.h"
#include "format/format.h"

namespace rorode {
namespace {

// ln sum over the points s of exp(s v).
double LogSumOverSupport(const Vector& support, double v) {
  // Taking out the largest exponent leaves arguments of 0 or less, so that exp cannot overflow and
  // one term at least is 1.
  double largest = -HUGE_VAL;
  for (const double s : support) largest = std::max(largest, s * v);
  double sum = 0;
  for (const double s : support) sum += std::exp(s * v - largest);
  return largest + std::log(sum);
}

// Ties go to the first of the equal values: shares of 0.4, 0.4 and 0.2 predict the alternative
// listed first.
size_t FirstLargest(std::span<const double> values) {
  return static_cast<size_t>(std::ranges::max_element(values) - values.begin());
}

}  // namespace

// `points` must be at least 1. The upper half is written first and mirrored at the end; an odd
// count leaves the middle point at 0. For N = 100, w is 0.1 and five points are -0.1, -0.05, 0,
// 0.05 and 0.1.
Vector EntropySupportPoints(size_t points, size_t situations) {
  const double w = 1 / std::sqrt(static_cast<double>(situations));
  Vector support(points);
  support[points - 1] = w;
  if (points == 4 || points == 5) support[points - 2] = w / 2;
  if (points == 6 || points == 7) {
    support[points - 2] = 2 * w / 3;
    support[points - 3] = w / 3;
  }
  if (points == 8 || points == 9) {
    support[points - 2] = 3 * w / 4;
    support[points - 3] = w / 2;
    support[points - 4] = w / 4;
  }
  for (size_t k = 0; k < points / 2; ++k) support[k] = -support[points - 1 - k];
  return support;
}

EntropyStatistics DescribeEntropyFit(const ChoiceSample& sample, const ChoiceBaseline& baseline,
                                     const SituationLikelihood& likelihood, const Vector& support,
                                     VectorView b) {
  const ChoiceLayout& layout = sample.data.layout;
  const std::span<const double> chosen = AmountsOf(sample.data.responses);
  const Vector v = likelihood.RowUtilities(b);
  const Vector p = likelihood.RowProbabilities(b);
  const Vector& shares = baseline.sample_shares;
  // The last alternative is the base of the constants-only utilities, ln(share / last). A share of
  // 0 counts with utility 0 and log share 0, so that no logarithm of 0 is taken.
  const double last = shares.back();
  const double m = static_cast<double>(support.size());
  // A situation predicted right adds its part of 100, so `correct` is a percentage as it builds
  // up: 2 of 4 give 25 + 25 = 50.
  const double each = 100.0 / static_cast<double>(layout.situation_count());
  EntropyStatistics statistics;
  for (size_t s = 0; s < layout.situation_count(); ++s) {
    const Block rows = layout.situations[s];
    const auto a = static_cast<double>(rows.size());
    Vector q;
    for (size_t r = rows.begin; r < rows.end; ++r) {
      const double share = shares[layout.alternative[r]];
      q.push_back(share);
      const double log_share = share > 0 ? std::log(share) : 0;
      statistics.criterion[0] += chosen[r] * std::log(p[r]) - LogSumOverSupport(support, v[r]);
      statistics.criterion[1] +=
          chosen[r] * log_share -
          LogSumOverSupport(support, share > 0 && last > 0 ? std::log(share / last) : 0);
      statistics.entropy[0] -= p[r] * std::log(p[r]);
      if (share > 0) statistics.entropy[1] -= share * log_share;
    }
    // With every utility 0: P = 1/A and sum exp(0) = M for each alternative.
    statistics.criterion[2] -= std::log(a) + a * std::log(m);
    statistics.entropy[2] += std::log(a);
    const size_t choice = FirstLargest(chosen.subspan(rows.begin, rows.size()));
    if (FirstLargest(std::span<const double>(p).subspan(rows.begin, rows.size())) == choice) {
      statistics.correct[0] += each;
    }
    // The shares in q are not rescaled to the alternatives present, which does not change which of
    // them is largest.
    if (FirstLargest(q) == choice) statistics.correct[1] += each;
  }
  return statistics;
}

void ReportEntropyFit(Engine& engine, const EntropyStatistics& statistics, size_t points,
                      size_t degrees, size_t alternatives, size_t situations) {
  Output& out = engine.out();
  const double n = static_cast<double>(situations);
  // The entropy of equal probabilities over full choice sets, and a divisor below, so there must
  // be more than one alternative. With 100 situations and 3 alternatives it is 109.86; an entropy
  // of 90 is then 0.82 normalised, with a ratio statistic of 2 (109.86 - 90) = 39.72.
  const double uniform = n * std::log(static_cast<double>(alternatives));
  const std::string rule = format::Text("('+',68('-'),'+')");
  const auto row = [&](std::string_view name, double model, double constants, double none) {
    out.Line("('| ',A20,F14.5,F18.5,F14.5,' |')", name, model, constants, none);
  };
  out.WriteOutputLine(rule);
  out.Line("('| Information Statistics for Conditional Logit M','odel fit by GME',6X,'|')");
  out.Line("('| Number of support points =',I1,'. Weights in ','support scaled to ',A8,' |')",
           points, "1/sqr(N)");
  out.Line("('|',28X,'M=Model MC=Constants Only   M0=No Model |')");
  const auto& s = statistics.criterion;
  row("Criterion Function", s[0], s[1], s[2]);
  const double lr = 2 * (s[0] - s[1]);
  row("LR Statistic vs. MC", lr, 0, 0);
  if (degrees > 0) {
    row("Degrees of Freedom", static_cast<double>(degrees), 0, 0);
    row("Prob. Value for LR", lr > 0 ? ChiSquaredTest{lr, degrees}.p_value() : 0, 0, 0);
  }
  const auto& e = statistics.entropy;
  row("Entropy for probs.", e[0], e[1], e[2]);
  row("Normalized Entropy", e[0] / uniform, e[1] / uniform, e[2] / uniform);
  const auto ratio = [&](double entropy) { return 2 * uniform * (1 - entropy / uniform); };
  row("Entropy Ratio Stat.", ratio(e[0]), ratio(e[1]), ratio(e[2]));
  const auto bic = [&](double criterion) {
    return -2 * criterion + static_cast<double>(alternatives) * std::log(n);
  };
  row("Bayes Info Criterion", bic(s[0]), bic(s[1]), bic(s[2]));
  // The penalty is the same in each column and cancels here, leaving twice the gain in the
  // criterion over no model.
  row("BIC - BIC(no model)", bic(s[2]) - bic(s[0]), bic(s[2]) - bic(s[1]), 0);
  row("Pseudo R-squared", 1 - s[0] / s[1], 0, 0);
  row("Pct. Correct Prec.", statistics.correct[0], statistics.correct[1],
      100.0 / static_cast<double>(alternatives));
  for (const std::string_view line :
       {"| Notes: Entropy computed as Sum(i)Sum(j)Pfit(i,j)*logPfit(i,j).     |",
        "|        Normalized entropy is computed against M0.                  |",
        "|        Entropy ratio statistic is computed against M0.             |",
        "|        BIC = 2*criterion - log(N)*degrees of freedom.              |",
        "|        If the model has only constants or if it has no constants,  |",
        "|        the statistics reported here are not useable.               |",
        "|        If choice sets vary in size, MC and M0 are inexact.         |"}) {
    out.WriteOutputLine(line);
  }
  out.WriteOutputLine(rule);
}

}  // namespace rorode
