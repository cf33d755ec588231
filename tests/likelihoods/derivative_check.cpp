/*
 * Makes the simulated data and holds the checks that the likelihood tests share. The parameterized
 * test builds a case's likelihood from that data and compares its analytic gradient and Hessian
 * with central differences. Two helpers serve densities directly: one compares outcome
 * probabilities with the likelihood, the other compares block evaluation with single rows, bit for
 * bit.
 */
#include "derivative_check.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "criteria/index_prediction.h"
#include "criteria/likelihood_sums.h"
#include "criteria/link.h"

namespace rorode {

TestData MakeTestData(size_t observations) {
  // The fixed seed gives each run the same data. All series draw from this one generator in turn,
  // so adding or moving a draw changes every series drawn after it.
  std::mt19937 bits(1);
  // The added 0.5 keeps the value strictly between 0 and 1, where the normal quantile is finite.
  const auto uniform = [&] { return (bits() + 0.5) / 4294967296.0; };
  const auto normal = [&](size_t) { return LinkQuantile(LinkCdf::Normal, uniform()); };
  const auto series = [&](const char* name, auto value_of) {
    Vector values(observations);
    for (size_t i = 0; i < observations; ++i) values[i] = value_of(i);
    return Series(name, std::move(values));
  };

  TestData data;
  EstimationSample& sample = data.sample;
  // A braced list is evaluated from left to right, so X1 is drawn before X2. The reference lets
  // the lambda for Y read the stored series.
  const SeriesList& x = sample.x = {series("ONE", [](size_t) { return 1.0; }), series("X1", normal),
                                    series("X2", normal)};
  const SeriesList& z = sample.z = {series("Z1", normal), series("Z2", normal)};
  const Series y =
      series("Y", [&](size_t i) { return 0.2 + 0.5 * x[1][i] - 0.3 * x[2][i] + normal(i); });
  sample.lhs = {y};
  sample.weights = series("W", [&](size_t) { return 0.5 + uniform(); });
  Vector group;
  // Group sizes cycle through 1 to 5, giving labels 0, 1, 1, 2, 2, 2. The last group may run past
  // the end; the next line cuts it.
  for (size_t g = 0; group.size() < observations; ++g) group.insert(group.end(), 1 + g % 5, g);
  sample.groups = GroupLayout::OfRuns(VectorView(group).first(observations));
  for (size_t i = 0; i < observations; ++i) sample.rows.push_back(i);

  data.binary = series("D", [&](size_t i) { return y[i] > 0; });
  data.other_binary = series("S", [&](size_t i) { return 0.3 + z[0][i] + normal(i) > 0; });
  data.share = series("P", [&](size_t i) { return 1 / (1 + std::exp(-y[i])); });
  // y = -0.4 gives -1 + 2 = 1, and y = 1.3 gives 3; the clamp folds the tails into 0 and 3.
  data.ordered = series("J", [&](size_t i) { return std::clamp(std::floor(y[i]) + 2, 0.0, 3.0); });
  data.positive = series("T", [&](size_t i) { return std::exp(0.7 * y[i]); });
  // y = 1 gives floor(2.01) = 2, and a negative y gives 0.
  data.count = series("C", [&](size_t i) { return std::floor(data.positive[i]); });
  data.censored = series("L", [&](size_t i) { return std::max(y[i], 0.0); });
  return data;
}

TEST_P(LikelihoodDerivatives, AgreeWithFiniteDifferences) {
  constexpr double kStep = 1e-5;
  const TestData data = MakeTestData();
  const std::shared_ptr<const Likelihood> likelihood = GetParam().make(data);
  const Vector& b = GetParam().parameters;
  ASSERT_EQ(b.size(), likelihood->parameter_count());
  // Relative for large values, absolute near 0, where a purely relative bound would demand too
  // much.
  const auto tolerance = [&](double value) { return GetParam().tolerance * (1 + std::abs(value)); };

  const NegativeLogLikelihood criterion(*likelihood);
  const CriterionValue at = criterion.Evaluate(b, Curvature::Hessian);
  ASSERT_TRUE(std::isfinite(at.value));
  for (size_t j = 0; j < b.size(); ++j) {
    // The analytic gradient is needed at the shifted points as well, as the Hessian is checked
    // against its differences.
    const auto shifted = [&](double shift) {
      Vector point = b;
      point[j] += shift;
      return criterion.Evaluate(point, Curvature::None);
    };
    const CriterionValue above = shifted(kStep);
    const CriterionValue below = shifted(-kStep);
    const double slope = (above.value - below.value) / (2 * kStep);
    EXPECT_NEAR(at.gradient[j], slope, tolerance(slope)) << "gradient " << j;
    if (!likelihood->has_hessian()) continue;
    for (size_t k = 0; k < b.size(); ++k) {
      // Differences of gradients, not second differences of the value, which would lose far more
      // digits. If the gradient check fails too, look there first.
      const double curvature = (above.gradient[k] - below.gradient[k]) / (2 * kStep);
      EXPECT_NEAR(at.curvature(j, k), curvature, tolerance(curvature)) << "Hessian " << j << k;
    }
  }
}

void ExpectProbabilitiesOfItsDensity(
    const EstimationSample& sample, const std::shared_ptr<const Density>& density, VectorView b,
    const std::function<double(DensityPoint& at, size_t outcome)>& probability, double tolerance) {
  const Vector log_f = LogLikelihoodTermsAt(IndexLikelihood(sample, density), b);
  double total = 0;
  for (size_t j = 0; j < log_f.size(); ++j) {
    // The prediction runs over all rows for outcome j, and only row j is kept.
    const double p = IndexPrediction{
        density->indexes(), [&](DensityPoint& at) {
          return probability(at, j);
        }}.ForEachObservation(b)[j];
    EXPECT_NEAR(p, std::exp(log_f[j]), tolerance) << j;
    total += p;
  }
  EXPECT_NEAR(total, 1, tolerance);
}

void ExpectBlocksAsSingleObservations(const Density& density, VectorView b, size_t observations) {
  const Block rows{0, observations};
  IndexBatch blocks(density.indexes(), b, rows);
  IndexBatch points(density.indexes(), b, rows);
  Vector by_block(rows.size()), by_point(rows.size());
  const auto expect_same_derivatives = [&] {
    for (size_t m = 0; m < density.indexes().size(); ++m) {
      EXPECT_TRUE(std::ranges::equal(blocks.first().row(m), points.first().row(m))) << m;
      for (size_t n = 0; n <= m; ++n) {
        EXPECT_TRUE(std::ranges::equal(blocks.second(m, n), points.second(m, n))) << m << n;
      }
    }
  };
  density.LogDensities(blocks, by_block, true);
  points.Evaluate(density, by_point, true);
  EXPECT_EQ(by_block, by_point);
  expect_same_derivatives();
  // The rows of a unit of a mixture, added up.
  constexpr double kStart = -0.75;
  // The nonzero start must enter the sum at the same point on both sides, since rounding depends
  // on the order of addition.
  EXPECT_EQ(density.TotalLogDensity(blocks, 0, true, kStart),
            points.Total(density, 0, true, kStart));
  expect_same_derivatives();
  density.MeansWithDerivatives(blocks, by_block, true);
  points.Evaluate([&](DensityPoint& at) { return density.Mean(at); }, by_point, true);
  EXPECT_EQ(by_block, by_point);
  expect_same_derivatives();
  // Overwrites by_block without derivatives; by_point still holds the means from the pass above.
  density.Means(blocks, by_block);
  EXPECT_EQ(by_block, by_point);
}

}  // namespace rorode
