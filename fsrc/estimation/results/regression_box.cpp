/*
 * Sums up a least squares fit and lays the summary out as a results table. MakingResiduals,
 * WithDurbinWatson and Of add up the sample block by block, and Summarized turns those sums into a
 * RegressionSummary. RegressionResultsBox later takes a summary and picks the open table for a
 * plain fit or the framed box otherwise, with helpers that add the rows in printed order. The
 * tests and criteria are worked out from the summary, except the comparison with the previous
 * regression: it reads the engine's stored scalars, so the table has to be made before this fit's
 * scalars replace them.
 */
#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>

#include "common/engine.h"
#include "common/model_options.h"
#include "common/run_control.h"
#include "common/scalar_table.h"
#include "common/text.h"
#include "estimation/replication/multiple_imputation.h"
#include "estimation/results/results_box.h"
#include "format/fitted_numbers.h"
#include "numerics/cross_products.h"
#include "numerics/parallel.h"
#include "numerics/probability/normal.h"

namespace rorode {
namespace {

constexpr size_t kBoxWidth = 54;
constexpr size_t kTextWidth = kBoxWidth - 4;
constexpr size_t kLabelWidth = 21;
constexpr double kOnePlusLogTwoPi = 1 + 2 * kLogRootTwoPi;

// Indexed by the numeric value of LeastSquaresKind in AddModelSize, so the order here has to
// follow the order of that enumeration.
constexpr std::array<std::string_view, 7> kKindLabels = {
    "Ordinary", "Two stage", "Generalized", "InstVar/GLS", "Nonlinear", "Two step", "LmtdInfoMLE"};

// Both layouts have the columns "Section      Label                =          value".
std::string Row(std::string_view section, std::string_view label, std::string_view value) {
  // The fields take 13 + 21 + 1 + 15 = 50 characters, which is exactly kTextWidth. Widening one of
  // them means narrowing another or changing kBoxWidth.
  return format::Text("(A13,A21,'=',A15)", section, label, RightJustifyText(Trim(value), 15));
}

std::string Row(std::string_view section, std::string_view label, double value) {
  return Row(section, label, format::FormatToFit(value, 15, 5));
}

std::string Row(std::string_view section, std::string_view label, size_t count) {
  return Row(section, label, std::to_string(count));
}

// A method text set by the estimator replaces the whole line, and `kind` is then ignored.
std::string MethodLine(const RegressionSummary& fit, std::string_view kind) {
  if (!fit.method.empty()) return fit.method;
  return format::Text("(A11,2X,A24,1X,12('.'))", kind,
                      fit.liml ? "for linear sim eqn model" : "least squares regression");
}

std::string SumOfSquaresText(double sum) { return format::Text("(G15.6)", sum); }

std::string FLabel(const FTest& test, std::string_view suffix = "") {
  const std::string label = "F[" + format::FormatCount(test.numerator_degrees, 3) + "," +
                            format::FormatCount(test.denominator_degrees, 6) + "]" +
                            std::string(suffix);
  // With counts of 3 and 6 characters the label has 13, and the suffix " (prob) " brings it to 21,
  // just the width of the label column. Wider counts would be cut off by the A21 field, so the
  // padding blanks are given up first.
  return label.size() > kLabelWidth ? SqueezeBlanks(label) : label;
}

// A P value in F5.4, which has no room for a leading 1.
std::string ShortProbability(double p) { return format::Text("(F5.4)", std::min(p, 0.9999)); }

// Undoes the division in Summarized, which stores sqrt(total / (n - 1)). The count used here is
// the rounded one, so the result matches the sum exactly, but for rounding, only where the weights
// add up to a whole number.
double TotalSumOfSquares(const RegressionSummary& fit) {
  return fit.standard_deviation * fit.standard_deviation * (fit.sample.observations - 1.0);
}

// Never below 1: the count is unsigned, and a model of no parameters would otherwise wrap round to
// a huge number of degrees of freedom.
size_t SlopeCount(const RegressionSummary& fit) { return std::max<size_t>(fit.parameters, 2) - 1; }

// With R-squared 0.5, 21 observations and 5 parameters this gives 1 - 0.5 * 20 / 16 = 0.375. The
// degrees are held at 1 or more, so that a saturated model does not divide by zero.
double AdjustedRSquared(const RegressionSummary& fit) {
  return 1 - (1 - fit.r_squared) * (fit.sample.observations - 1.0) /
                 std::max<size_t>(fit.residual_degrees(), 1);
}

// Of the model with only a constant. What weights add to the log-likelihood, they add to this too.
double RestrictedLogLikelihood(const RegressionSummary& fit) {
  // The difference of two normal log-likelihoods with the same n, one at the total and one at the
  // residual sum of squares: the constants cancel and n/2 times the log of the ratio is left. Both
  // sums have to be positive, which IsPlain and the first line of AddDiagnostics ensure.
  return fit.log_likelihood -
         0.5 * fit.sample.observations * std::log(TotalSumOfSquares(fit) / fit.sum_of_squares);
}

ChiSquaredTest LikelihoodRatioTest(const RegressionSummary& fit) {
  // This comes to n * log(total / residual): with 100 observations and half of the variation
  // explained, 100 * 0.693 = 69.3.
  return {2 * (fit.log_likelihood - RestrictedLogLikelihood(fit)), SlopeCount(fit)};
}

// The F test against the regression whose scalars are still stored, if the larger of the two fits
// better.
std::optional<FTest> TestAgainstPrevious(const ScalarTable& previous,
                                         const RegressionSummary& fit) {
  const double n = fit.sample.observations;
  // Sums of squares compare only over the same sample. The number of observations is the one sign
  // of that checked here; two different samples of equal size pass.
  if (previous[scalar::kNreg] != n) return std::nullopt;
  const double k = n - fit.residual_degrees();
  // Signed, since either regression may be the larger. Restrictions imposed on this fit are
  // already taken off k, through residual_degrees.
  const double added = k - previous[scalar::kKreg];
  const double degrees = n - std::max(k, previous[scalar::kKreg]);
  const double gain = previous[scalar::kSumsqdev] - fit.sum_of_squares;
  const double least = std::min(previous[scalar::kSumsqdev], fit.sum_of_squares);
  // A positive product means that the regression with more parameters also has the smaller sum of
  // squares, whichever came first. Equal sizes or equal fits give 0 and no test, which is also the
  // outcome if this fit's own scalars have already been stored.
  if (added * gain <= 0 || least <= 0 || degrees < 1) return std::nullopt;
  // If the previous fit had 3 parameters and a sum of 120, and this one has 5 and 100, both on 100
  // rows, then `added` is 2, `gain` 20 and `degrees` 95, for an F of (20 / 2) / (100 / 95) = 9.5.
  return FTest::OfSumsOfSquares(least + std::abs(gain), least, static_cast<size_t>(std::abs(added)),
                                static_cast<size_t>(degrees));
}

// ---- The open table of plain least squares.

bool IsPlain(const RegressionSummary& fit) {
  // CompactTable relies on these conditions. It dereferences model_test() unchecked, and it takes
  // logarithms that need positive sums, which follow from R-squared and s being above 0. Weights,
  // robust covariances, the Durbin-Watson statistic and notes are turned away because the open
  // table has no rows for them.
  return fit.kind == LeastSquaresKind::Ordinary && fit.sample.weights.empty() &&
         !fit.white_covariance && fit.newey_west_lags == 0 && !fit.two_step_covariance &&
         !fit.durbin_watson && fit.has_constant && fit.notes.empty() && fit.model_test() &&
         fit.r_squared > 0 && fit.s > 0;
}

void AddAnalysisOfVariance(ReportLines& table, const RegressionSummary& fit) {
  // A mean square keeps a blank before it: one that would fill the field gives up decimals.
  const auto add = [&](std::string_view source, double sum, size_t degrees) {
    // No division by zero for a plain fit: its model test exists only if 2 <= parameters <
    // observations, so each of the three rows has at least one degree of freedom.
    const double mean_square = sum / degrees;
    table.AddLine("(A,I12,1X,A13)", Row(source, "Sum of Squares", SumOfSquaresText(sum)), degrees,
                  mean_square < 1e8 ? format::FormatToFit(mean_square, 13, 5)
                                    : format::Text("(G13.5)", mean_square));
  };
  const double total = TotalSumOfSquares(fit);
  const FTest model = *fit.model_test();
  add("Regression", total - fit.sum_of_squares, model.numerator_degrees);
  // Restrictions imposed give back degrees of freedom: the residual row shows the s of the box.
  add("Residual", fit.sum_of_squares, fit.residual_degrees());
  // With 100 observations, 5 parameters and 2 restrictions the rows show 4, 97 and 99 degrees of
  // freedom, so that column adds up only where nothing was imposed.
  add("Total", total, fit.sample.observations - 1);
}

ReportLines CompactTable(const RegressionSummary& fit,
                         const std::optional<FTest>& against_previous) {
  ReportLines table;
  const auto add_pair = [&](const std::string& row, std::string_view label, double value) {
    // A row of 50 characters, 2 blanks, a label of 15 and a value of 9 make 76, just inside the
    // rule of 77 dashes.
    table.AddLine("(A,2X,A15,A9)", row, label, format::FormatToFit(value, 9, 5));
  };
  const auto add_f = [&](std::string_view section, const FTest& test) {
    add_pair(Row(section, FLabel(test), test.statistic), "Prob F > F*", test.p_value());
  };
  const auto add_chi_squared = [&](std::string_view section, const ChiSquaredTest& test) {
    add_pair(
        Row(section, "Chi squared [" + format::FormatCount(test.degrees, 3) + "]", test.statistic),
        "Prob C2 > C2* =", test.p_value());
  };
  const double n = fit.sample.observations;
  const double k = fit.parameters;

  table.AddLine("(77('-'))");
  if (!fit.title.empty()) table.AddText(fit.title);
  table.AddText(MethodLine(fit, fit.restrictions ? "Restricted" : "Ordinary"));
  table.AddText(Row("LHS=" + fit.sample.dependent, "Mean", fit.mean));
  table.AddText(Row("", "Standard deviation", fit.standard_deviation));
  table.AddText(Row("----------", "No. of observations", fit.sample.observations) +
                "  DegFreedom   Mean square");
  AddAnalysisOfVariance(table, fit);
  // Root MSE divides by n, while s divides by the degrees of freedom. For a sum of 95 with 100
  // observations and 5 parameters, s is 1 and the root MSE 0.97468.
  table.AddText(Row("----------", "Standard error of e", fit.s) + "  Root MSE   " +
                format::FormatToFit(std::sqrt(fit.sum_of_squares / n), 13, 5));
  add_pair(Row("Fit", "R-squared", fit.r_squared), "R-bar squared", AdjustedRSquared(fit));
  add_f("Model test", *fit.model_test());
  if (against_previous) add_f("Test v prev.", *against_previous);
  // Both criteria here are per observation and keep the constant of the normal density. The framed
  // box subtracts 1 + log(2 pi), about 2.838: with k = 5, n = 100 and a log-likelihood of -150
  // this table shows 3.1 and the box 0.262. The two layouts' figures must not be compared
  // directly.
  add_pair(Row("Diagnostic", "Log likelihood", fit.log_likelihood),
           "Akaike I.C.   =", 2 * (k - fit.log_likelihood) / n);
  add_pair(Row("", "Restricted (b=0)", RestrictedLogLikelihood(fit)),
           "Bayes  I.C.   =", (k * std::log(n) - 2 * fit.log_likelihood) / n);
  add_chi_squared("", LikelihoodRatioTest(fit));
  if (fit.breusch_pagan) add_chi_squared("B-P test", *fit.breusch_pagan);
  if (fit.reset) add_chi_squared("RESET test", *fit.reset);
  // Restrictions imposed on the fit and a hypothesis merely tested share one label; if both are
  // present, the imposed ones come first.
  for (const auto& test : {fit.restrictions, fit.hypothesis}) {
    if (test) add_f("Restrictions", *test);
  }
  return table;
}

// ---- The framed box.

void AddFTest(ReportLines& box, std::string_view section, const FTest& test) {
  // The value fills its 15 characters exactly: 8 for the statistic, 5 for the probability and 2
  // parentheses. This is why the probability is printed without a leading digit.
  box.AddText(Row(
      section, FLabel(test, " (prob) "),
      format::FormatToFit(test.statistic, 8, 1) + "(" + ShortProbability(test.p_value()) + ")"));
}

std::string ChiSquaredLabel(const ChiSquaredTest& test) {
  const std::string label = "Chi-sq [" + format::FormatCount(test.degrees, 3) + "]  (prob)";
  return label.size() > kLabelWidth ? SqueezeBlanks(label) : label;
}

void AddChiSquaredTest(ReportLines& box, std::string_view section, const ChiSquaredTest& test) {
  // Again 15 characters: 7 for the statistic, a blank, 2 parentheses and 5 for the probability.
  box.AddText(Row(
      section, ChiSquaredLabel(test),
      format::FormatToFit(test.statistic, 7, 2) + " (" + ShortProbability(test.p_value()) + ")"));
}

void AddModelSize(ReportLines& box, const RegressionSummary& fit) {
  // Cut to the 50 characters that the frame leaves for text; the open table has no frame and
  // prints the title whole.
  if (!fit.title.empty()) box.AddText(fit.title.substr(0, kTextWidth));
  box.AddText(MethodLine(fit, kKindLabels[static_cast<size_t>(fit.kind)]));
  box.AddText(Row("LHS=" + fit.sample.dependent, "Mean", fit.mean));
  box.AddText(Row("", "Standard deviation", fit.standard_deviation));
  box.AddText(Row(fit.sample.weights.empty() ? "" : "WTS=" + fit.sample.weights,
                  "Number of observs.", fit.sample.observations));
  box.AddText(Row("Model size", "Parameters", fit.parameters));
  box.AddText(Row("", "Degrees of freedom", fit.residual_degrees()));
  box.AddText(Row("Residuals", "Sum of squares", SumOfSquaresText(fit.sum_of_squares)));
  box.AddText(Row("", "Standard error of e", fit.s));
}

void AddDiagnostics(ReportLines& box, const RegressionSummary& fit, bool all_criteria) {
  // The rows below take logarithms of these sums and of their ratio, so a perfect fit or a
  // constant dependent variable gets no diagnostics at all.
  if (fit.sum_of_squares <= 0 || TotalSumOfSquares(fit) <= 0) return;
  const double n = fit.sample.observations;
  const double k = fit.parameters;
  box.AddText(Row("Diagnostic", "Log likelihood", fit.log_likelihood));
  box.AddText(Row("", "Restricted(b=0)", RestrictedLogLikelihood(fit)));
  // The statistic is about 0 for a model that explains nothing, and negative for one that fits
  // worse than the mean alone, as can happen without a constant. Neither gets a row.
  if (const ChiSquaredTest test = LikelihoodRatioTest(fit); test.statistic > 1e-8) {
    box.AddText(Row("", ChiSquaredLabel(test),
                    format::FormatToFit(test.statistic, 6, 1) +
                        format::Text("('(',F7.4,')')", test.p_value())));
  }
  // Leaving out 1 + log(2 pi) puts this on the scale of the Bayes criterion below, which starts
  // from log(sum of squares / n) without that constant.
  box.AddText(Row("Info criter.", "Akaike Info. Criter.",
                  2 * (k - fit.log_likelihood) / n - kOnePlusLogTwoPi));
  if (!all_criteria) return;
  box.AddText(Row("", "LogAmemiya Prd. Crt.", std::log(fit.s * fit.s * (1 + k / n))));
  box.AddText(
      Row("", "Bayes Info. Criter.", std::log(fit.sum_of_squares / n) + k * std::log(n) / n));
}

void AddTestsAndNotes(ReportLines& box, const RegressionSummary& fit) {
  if (fit.durbin_watson) {
    box.AddText(Row("Autocorrel", "Durbin-Watson Stat.", *fit.durbin_watson));
    // The approximation DW = 2 * (1 - rho), which neglects the first and last residuals: a
    // statistic of 1.5 shows as a rho of 0.25.
    box.AddText(Row("", "Rho = cor[e,e(-1)]", 1 - *fit.durbin_watson / 2));
  }
  for (const auto& test : {fit.restrictions, fit.hypothesis}) {
    if (test) AddFTest(box, "Restrictns.", *test);
  }
  // Newey-West lags win over the White flag, so a fit with both set is described by its lags
  // alone.
  if (fit.newey_west_lags > 0) {
    box.AddText(Row("Robust VC", "Newey-West, Periods", fit.newey_west_lags));
  } else if (fit.white_covariance) {
    box.AddText("White heteroscedasticity robust covariance matrix.");
  }
  if (fit.breusch_pagan) AddChiSquaredTest(box, "Br./Pagan LM", *fit.breusch_pagan);
  if (fit.reset) AddChiSquaredTest(box, "RESET test", *fit.reset);
  if (fit.two_step_covariance) box.AddText("Covariance matrix corrected for two step using M&T");
  if (fit.kind != LeastSquaresKind::Ordinary || fit.restrictions || !fit.has_constant) {
    box.AddText("Not using OLS or no constant. Rsqrd & F may be < 0");
  }
  if (fit.restrictions) box.AddText("Note, with restrictions imposed, Rsqrd may be <= 0");
}

void AddFit(ReportLines& box, const RegressionSummary& fit,
            const std::optional<FTest>& against_previous, size_t imputations, bool all_criteria) {
  box.AddText(Row("Fit", "R-squared", fit.r_squared));
  box.AddText(Row("", "Adjusted R-squared", AdjustedRSquared(fit)));
  // model_test() accepts an R-squared of exactly 0, for which F would be 0; the second condition
  // drops that row.
  if (const auto test = fit.model_test(); test && fit.r_squared > 0) {
    AddFTest(box, "Model test", *test);
  }
  if (against_previous) AddFTest(box, "Test v prev.", *against_previous);
  // Imputed results take the first branch, whatever shows_likelihood says: they get the warning in
  // place of the likelihood rows. Robust covariances also go without those rows.
  if (imputations > 0) {
    box.AddLine("('Results based on',I4,' imputations for missing data')", imputations);
    box.AddText("Likelihood based stats are unreliable w/ imputation");
  } else if (fit.shows_likelihood && !fit.white_covariance && fit.newey_west_lags == 0) {
    AddDiagnostics(box, fit, all_criteria);
  }
  AddTestsAndNotes(box, fit);
}

// Anderson and Rubin's test of the overidentifying restrictions.
void AddSmallestRoot(ReportLines& box, const RegressionSummary& fit) {
  // A root of 1.05 with 200 observations gives 0.05 * 200 = 10. An exactly identified equation has
  // 0 degrees of freedom, and so no P value below. The caller must have checked that `liml` is
  // set.
  const ChiSquaredTest test{(fit.liml->root - 1) * fit.sample.observations,
                            fit.liml->overidentifying_instruments};
  box.AddText(Row("Spec.Test", "Smallest root <W1>W0", fit.liml->root));
  box.AddText(Row("", "Chi sqd. test overID", test.statistic));
  box.AddText(Row("", "No. of over ID insts.", test.degrees));
  if (test.degrees > 0) box.AddText(Row("", "P value for chi-sqd.", test.p_value()));
}

// The squares of y about its mean, the logarithms of the weights and the sums of the Durbin-Watson
// statistic of the residuals, each of what is given. Each block of rows is added in order, and the
// blocks' sums in the order of the blocks, whose cut depends on the number of rows alone: the
// figures are the same on any number of threads, and a sample of one block adds row after row.
struct SampleSums {
  double total = 0;
  double log_weights = 0;
  DurbinWatsonSums durbin_watson;

