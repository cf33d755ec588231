/*
 * Appends diagnostics of a fitted tobit, as lines of text, to a list of notes. The two tests
 * rescale outcome and index so that the single limit sits at zero, sum their terms over tiles of
 * rows, and form a quadratic form from the inverted sums. A singular matrix comes back as an empty
 * optional, which AddTobitTests turns into a message for the first test and into no line for the
 * second. The fit measures work on the original scale: they replace the index by the censored mean
 * and compare it with the outcome through centred moments.
 */
#include "count_survival/limited/tobit_diagnostics.h"

#include "format/fitted_numbers.h"
#include "format/format.h"
#include "likelihoods/limited/normal_terms.h"
#include "numerics/cross_products.h"
#include "numerics/factorization.h"

namespace rorode {
namespace {

// A tobit with one limit, turned so that it is censored from below at zero and has variance 1.
struct StandardTobit {
  const EstimationSample& sample;
  Vector indexes;
  double sigma = 1;
  double limit = 0;
  double side = 1;

  double index(size_t i) const { return side * (indexes[i] - limit) / sigma; }
  // With an upper limit of 10, sigma 2 and side -1, an outcome of 6 becomes -1 * (6 - 10) / 2 = 2
  // and one at the limit becomes 0, so y(i) > 0 marks the uncensored rows.
  double y(size_t i) const { return side * (sample.y()[i] - limit) / sigma; }
};

struct CraggSums {
  Vector score;
  SymmetricMatrix probit;     // The information of the probit,
  SymmetricMatrix truncated;  // and that of the truncated regression, with its scale last.

