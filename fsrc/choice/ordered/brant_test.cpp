// Brant's (1990) Wald test that the binary models of y > 0, y > 1, ... have the same slopes.

#include <algorithm>
#include <numeric>

#include "choice/ordered/ordered_forms.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/output.h"
#include "common/run_control.h"
#include "criteria/index_likelihood.h"
#include "estimation/maximum_likelihood.h"
#include "format/fitted_numbers.h"
#include "likelihoods/binary/binary_densities.h"
#include "numerics/cross_products.h"
#include "numerics/factorization.h"

namespace rorode {
namespace {

// Bounds regressors times splits, the order of the joint covariance. Ten regressors and five
// outcomes give 10 * 4 = 40.
constexpr size_t kMostParameters = 200;
constexpr size_t kShownSplits = 6;

// The scores of splits l <= m have the covariance X' diag(left(l) right(m)) X.
struct Split {
  Vector coefficients;
  // For logits, left is the weighted 1 - F and right is F. If l <= m, y > m implies y > l, so the
  // two indicators have covariance F(m) (1 - F(l)); hence left must come from the lower split.
  Vector left;
  Vector right;
};

// `ordered` holds the coefficients that the ordered model implies for y > j.
std::optional<Split> FitSplit(Engine& engine, const EstimationSample& sample, LinkCdf link,
                              size_t j, const Vector& ordered) {
  Vector above(sample.size());
  std::ranges::transform(sample.y(), above.begin(),
                         [&](double y) { return y >= static_cast<double>(j + 1); });
  const LinkCdf own = link == LinkCdf::Normal ? link : LinkCdf::Logistic;
  const std::optional<Fit> fit = FitQuietly(
      engine, IndexLikelihood(sample, BinaryDensity({"", above}, sample.x, own)), ordered);
  if (!fit) return std::nullopt;

  Split split{fit->estimates};
  // The weights use the ordered model's coefficients if the splits share its link. Otherwise the
  // splits are logits, those coefficients are not on their scale, and the split's own estimates
  // take their place.
  const Vector indexes = IndexesOf(sample.x, own == link ? ordered : fit->estimates);
  for (size_t i = 0; i < sample.size(); ++i) {
    const bool probit = own == LinkCdf::Normal;
    const double right =
        probit ? LogBernoulli(own, above[i], indexes[i]).first : Cdf(own, indexes[i]).value;
    // The observation's weight goes into left alone, so the product of left and right carries it
    // once.
    split.left.push_back(sample.weight(i) * (probit ? right : 1 - right));
    split.right.push_back(right);
  }
  return split;
}

// The coefficients of all splits, one split after another, with their joint covariance.
struct Stacked {
  size_t splits = 0;
  Vector estimates;
  SymmetricMatrix covariance;