  void operator+=(const SampleSums& other) {
    total += other.total;
    log_weights += other.log_weights;
    // A plain sum is enough, since the change across a border between blocks has been counted
    // once, by the later block.
    durbin_watson.changes += other.durbin_watson.changes;
    durbin_watson.squares += other.durbin_watson.squares;
  }
};

// The sums of a block so far, which its next rows go on from: a block added in pieces, in order,
// has the same sums to the last bit as in one piece.
struct RunningSums {
  SampleSums sums;
  double previous = 0;  // The last residual added, scaled.
};

// The change into the block's first row is the block's own: `before` is the residual of the row
// before it.
template <bool kWeighted, bool kResiduals>
RunningSums StartOfBlock(Block rows, VectorView weights, double before) {
  RunningSums running;
  // The first row of the sample has no row before it: `previous` stays 0, and AddInOrder leaves
  // out that row's change. For other blocks the residual is scaled by the root of its own row's
  // weight, not that of the block's first row.
  if (kResiduals && rows.begin > 0) {
    running.previous = kWeighted ? std::sqrt(weights[rows.begin - 1]) * before : before;
  }
  return running;
}

// The residuals are those of the rows, from the first. Not inlined, so that the sums stay in
// registers: in the caller's frame they went through memory.
template <bool kWeighted, bool kTotal, bool kResiduals>
[[gnu::noinline]] void AddInOrder(RunningSums& running, Block rows, VectorView y, double mean,
                                  VectorView weights, VectorView residuals) {
  // The flags decide which spans are read. Without kWeighted the weights may be empty, and without
  // kTotal so may y, because neither is then indexed.
  const auto weight = [&](size_t i) { return kWeighted ? weights[i] : 1.0; };
  const auto scaled = [&](size_t i, double e) { return kWeighted ? std::sqrt(weight(i)) * e : e; };
  double total = running.sums.total;
  double log_weights = running.sums.log_weights;
  double changes = running.sums.durbin_watson.changes;
  double squares = running.sums.durbin_watson.squares;
  double previous = running.previous;
  for (size_t i = rows.begin; i < rows.end; ++i) {
    const double w = weight(i);
    if (kTotal) {
      total += w * (y[i] - mean) * (y[i] - mean);
      // A weight of 0 has no logarithm, and a weight of 1 would add 0, so both skip the call. A
      // row of weight 0 still takes part in the Durbin-Watson sums, as a residual of 0.
      if (kWeighted && w > 0 && w != 1) log_weights += std::log(w);
    }
    if (kResiduals) {
      // `residuals` starts at the first row of this piece, while y and the weights are indexed by
      // the row in the whole sample.
      const double e = scaled(i, residuals[i - rows.begin]);
      // Tested against 0 and not rows.begin: the first row of any later piece has its predecessor
      // in `previous`. Residuals 1, -1, 2 give changes of 4 + 9 = 13 and squares of 1 + 1 + 4 = 6,
      // however they are cut.
      if (i > 0) changes += (e - previous) * (e - previous);
      squares += e * e;
      previous = e;
    }
  }
  running = {{total, log_weights, {changes, squares}}, previous};
}

template <bool kWeighted, bool kTotal, bool kResiduals>
SampleSums SumInBlocks(VectorView y, double mean, VectorView weights, VectorView residuals) {
  // Where no total is wanted y is empty, so the number of rows has to come from the residuals.
  return ParallelSum(
      kTotal ? y.size() : residuals.size(), SampleSums{},
      [&](Block rows, SampleSums& sums) {
        const double before = kResiduals && rows.begin > 0 ? residuals[rows.begin - 1] : 0;
        RunningSums running = StartOfBlock<kWeighted, kResiduals>(rows, weights, before);
        // Without residuals the span is empty, and a subspan past its end would be undefined, so
        // it is handed on as it is.
        const VectorView own = kResiduals ? residuals.subspan(rows.begin, rows.size()) : residuals;
        AddInOrder<kWeighted, kTotal, kResiduals>(running, rows, y, mean, weights, own);
        sums = running.sums;
      },
      kCheapGrain);
}

// The same sums, of the residuals y - Xb that each block writes to `residuals` piece by piece,
// adding each piece's sums while its rows are in the cache, and handing it to `also`. Where
// `residuals` is empty, each piece is made in a buffer of the block's own, and none is kept. The
// residual before the block is made again, row by row as its own block makes it, so that it is the
// same to the last bit.
template <bool kWeighted>
SampleSums ResidualsAndSums(VectorView y, double mean, VectorView weights, Columns x, VectorView b,
                            std::span<double> residuals, const ResidualPass& pass) {
  // The residuals and y of a piece stay in the first-level cache while their sums are added.
  constexpr size_t kPieceRows = 1024;
  const bool kept = !residuals.empty();
  // Each piece starts as a copy of y, to which X times -b is added, giving y - Xb in place.
  const Vector minus_b = -b;
  const auto make = [&](Block rows, std::span<double> to) {
    std::ranges::copy(RowsOf(y, rows), to.begin());
    AddLinearCombination(to, x, rows, minus_b, pass.ones);
  };
  return ParallelSum(
      y.size(), SampleSums{},
      [&](Block rows, SampleSums& sums) {
        double before = 0;
        // The row before belongs to another block, which may not have written it yet, and where
        // residuals are not kept it is stored nowhere.
        if (rows.begin > 0) make({rows.begin - 1, rows.begin}, std::span(&before, 1));
        RunningSums running = StartOfBlock<kWeighted, true>(rows, weights, before);
        // 1024 doubles, or 8 KiB, on the stack of each running block. It is left unset, since
        // `make` fills a piece before anything reads it.
        std::array<double, kPieceRows> buffer;
        ForEachTile(rows, kPieceRows, [&](Block piece) {
          const std::span<double> made = kept ? residuals.subspan(piece.begin, piece.size())
                                              : std::span(buffer).first(piece.size());
          make(piece, made);
          AddInOrder<kWeighted, true, true>(running, piece, y, mean, weights, made);
          // Blocks may run at the same time, so `also` must bear simultaneous calls for different
          // pieces. Where residuals are not kept, the next piece overwrites `made`, and `also`
          // must not hold on to the span.
          if (pass.also) pass.also(piece, made);
        });
        sums = running.sums;
      },
      kCheapGrain);
}

// Chooses the loop compiled for what is given, so that the tests are not made row by row. An empty
// y means no total, and empty residuals no Durbin-Watson sums; with both empty, the first kind of
// loop runs over no rows.
SampleSums SumInBlocks(VectorView y, double mean, VectorView weights, VectorView residuals) {
  const bool total = !y.empty();
  const bool durbin_watson = !residuals.empty();
  if (weights.empty()) {
    if (!durbin_watson) return SumInBlocks<false, true, false>(y, mean, weights, residuals);
    if (!total) return SumInBlocks<false, false, true>(y, mean, weights, residuals);
    return SumInBlocks<false, true, true>(y, mean, weights, residuals);
  }
  if (!durbin_watson) return SumInBlocks<true, true, false>(y, mean, weights, residuals);
  if (!total) return SumInBlocks<true, false, true>(y, mean, weights, residuals);
  return SumInBlocks<true, true, true>(y, mean, weights, residuals);
}

// The summary of a fit whose sample has these sums, with its Durbin-Watson statistic.
std::pair<RegressionSummary, double> Summarized(const EstimationSample& sample, size_t parameters,
                                                double sum_of_squares, double mean,
                                                const SampleSums& sums) {
  RegressionSummary fit{.sample = SampleSummary::Of(sample), .parameters = parameters};
  // The constant is recognized by the name ONE alone; a column of equal values under another name
  // does not count.
  fit.has_constant = std::ranges::count(NamesOf(sample.x), "ONE") > 0;
  fit.mean = mean;
  // Weights that were left unscaled count as frequencies.
  const double n = sample.SumOfWeights();
  // Rounds down after adding 0.4: a sum of 99.7 becomes 100, and 99.5 becomes 99. The cap keeps
  // the value within the range of size_t, outside which the conversion is undefined. The figures
  // below use n itself, not this count.
  fit.sample.observations = static_cast<size_t>(std::min(n + 0.4, 1e18));
  fit.standard_deviation = n > 1 ? std::sqrt(sums.total / (n - 1)) : 0;
  fit.sum_of_squares = sum_of_squares;
  fit.s = n > parameters ? std::sqrt(sum_of_squares / (n - parameters)) : 0;
  // A total of 0 would divide by zero, and a difference in the last digits is only rounding. Both
  // give an R-squared of exactly 0, so no model test row appears.
  const bool explains_nothing =
      sums.total <= 0 || std::abs(sums.total - sum_of_squares) < 1e-14 * sums.total;
  fit.r_squared = explains_nothing ? 0 : 1 - sum_of_squares / sums.total;
  if (sum_of_squares > 0) {
    fit.log_likelihood = NormalLogLikelihood(sum_of_squares, n) + 0.5 * sums.log_weights;
  }
  return {std::move(fit), sums.durbin_watson.Statistic()};
}

}  // namespace

DurbinWatsonSums DurbinWatsonSums::Of(VectorView residuals, VectorView weights) {
  return SumInBlocks({}, 0, weights, residuals).durbin_watson;
}

RegressionSummary RegressionSummary::Of(const EstimationSample& sample, size_t parameters,
                                        double sum_of_squares) {
  return WithDurbinWatson(sample, parameters, sum_of_squares, {}).first;
}

// The residuals are in the order of the sample, one for each row, and not yet weighted: AddInOrder
// applies the roots of the weights itself. If empty, the returned statistic rests on no residuals,
// and Of discards it.
std::pair<RegressionSummary, double> RegressionSummary::WithDurbinWatson(
    const EstimationSample& sample, size_t parameters, double sum_of_squares,
    VectorView residuals) {
  assert(residuals.empty() || residuals.size() == sample.size());
  const double mean = sample.Mean(sample.y().values());
  return Summarized(sample, parameters, sum_of_squares, mean,
                    SumInBlocks(sample.y().values(), mean, sample.weights.values(), residuals));
}

// The sum of squares is taken from the caller as it is, not from the residuals made here, so it
// has to belong to the same coefficients. The residuals serve the Durbin-Watson sums, `also` and,
// if kept, the result.
RegressionSummary::WithResiduals RegressionSummary::MakingResiduals(const EstimationSample& sample,
                                                                    size_t parameters,
                                                                    double sum_of_squares,
                                                                    VectorView coefficients,
                                                                    const ResidualPass& pass) {
  const VectorView y = sample.y().values();
  const VectorView weights = sample.weights.values();
  const std::vector<VectorView> x = ViewsOf(sample.x);
  // A ready sum of y saves a pass over the data, but it is a plain sum, so it cannot give the mean
  // of a weighted sample.
  const double mean =
      pass.y_sum && !sample.weighted() ? *pass.y_sum / sample.SumOfWeights() : sample.Mean(y);
  // Its being empty is what tells ResidualsAndSums not to keep the residuals.
  UnsetVector residuals(pass.keep ? y.size() : 0);
  PrepareParallelWrites(residuals.data(), residuals.size() * sizeof(double));
  const SampleSums sums =
      weights.empty() ? ResidualsAndSums<false>(y, mean, weights, x, coefficients, residuals, pass)
                      : ResidualsAndSums<true>(y, mean, weights, x, coefficients, residuals, pass);
  auto [summary, durbin_watson] = Summarized(sample, parameters, sum_of_squares, mean, sums);
  return {std::move(summary), durbin_watson, std::move(residuals)};
}

size_t RegressionSummary::residual_degrees() const {
  const size_t free = parameters - (restrictions ? restrictions->numerator_degrees : 0);
  // Stops at 0 where there are more parameters than observations, instead of wrapping round.
  return sample.observations - std::min(free, sample.observations);
}

std::optional<FTest> RegressionSummary::model_test() const {
  if (parameters < 2 || parameters >= sample.observations) return std::nullopt;
  if (r_squared < 0 || r_squared >= 1) return std::nullopt;
  // R-squared is enough, because scaling the total to 1 leaves the ratio unchanged. With R-squared
  // 0.5, 105 observations and 5 parameters, F is (0.5 / 4) / (0.5 / 100) = 25. An R-squared of 1
  // was turned away above, as it would leave a denominator of 0.
  return FTest::OfSumsOfSquares(1, 1 - r_squared, parameters - 1, sample.observations - parameters);
}

// The normal log-likelihood at its maximum, with the variance set to sum / n. A sum of 100 over
// 100 observations gives -50 * 2.838 = -141.9. A sum of 0 would make it infinite, and returns 0
// instead.
double NormalLogLikelihood(double sum_of_squares, double observations) {
  if (sum_of_squares <= 0) return 0;
  return -0.5 * observations * (kOnePlusLogTwoPi + std::log(sum_of_squares / observations));
}

ReportLines RegressionResultsBox(Engine& engine, const ModelOptions& options,
                                 const RegressionSummary& regression) {
  const std::optional<FTest> against_previous =
      options.parameters.test_against_previous && !regression.is_preliminary
          ? TestAgainstPrevious(engine.scalars(), regression)
          : std::nullopt;
  const RunControlBlock& run = engine.run();
  const bool all_criteria = options.settings.information_criteria;
  // Asking for the information criteria, or running inside a replication, gives even a plain fit
  // the framed box.
  if (IsPlain(regression) && !all_criteria && !run.IsReplicationActive()) {
    return CompactTable(regression, against_previous);
  }
  ReportLines box = ReportLines::StartFramedBox(0, kBoxWidth);
  AddModelSize(box, regression);
  // A fit with `liml` set shows the root and its test in place of R-squared, the F tests, the
  // likelihood and the remaining tests. The notes follow in either case.
  if (regression.liml) {
    AddSmallestRoot(box, regression);
  } else {
    AddFit(box, regression, against_previous, ImputedSamplesOfResults(engine, options),
           all_criteria);
  }
  for (const std::string& note : regression.notes) box.AddText(note);
  box.AddBoxRule();
  return box;
}

}  // namespace rorode
