/*
 * Turns the estimates of a random parameters model into notes, table blocks, matrices and a
 * banner. The functions that read estimates find them through the index methods of the layout, so
 * they rely on the order in which the full vector was built. The regression's notes rest on two
 * sums of squares and a normal likelihood computed from them, which the fitting routine also uses
 * for its restricted model.
 */
#include "user_models/random_parameters_report.h"

#include <cmath>

#include "common/engine.h"
#include "common/names.h"
#include "common/output.h"
#include "common/text.h"
#include "format/format.h"
#include "matrix/display.h"
#include "numerics/linear_algebra.h"

namespace rorode::random_parameters {

// -n/2 (ln(SSR/n) + 1 + ln 2 pi)
double NormalLikelihood(double n, double squares) {
  // The density is taken at its own best variance, squares / n. With n = 100 and squares = 100 the
  // logarithm is 0 and the result is -50 * 2.837877 = -141.89385. Squares of zero give an infinite
  // value.
  constexpr double kOnePlusLogTwoPi = 2.837877;
  return -n / 2 * (std::log(squares / n) + kOnePlusLogTwoPi);
}

// The sum of squares of y about its mean, in one pass: for 1, 2, 3 the sum is 6 and the squares
// 14, so 14 - 36 / 3 = 2.
double TotalSquares(const EstimationSample& sample) {
  const double n = static_cast<double>(sample.size());
  double sum = 0;
  double squares = 0;
  for (const double y : sample.y().values()) {
    sum += y;
    squares += y * y;
  }
  // For a nearly constant y rounding can leave a tiny negative difference, and the square root
  // taken of it in the notes would then be NaN.
  return std::abs(squares - sum * sum / n);
}

// The regression's statistics at the start values and at the estimates.
std::vector<std::string> RegressionNotes(const EstimationSample& sample, double start_squares,
                                         double estimated_squares, double log_likelihood,
                                         size_t parameters, size_t individuals) {
  const double n = static_cast<double>(sample.size());
  const double total = TotalSquares(sample);
  const double degrees = n - static_cast<double>(parameters);
  // All the rows are 39 characters wide, like the rule of dashes: 23 + 16 here, 7 + 2 * 16 for a
  // pair, 20 + 11 + 8 for a count.
  const auto line = [](std::string_view text, double value) {
    return format::Text("(A23,F16.7)", text, value);
  };
  const auto pair = [](double at_start, double at_estimates) {
    return format::Text("(7X,2F16.7)", at_start, at_estimates);
  };
  // In the likelihood pair the start value is a normal likelihood computed from the squares, while
  // the estimate is the simulated one passed in. Rsq can be negative: start squares of 150 against
  // a total of 100 give -0.5.
  return {std::string(39, '-'),
          "Nonlinear Regression Model ------------",
          line("Mean of LHS variable  =", sample.Mean(sample.y().values())),
          line("S.D. of LHS variable  =", std::sqrt(total / (n - 1))),
          line("Sum of squares: Total =", total),
          "         At start value    At estimates",
          pair(start_squares, estimated_squares),
          line("Log Likelihood  At mean", NormalLikelihood(n, total)),
          pair(NormalLikelihood(n, start_squares), log_likelihood),
          "Estimated standard error of  regression",
          pair(std::sqrt(start_squares / degrees), std::sqrt(estimated_squares / degrees)),
          "Rsq  = 1-sum of squares/Total sum of sq",
          pair(1 - start_squares / total, 1 - estimated_squares / total),
          format::Text("(A20,11X,I8)", "Degrees of freedom  ", static_cast<size_t>(degrees)),
          format::Text("(A20,11X,I8)", "Parameters estimated", parameters),
          format::Text("(A20,11X,I8)", "Individuals in panel", individuals)};
}

// The shifts of the random parameters' means, a row for each and a column for each variable, and
// with correlations the correlation matrix of the random parameters, from L L'.
void ShowRandomParameterMatrices(Engine& engine, const RandomSpecification& specification,
                                 VectorView theta, const RandomData& data) {
  const RandomLayout& layout = specification.layout;
  const size_t kr = layout.random();
  if (kr == 0) return;
  // The random parameters come first in the full vector, so the first KR labels are theirs.
  const std::vector<std::string> names(
      specification.labels.begin(), specification.labels.begin() + static_cast<std::ptrdiff_t>(kr));
  if (layout.heterogeneity > 0) {
    Matrix shifts(kr, layout.heterogeneity);
    MatrixLabels labels{names, {}};
    for (size_t l = 0; l < layout.heterogeneity; ++l) {
      labels.columns.push_back(ShortName(data.heterogeneity[l].name()));
      for (size_t k = 0; k < kr; ++k) shifts(k, l) = theta[layout.shift(k, l)];
    }
    engine.out().WriteOutputLine("Parameter Matrix for Heterogeneity in Means.");
    DisplayChoiceCrossTabulation(engine, shifts, "Delta_RP", labels);
  }
  if (!layout.correlated) return;
  Matrix lower(kr, kr);
  // Rebuilds L from its two stretches of theta: the spreads are its diagonal, the correlation
  // coefficients the part below it.
  for (size_t k = 0; k < kr; ++k) {
    lower(k, k) = theta[layout.spread(k)];
    for (size_t j = 0; j < k; ++j) lower(k, j) = theta[layout.correlation(k, j)];
  }
  const Matrix covariance = TimesTranspose(lower, lower);
  Matrix correlation(kr, kr);
  for (size_t j = 0; j < kr; ++j) {
    for (size_t k = 0; k < kr; ++k) {
      // With rows (1, 0) and (0.6, 0.8) in L, L L' has 1 on the diagonal and 0.6 off it, a
      // correlation of 0.6. A parameter whose row is all zero, such as a constant one, has no
      // variance; its correlations are shown as 0, the diagonal included.
      const double scale = std::sqrt(covariance(j, j) * covariance(k, k));
      correlation(j, k) = scale > 0 ? covariance(j, k) / scale : 0.0;
    }
  }
  DisplayCorrelationMatrix(engine, correlation, {names, names},
                           "Correlation matrix of the random parameters");
}

std::vector<ParameterBlock> Blocks(const RandomSpecification& specification) {
  const RandomLayout& layout = specification.layout;
  std::vector<ParameterBlock> blocks;
  // Adds the labels of [from, to) under a heading. An empty range adds nothing, so a model without
  // shifts or correlations shows no bare heading.
  const auto block = [&](std::string heading, size_t from, size_t to) {
    if (from >= to) return;
    ParameterBlock added{std::move(heading), {}};
    for (size_t p = from; p < to; ++p) {
      added.parameters.push_back({specification.labels[p], specification.labels[p]});
    }
    blocks.push_back(std::move(added));
  };
  // The ranges adjoin and cover the layout. With K0 = 3, two random parameters, one variable and
  // correlations they are 0-2, 2-3, 3-5, 5-7 and 7-8, each end excluded.
  const size_t kr = layout.random();
  block("Random parameters in optimized function", 0, kr);
  block("Nonrandom parameters in optimized function", kr, layout.function_parameters);
  block("Heterogeneity in mean, Parameter:Variable", layout.function_parameters, layout.spread(0));
  block(layout.correlated ? "Diagonal values in Cholesky matrix, L."
                          : "Distns. of RPs. Std.Devs or limits of triangular.",
        layout.spread(0), layout.spread(kr));
  block("Below diagonal values in L matrix. V = L*Lt", layout.spread(kr), layout.size());
  return blocks;
}

// The banner of simulated estimation.
void AddSimulationBanner(ModelReport& report, size_t random, const DrawPlan& plan) {
  // The width of the lines between; in the formatted one 17 + 2 + 11 + 4 + 7 + 8 + 1 makes 50, so
  // a changed text needs its blanks adjusted.
  const std::string stars(50, '*');
  report.below_box.AddText("");
  report.below_box.AddText(stars);
  report.below_box.AddText("* Simulated Maximum Likelihood Estimation        *");
  report.below_box.AddLine("('* Simulation over',I2,' variables,',I4,' draws ',8X,'*')", random,
                           plan.draws);
  if (plan.method == DrawMethod::Halton)
    report.below_box.AddText("* Draws are generated by Halton sequences.       *");
  report.below_box.AddText(stars);
}

}  // namespace rorode::random_parameters