  CraggSums& operator+=(const CraggSums& other) {
    score += other.score;
    probit += other.probit;
    truncated += other.truncated;
    return *this;
  }
};

void AddCraggTerms(const StandardTobit& tobit, Block rows, CraggSums& sums) {
  const std::vector<VectorView> x = ViewsOf(tobit.sample.x);
  Matrix terms(4, rows.size());
  for (size_t t = 0; t < rows.size(); ++t) {
    const size_t i = rows.begin + t;
    const double z = tobit.index(i);
    const double w = tobit.sample.weight(i);
    const auto [log_cdf, mills] = LogNormalCdfWithMills(z);
    const double p = w * std::exp(log_cdf);
    // The mean of a normal truncated to be above zero is z + mills, so an uncensored row adds
    // expected less observed and a censored one adds nothing.
    terms(0, t) = tobit.y(i) > 0 ? w * (mills + z - tobit.y(i)) : 0;
    // The second ratio is taken at -z, which makes the product phi^2 / (Phi (1 - Phi)); at z = 0
    // it is 0.798^2 = 0.637.
    terms(1, t) = w * mills * LogNormalCdfWithMills(-z).mills;
    terms(2, t) = p * (1 - mills * (mills + z));
    terms(3, t) = p * (mills + z);
    sums.truncated.packed().back() += p * ((mills + z) * z + 2);
  }
  AddColumnProducts(sums.score, x, rows, terms.row(0));
  AddCrossProducts(sums.probit, x, rows, terms.row(1));
  AddCrossProducts(sums.truncated, x, rows, terms.row(2));
  // The last row without its diagonal, which the loop has already summed into the last packed
  // element.
  AddColumnProducts(sums.truncated.lower_row(x.size()).first(x.size()), x, rows, terms.row(3));
}

// Lin and Schmidt (1984): against Cragg's model, whose probit has coefficients of its own.
std::optional<double> CraggStatistic(const StandardTobit& tobit) {
  const size_t k = tobit.sample.x.size();
  const CraggSums sums = ParallelSum(
      tobit.sample.size(), CraggSums{Vector(k), SymmetricMatrix(k), SymmetricMatrix(k + 1)},
      [&](Block block, CraggSums& sum) {
        ForEachTile(block, 512, [&](Block rows) { AddCraggTerms(tobit, rows, sum); });
      });
  const auto probit = InvertSymmetricMatrix(sums.probit, kSingularTolerance);
  const auto truncated = InvertSymmetricMatrix(sums.truncated, kSingularTolerance);
  if (!probit || !truncated) return std::nullopt;
  // The k + 1 matrix is inverted whole and cut afterwards, so that the slopes' block allows for
  // the estimated scale; cutting first would treat the scale as known.
  return QuadraticForm(*probit + SubMatrix(*truncated, 0, k), sums.score);
}

// The expectations of e, e^2 - 1, e^3 and e^4 - 3, given what is observed.
std::array<double, 4> MomentResiduals(double y, double index) {
  if (y > 0) {
    const double e = y - index;
    return {e, e * e - 1, e * e * e, e * e * e * e - 3};
  }
  // A censored row says that e lies below c = -index, and its moments follow from the truncated
  // mean. At index 0 the mean is -0.798 and the four values are -0.798, 0, -1.596 and 0.
  const double c = -index;
  const double mean = -LogNormalCdfWithMills(c).mills;
  return {mean, mean * c, mean * (c * c + 2), mean * c * (c * c + 3)};
}

// Pagan and Vella (1989): that the third and fourth moments are those of a normal error.
std::optional<double> NormalityStatistic(const StandardTobit& tobit) {
  const EstimationSample& sample = tobit.sample;
  const size_t k = sample.x.size();
  const size_t count = k + 3;
  // A last column of ones gives the sums of the moments along with their products.
  const SymmetricMatrix products = ParallelSum(
      sample.size(), SymmetricMatrix(count + 1), [&](Block block, SymmetricMatrix& sum) {
        ForEachTile(block, 512, [&](Block rows) {
          std::vector<Vector> moments(count + 1, Vector(rows.size(), 1.0));
          for (size_t i = rows.begin, t = 0; i < rows.end; ++i, ++t) {
            const std::array<double, 4> e = MomentResiduals(tobit.y(i), tobit.index(i));
            // The first k + 1 columns are score terms of the slopes and the scale. The last two
            // moments are what the test adds, hence its 2 degrees of freedom.
            for (size_t j = 0; j < k; ++j) moments[j][t] = e[0] * sample.x[j][i];
            for (size_t m = 1; m < e.size(); ++m) moments[k + m - 1][t] = e[m];
          }
          AddCrossProducts(sum, ViewsOf(moments), {0, rows.size()}, RowsOf(sample.weights, rows));
        });
      });
  const auto inverse = InvertSymmetricMatrix(SubMatrix(products, 0, count), kSingularTolerance);
  if (!inverse) return std::nullopt;
  return QuadraticForm(*inverse, products.lower_row(count).first(count));
}

}  // namespace

void AddTobitTests(std::vector<std::string>& notes, const LimitedProblem& problem,
                   const ParameterLayout& layout, VectorView estimates) {
  constexpr double kOutOfReach = 1e6;
  const double lower = problem.limits.front().value;
  const double upper = problem.limits.back().value;
  // A limit of 1e6 or more in size counts as absent: 0 and 1e7 give limit 0 with side 1, while
  // -1e7 and 5 give limit 5 with side -1.
  const bool from_above = std::abs(upper) < kOutOfReach;
  if (!LimitVariables(problem.limits).empty()) return;
  if (from_above && std::abs(lower) < kOutOfReach) return;

  const StandardTobit tobit{
      problem.sample, IndexesOf(problem.sample.x, layout.range(BlockRole::Index).of(estimates)),
      estimates[layout.range(BlockRole::Scale).first], from_above ? upper : lower,
      from_above ? -1.0 : 1.0};
  const auto is_number = [](std::optional<double> x) { return x && std::isfinite(*x); };
  if (const std::optional<double> lm = CraggStatistic(tobit); is_number(lm)) {
    notes.push_back(format::Text("('LM test [df] for tobit=',A11,'[',I3,']')",
                                 format::FormatToFit(*lm, 11, 3), problem.sample.x.size()));
  } else {
    notes.push_back("Could not compute LM spec. stat. for Tobit model");
  }
  if (const std::optional<double> lm = NormalityStatistic(tobit); is_number(lm)) {
    notes.push_back("Normality Test, LM    =" + format::FormatToFit(*lm, 11, 3) + "[  2]");
  }
}

void AddTobitFitMeasures(std::vector<std::string>& notes, const LimitedProblem& problem,
                         const SeriesList& z, const ParameterLayout& layout, VectorView estimates) {
  const auto& [form, y, lower, upper] = problem.outcome;
  const EstimationSample& sample = problem.sample;
  Vector fitted = IndexesOf(sample.x, layout.range(BlockRole::Index).of(estimates));
  const double scale = estimates[layout.range(BlockRole::Scale).first];
  const VectorView g = z.empty() ? VectorView() : layout.range(BlockRole::Variance).of(estimates);
  ParallelBlocks(sample.size(), [&](Block block) {
    for (size_t i = block.begin; i < block.end; ++i) {
      const Dual<1> sigma = z.empty() ? scale : ScaledSigma<Dual<1>>(scale, IndexOf(z, g, i));
      fitted[i] = CensoredMean<Dual<1>>(lower[i], upper[i], fitted[i], sigma).value;
    }
  });
  const std::array<VectorView, 2> columns{y.values(), fitted};
  const auto [total_weight, means, products] = ComputeCentredMoments(columns, sample.weights);
  // Column 0 is y and column 1 the fitted mean; both sums of squares are rebuilt from their
  // centred moments. With unit weights, y = 1, 3 and fitted = 2, 3, explained is 0.5 + 2 * 0.25 =
  // 1 and residual is 1 + 2 - 2 * 1 = 1, so ANOVA is 0.25 and DECOMP 0.5.
  const double explained = products(1, 1) + total_weight * std::pow(means[1] - means[0], 2);
  const double residual = explained + products(0, 0) - 2 * products(0, 1);
  const auto add = [&](std::string_view name, double value) {
    notes.push_back(
        format::Text("(A6,' based fit measure = ',A12)", name, format::FormatToFit(value, 12, 6)));
  };
  add("ANOVA", products(1, 1) / products(0, 0));
  add("DECOMP", explained / (explained + residual));
}

}  // namespace rorode
