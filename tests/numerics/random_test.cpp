/*
 * Checks random number generators, sampled distributions and Halton sequences against published
 * numbers, exact distribution functions and values worked out by hand. Draws turns a callable into
 * a vector of samples, which the tests then compare with expected values, with a repeat of the
 * same seed, or with a cumulative distribution function. The distribution checks are statistical,
 * with tolerances that suit the sample sizes, so a change to a draw count calls for a new bound
 * beside it.
 */
#include <algorithm>
#include <functional>

#include "near.h"
#include "numerics/probability/distributions.h"
#include "numerics/probability/normal.h"
#include "numerics/probability/special_functions.h"
#include "numerics/random/deviates.h"
#include "numerics/random/halton.h"

namespace rorode {
namespace {

// The callable is copied on its way into std::generate, so callers capture their generator by
// reference; that way the draws advance the caller's own stream.
Vector Draws(size_t count, const std::function<double()>& draw) {
  Vector values(count);
  std::generate(values.begin(), values.end(), draw);
  return values;
}

// The sequences from the authors' own starting states, as R gives them.
TEST(Generators, FollowThePublishedSequences) {
  Mrg32k3a combined({12345, 12345, 12345, 12345, 12345, 12345});
  const Vector u = Draws(10'000, [&] { return combined.Next(); });
  EXPECT_TRUE(Agree({u[0], u[1], u[9999]},
                    {0.1270111220465771, 0.3185275653967945, 0.2044975435211065}, 1e-15));
  MersenneTwister twister;
  // Words of 32 bits fit exactly in a double, so the exact comparison below is sound.
  const Vector words = Draws(1000, [&] { return twister.NextWord(); });
  EXPECT_EQ((Vector{words[0], words[1], words[999]}), (Vector{3510405877, 4290933890, 1309179303}));
}

TEST(Generators, ASeedRepeatsItsDraws) {
  for (const GeneratorType type : {GeneratorType::LEcuyer, GeneratorType::MersenneTwister}) {
    RandomGenerator random;
    random.set_type(type);
    const auto draws_after = [&](double seed) {
      random.SetRandomSeed(seed);
      return Draws(200, [&] { return random.DrawUniform(); });
    };
    for (const double seed : {12345.0, -7.25, 2147483647.0, 1e300}) {
      const Vector first = draws_after(seed);
      // The second call reseeds a generator that has already moved on by 200 draws, so equality
      // shows that seeding resets the whole state.
      EXPECT_EQ(draws_after(seed), first);
      EXPECT_NE(draws_after(99), first);
      EXPECT_LT(Distance(first, Vector(200, 0.5)), 4.6);  // about sqrt(200 / 12)
    }
  }
}

// The cases share one generator and run in table order, so adding or moving a case changes the
// numbers that later ones see.
TEST(Deviates, HaveTheirDistributions) {
  RandomGenerator r;
  struct Case {
    const char* name;
    std::function<double()> draw;
    std::function<double(double)> cdf;
  };
  const auto poisson = [](double mean) {
    // The mean is captured by value because the returned function outlives this call.
    return [=](double x) { return PoissonProbabilities(x, mean)->at_most; };
  };
  const auto chi_squared = [](double df) { return [=](double x) { return ChiSquaredCdf(x, df); }; };
  const Case cases[] = {
      {"normal", [&] { return r.DrawStandardNormal(); }, StandardNormalCdf},
      {"gamma", [&] { return DrawGamma(r, 0.3); },
       [](double x) { return IncompleteGammaRatio(0.3, x); }},
      {"beta", [&] { return DrawBeta(r, 0.5, 4); },
       [](double x) { return IncompleteBetaRatio(x, 0.5, 4); }},
      {"chi-squared 3", [&] { return DrawChiSquared(r, 3); }, chi_squared(3)},
      {"chi-squared 150", [&] { return DrawChiSquared(r, 150); }, chi_squared(150)},
      {"Poisson 4", [&] { return DrawPoisson(r, 4); }, poisson(4)},
      {"Poisson 31", [&] { return DrawPoisson(r, 31); }, poisson(31)},
      {"negative binomial", [&] { return *DrawNegativeBinomial(r, 3, 2, 1); },
       [](double x) { return *NegativeBinomialCdf(x, 3, 6); }},
      {"negative binomial, P(0) underflows", [&] { return *DrawNegativeBinomial(r, 5000, 900); },
       [](double x) { return *NegativeBinomialCdf(x, 5000, 900); }},
      {"inverse Gaussian", [&] { return DrawInverseGaussian(r, 2, 3); },
       [](double x) {
         // The closed form for mean 2 and shape 3; the factor exp(3) is exp(2 * shape / mean).
         const double s = std::sqrt(3 / x);
         return StandardNormalCdf(s * (x / 2 - 1)) +
                std::exp(3) * StandardNormalCdf(-s * (x / 2 + 1));
       }},
      {"categorical",
       [&] {
         // Categories count from zero, so the last one, 4, has a cumulative probability of 0.2 * 5
         // = 1.
         return *DrawCategorical(r, Vector{0.2, 0.2, 0.2, 0.2, 0.2});
       },
       [](double x) { return 0.2 * (x + 1); }},
  };
  constexpr size_t kDraws = 20'000;
  for (const Case& one : cases) {
    Vector values = Draws(kDraws, one.draw);
    std::sort(values.begin(), values.end());
    // Visits ranks 1000, 3000, ..., 19000, the middles of ten equal slices of the sorted sample.
    for (size_t i = kDraws / 20; i < kDraws; i += kDraws / 10) {
      // Counting up to the end of a run of ties gives the share at or below the value, which a
      // discrete distribution function needs; the rank i alone would fall short.
      const double at_most =
          std::upper_bound(values.begin(), values.end(), values[i]) - values.begin();
      // The standard error of a share is at most sqrt(0.25 / 20000), about 0.0035, so the bound
      // allows some 3.7 of them.
      EXPECT_NEAR(at_most / kDraws, one.cdf(values[i]), 0.013) << one.name;
    }
  }
  // Much of this count's mean lies beyond six standard deviations above it.
  const Vector skewed = Draws(kDraws, [&] { return *DrawNegativeBinomial(r, 500, 0.01); });
  const auto far_out =
      std::count_if(skewed.begin(), skewed.end(), [](double x) { return x > 45000; });
  EXPECT_NEAR(static_cast<double>(far_out) / kDraws, 1 - *NegativeBinomialCdf(45000, 500, 0.01),
              0.0012);
  EXPECT_FALSE(DrawCategorical(r, Vector{0.5, 0.5, 0}));
  EXPECT_FALSE(DrawNegativeBinomial(r, 1, 1, 2.5));
}

TEST(Deviates, AMultivariateDrawHasTheCovarianceOfItsFactor) {
  RandomGenerator random;
  const Matrix lower = Matrix::FromRows({{1, 0}, {2, 0.5}});
  const Vector mean = {10, 20};
  SymmetricMatrix covariance(2);
  for (int i = 0; i < 10'000; ++i) {
    // The weight 1e-4 is one over the number of draws, so the sum is an average; deviations are
    // from the known mean, which needs no correction for degrees of freedom.
    AddOuterProduct(covariance, 1e-4, DrawMultivariateT(random, mean, lower, 12) - mean);
  }
  // The factor times its transpose is {{1, 2}, {2, 4.25}}, and a t with 12 degrees of freedom
  // inflates it by 12 / (12 - 2) = 1.2.
  EXPECT_TRUE(Agree(ToVector(covariance.packed()), 1.2 * Vector{1, 2, 4.25}, 0.06));
}

TEST(Halton, MirrorsTheDigitsAlsoAtPowersOfTheBase) {
  // 3 is 11 in base 2, giving 1/2 + 1/4; 4 is 11 in base 3, giving 1/3 + 1/9; 243 is 3^5, whose
  // single leading digit lands in the sixth place, 3^-6.
  EXPECT_EQ((Vector{*RadicalInverse(3, 2), *RadicalInverse(4, 3), *RadicalInverse(243, 3)}),
            (Vector{0.75, 4.0 / 9, 1.0 / 729}));
  EXPECT_FALSE(RadicalInverse(0, 2));
  EXPECT_FALSE(RadicalInverse(5, 100));
  // These are the base 2 mirrors of 14, 15 and 16: 14 is 1110, which becomes 0.0111, or 7/16.
  EXPECT_EQ(ToVector(BuildHaltonDraws({.units = 2, .dimensions = 2, .draws = 3})->draws(1, 0)),
            (Vector{7.0 / 16, 15.0 / 16, 1.0 / 32}));
  EXPECT_FALSE(BuildHaltonDraws({.units = 1001, .dimensions = 1, .draws = 100}));
}

TEST(Halton, ShuffledDrawsHaveOneValueInEachStratum) {
  RandomGenerator random;
  Vector draws = ToVector(BuildShuffledUniformDraws(random, {2, 2, 50})->draws(1, 1));
  EXPECT_FALSE(std::is_sorted(draws.begin(), draws.end()));
  std::sort(draws.begin(), draws.end());
  // After sorting, value i must lie in [i/50, (i+1)/50), so no stratum is empty or used twice.
  for (size_t i = 0; i < draws.size(); ++i) EXPECT_EQ(std::floor(draws[i] * 50), i);
}

}  // namespace
}  // namespace rorode