  double coefficient(size_t split, size_t k) const {
    // With 4 splits of 3 coefficients, coefficient(2, 1) is element 2 * 3 + 1 = 7.
    return estimates[split * (estimates.size() / splits) + k];
  }
};

std::optional<Stacked> StackSplits(const SeriesList& x, const std::vector<Split>& splits) {
  const auto products = [&](size_t l, size_t m) {
    const std::vector<VectorView> columns = ViewsOf(x);
    return CrossProducts(columns, columns, ElementProduct(splits[l].left, splits[m].right));
  };
  const size_t k = x.size();
  Stacked stacked{splits.size()};
  Matrix covariance(k * splits.size(), k * splits.size());
  std::vector<SymmetricMatrix> inverses;
  for (size_t m = 0; m < splits.size(); ++m) {
    const std::optional<SymmetricMatrix> inverse =
        InvertSymmetricMatrix(SymmetricPart(products(m, m)), kSingularTolerance);
    if (!inverse) return std::nullopt;
    inverses.push_back(*inverse);
    // Only blocks with l <= m are filled, which covers the lower triangle; FromLowerTriangle
    // supplies the rest. inverses[l] is already there because l never exceeds m.
    for (size_t l = 0; l <= m; ++l) {
      SetBlock(covariance, m * k, l * k, inverses[m] * products(l, m) * inverses[l]);
    }
    stacked.estimates = Concatenate(stacked.estimates, splits[m].coefficients);
  }
  stacked.covariance = SymmetricMatrix::FromLowerTriangle(covariance);
  return stacked;
}

ChiSquaredTest TestEquality(const Stacked& stacked, std::span<const size_t> slopes) {
  const size_t k = stacked.estimates.size() / stacked.splits;
  Matrix contrasts((stacked.splits - 1) * slopes.size(), stacked.estimates.size());
  // Each row compares a slope in split 0 with the same slope in a later split. With k = 3 and
  // slopes 0 and 2, row 3 takes slope 2 of split 2: 1 goes in column 2 and -1 in column (3 / 2 +
  // 1) * 3 + 2 = 8.
  for (size_t row = 0; row < contrasts.rows(); ++row) {
    const size_t slope = slopes[row % slopes.size()];
    contrasts(row, slope) = 1;
    contrasts(row, (row / slopes.size() + 1) * k + slope) = -1;
  }
  // With two outcomes there is one split and nothing to compare.
  if (contrasts.empty()) return {};
  // With weights from the ordered model this matrix is a covariance only in large samples.
  const std::optional<LuDecomposition> variance =
      LuDecomposition::Of(SandwichProduct(contrasts, stacked.covariance).ToFull());
  const Vector differences = contrasts * stacked.estimates;
  // A singular matrix gives a statistic of zero, which PValue turns into 1.
  return {variance ? Dot(differences, variance->Solve(differences)) : 0, contrasts.rows()};
}

// The matrix need not be positive definite, so the statistic can be negative; such values and
// those near zero get a P value of 1.
double PValue(const ChiSquaredTest& test) { return test.statistic > 0.001 ? test.p_value() : 1; }

ReportLines JointTestBox(const ChiSquaredTest& test, LinkCdf link, size_t last_split) {
  ReportLines box = ReportLines::StartFramedBox(0, 50);
  box.AddText("Brant specification test for equal coefficient");
  if (link == LinkCdf::Normal) {
    box.AddText("vectors in the ordered probit model. The model");
    box.AddText("implies that normit[Prb(y>j|x)]=beta(j)*x - mj");
  } else {
    box.AddText("vectors in the ordered prob. model. The model");
    box.AddText("implies that logit[Prob(y>j|x)]=beta(j)*x - mj");
  }
  box.AddLine("('for all j = 0,...,',I2,'. The chi squared test is')", last_split);
  box.AddLine("('H0:beta(0) = beta(1) = ... beta(',I2,')')", last_split);
  box.AddLine("('Chi squared test statistic = ',A12)", format::FormatToFit(test.statistic, 12, 5));
  box.AddLine("('Degrees of freedom         =    ',I3)", test.degrees);
  box.AddLine("('P value',20X,'=',F13.5)", PValue(test));
  box.AddBoxRule();
  return box;
}

ReportLines SingleTestsTable(const SeriesList& x, const Stacked& stacked,
                             std::span<const size_t> slopes) {
  ReportLines table;
  table.AddLine("(75('='))");
  table.AddText("Specification Tests for Individual Coefficients in Ordered Logit Model");
  table.AddText("(Note, Coefficients for values beyond y = 5 are not reported.)");
  table.AddLine("('Degrees of freedom for each of these tests is',I3/75('='))", stacked.splits - 1);
  table.AddText("        |   Brant Test    | Coefficients in implied model Prob(y > j).    |");
  table.AddText("Variable| Chi-sq  P value |   0   |   1   |   2   |   3   |   4   |   5   |");
  for (const size_t& k : slopes) {
    // The span covers just this one slope, so the test has splits - 1 degrees of freedom.
    const ChiSquaredTest test = TestEquality(stacked, {&k, 1});
    std::string line = format::Text("(A8,'|',A7,F9.5,' |')", x[k].name(),
                                    format::FormatToFit(test.statistic, 7, 2), PValue(test));
    for (size_t j = 0; j < std::min(stacked.splits, kShownSplits); ++j) {
      line += format::FormatToFit(stacked.coefficient(j, k), 7, 4) + "|";
    }
    table.AddText(line);
  }
  table.AddText("");
  return table;
}

}  // namespace

void ReportBrantTest(Engine& engine, const EstimationSample& sample, const OrderedModel& model) {
  const TermList& x = model.index.variables;
  const auto constant = static_cast<size_t>(std::ranges::find_if(x, &Term::is_one) - x.begin());
  const size_t count = model.outcomes - 1;
  // The test needs a constant to carry the thresholds. Without one, or with too many parameters,
  // it is skipped with no message.
  if (constant == x.size() || x.size() * count > kMostParameters) return;
  if (engine.run().IsReplicatePass()) return;

  std::vector<Split> splits;
  for (size_t j = 0; j < count; ++j) {
    Vector implied = model.index.coefficients;
    // P(y > j) depends on x'b less the threshold above j, so the constant absorbs that threshold.
    // With a constant of 0.8 and one free threshold of 1.1, split 0 starts at 0.8 and split 1 at
    // -0.3.
    implied[constant] -= OutcomeLimits(model.thresholds(), j).upper;
    std::optional<Split> split = FitSplit(engine, sample, model.link, j, implied);
    if (split) splits.push_back(std::move(*split));
  }
  // One failed split rules out the whole test, since the contrasts need all of them.
  const std::optional<Stacked> stacked =
      splits.size() == count ? StackSplits(sample.x, splits) : std::nullopt;
  if (!stacked) return ReportWarning(engine, Message::CovarianceSingular);

  std::vector<size_t> slopes(x.size());
  std::iota(slopes.begin(), slopes.end(), 0);
  // The constants differ between splits by their thresholds even if the model holds, so they are
  // not compared.
  std::erase(slopes, constant);
  engine.out().FlushReportLines(
      JointTestBox(TestEquality(*stacked, slopes), model.link, count - 1));
  engine.out().FlushReportLines(SingleTestsTable(sample.x, *stacked, slopes));
}

}  // namespace rorode
