#include "likelihoods/binary/binary_densities.h"

#include <gmock/gmock.h>

#include <cmath>
#include <memory>

#include "criteria/index_prediction.h"
#include "criteria/mixed_likelihood.h"
#include "derivative_check.h"
#include "numerics/probability/normal.h"

namespace rorode {
namespace {

using Errors = PartialObservabilityDensity::Errors;

LikelihoodCase Binary(const char* name, LinkCdf link, Series TestData::*y = &TestData::binary) {
  return {name, {0.1, 0.6, -0.4}, [=](const TestData& data) {
            return Of(data.sample, BinaryDensity(data.*y, data.sample.x, link));
          }};
}

LikelihoodCase PartialObservability(const char* name, Errors errors, Vector parameters) {
  return {name, parameters, [=](const TestData& data) {
            const EstimationSample& s = data.sample;
            return Of(s, PartialObservabilityDensity(data.binary, s.x, s.z, errors));
          }};
}

LikelihoodCase Heteroscedastic(const char* name, LinkCdf link,
                               Series TestData::*y = &TestData::binary) {
  return {name, {0.1, 0.6, -0.4, 0.3, -0.2}, [=](const TestData& data) {
            const EstimationSample& s = data.sample;
            return Of(s, HeteroscedasticBinaryDensity(data.*y, s.x, s.z, link));
          }};
}

const LikelihoodCase kCases[] = {
    Binary("Probit", LinkCdf::Normal),
    Binary("Logit", LinkCdf::Logistic),
    Binary("ComplementaryLogLog", LinkCdf::ComplementaryLogLog),
    Binary("Gompertz", LinkCdf::Gompertz),
    Binary("Arctangent", LinkCdf::Arctangent),
    Binary("FractionalGompertz", LinkCdf::Gompertz, &TestData::share),
    Binary("FractionalProbit", LinkCdf::Normal, &TestData::share),
    Binary("FractionalLogit", LinkCdf::Logistic, &TestData::share),
    PartialObservability("Independent", Errors::Independent, {0.6, 0.5, -0.3, 0.2, 0.4}),
    PartialObservability("Correlated", Errors::Correlated, {0.6, 0.5, -0.3, 0.2, 0.4, 0.35}),
    Heteroscedastic("Heteroscedastic", LinkCdf::Normal),
    Heteroscedastic("HeteroscedasticLogit", LinkCdf::Logistic),
    Heteroscedastic("HeteroscedasticFractionalProbit", LinkCdf::Normal, &TestData::share),
    Heteroscedastic("HeteroscedasticComplementaryLogLog", LinkCdf::ComplementaryLogLog),
    {"Endogenous",
     {0.1, 0.6, -0.4, 0.3, -0.2, 0.1, 0.8},
     [](const TestData& data) {
       const EstimationSample& s = data.sample;
       return Of(s, EndogenousProbitDensity(data.other_binary, s.x, s.y(), s.z));
     }},
    {"RandomEffectsInTwoIndexes",
     {0.1, 0.6, -0.4, 0.3, -0.2, 0.7, 0.2},
     [](const TestData& data) {
       const EstimationSample& s = data.sample;
       return std::make_shared<MixedLikelihood>(
           s, HeteroscedasticBinaryDensity(data.binary, s.x, s.z, LinkCdf::Normal),
           Draws::Quadrature(NormalExpectationRule(8)),
           Mixing{.coefficients = {{.index = 0, .scale = 0.7}, {.index = 1}}});
     }},
    {"RandomEffectsComplementaryLogLog",
     {0.1, 0.6, -0.4, 0.45},
     [](const TestData& data) {
       return Of(data.sample, RandomEffectsBinaryDensity(data.binary, data.sample.x,
                                                         LinkCdf::ComplementaryLogLog));
     }},
};

INSTANTIATE_TEST_SUITE_P(Binary, LikelihoodDerivatives, testing::ValuesIn(kCases), CaseName);

// The probability of a binary model whose latent variable has a normal effect of share rho in its
// variance is F(x'b + s z) averaged over the effect, s^2 = rho / (1 - rho): here by the midpoint
// rule over z in [-12, 12]. For the probit that is F(x'b sqrt(1 - rho)); for the other links it is
// not.
TEST(RandomEffectsBinary, PredictsTheProbabilityAveragedOverTheEffect) {
  const TestData data = MakeTestData(6);
  const Vector b{0.1, 0.6, -0.4, 0.45};
  const double spread = std::sqrt(b[3] / (1 - b[3]));
  for (const LinkCdf link :
       {LinkCdf::Normal, LinkCdf::Logistic, LinkCdf::ComplementaryLogLog, LinkCdf::Gompertz}) {
    SCOPED_TRACE(static_cast<int>(link));
    const Vector predicted =
        MeanOf(std::make_shared<RandomEffectsBinaryDensity>(Series(), data.sample.x, link))
            .ForEachObservation(b);
    for (size_t i = 0; i < predicted.size(); ++i) {
      const double xb =
          b[0] * data.sample.x[0][i] + b[1] * data.sample.x[1][i] + b[2] * data.sample.x[2][i];
      constexpr int kSteps = 24'000;
      constexpr double kStep = 24.0 / kSteps;
      double mean = 0;
      for (int k = 0; k < kSteps; ++k) {
        const double z = -12 + (k + 0.5) * kStep;
        mean += Cdf(link, xb + spread * z).value * StandardNormalDensity(z) * kStep;
      }
      EXPECT_NEAR(predicted[i], mean, 1e-9);
    }
  }
}

// The probit and the logit take whole blocks, of outcomes and of shares, with the exp and log of
// their own; one observation at a time gives the same bits, in the likelihood and in the mean, so
// that a listing of one row, the partial effects, a mixture over an effect and a pass over all rows
// agree.
TEST(BinaryDensity, GivesEachObservationTheBitsOfItsBlock) {
  const TestData data = MakeTestData(301);
  const Vector b{0.1, 2.6, -1.4};
  for (const LinkCdf link : {LinkCdf::Normal, LinkCdf::Logistic}) {
    for (const Series* y : {&data.binary, &data.share}) {
      SCOPED_TRACE(static_cast<int>(link));
      const BinaryDensity density(*y, data.sample.x, link);
      ExpectBlocksAsSingleObservations(density, b, data.sample.size());
      const Block rows{0, data.sample.size()};
      IndexBatch points(density.indexes(), b, rows);
      Vector means(rows.size());
      points.Evaluate([&](DensityPoint& at) { return density.Mean(at); }, means, true);
      for (size_t i = 0; i < rows.size(); ++i) {
        const Derivatives cdf = Cdf(link, points.indexes()(0, i));
        EXPECT_NEAR(means[i], cdf.value, 1e-15);
        EXPECT_NEAR(points.first()(0, i), cdf.first, 1e-15);
        EXPECT_NEAR(points.second(0, 0)[i], cdf.second, 1e-15);
      }
    }
  }
}

// The heteroscedastic probit and logit take whole blocks as well, with the same bits one row at a
// time, and agree with the formula in numbers that carry their derivatives, also where z'g is held
// at its bound.
TEST(HeteroscedasticBinaryDensity, GivesEachObservationTheBitsOfItsBlock) {
  const TestData data = MakeTestData(301);
  for (const Vector& b : {Vector{0.1, 2.6, -1.4, 0.3, -0.2}, Vector{0.1, 2.6, -1.4, 9, -14}}) {
    for (const LinkCdf link : {LinkCdf::Normal, LinkCdf::Logistic}) {
      for (const Series* y : {&data.binary, &data.share}) {
        SCOPED_TRACE(static_cast<int>(link));
        const HeteroscedasticBinaryDensity density(*y, data.sample.x, data.sample.z, link);
        ExpectBlocksAsSingleObservations(density, b, data.sample.size());
        const Block rows{0, data.sample.size()};
        IndexBatch points(density.indexes(), b, rows);
        IndexBatch formula(density.indexes(), b, rows);
        Vector values(rows.size()), expected(rows.size());
        const auto log_density = [&](DensityPoint& at) {
          return Differentiate<2>(at, [&](auto xb, auto zg) {
            return LogBernoulli(link, (*y)[at.observation()], HeteroscedasticIndex(xb, zg));
          });
        };
        const auto mean = [&](DensityPoint& at) {
          return Differentiate<2>(
              at, [&](auto xb, auto zg) { return Cdf(link, HeteroscedasticIndex(xb, zg)); });
        };
        for (const bool of_mean : {false, true}) {
          if (of_mean) {
            density.MeansWithDerivatives(points, values, true);
            formula.Evaluate(mean, expected, true);
          } else {
            density.LogDensities(points, values, true);
            formula.Evaluate(log_density, expected, true);
          }
          // The second derivative of ln F, -m (t + m) with m = f / F, cancels far in the lower
          // tail, where the ratio of one index and that of a block part in their last bits.
          const auto near = [](VectorView a, VectorView e, double tolerance = 1e-13) {
            for (size_t i = 0; i < a.size(); ++i) {
              if (!(std::abs(a[i] - e[i]) <= tolerance * (1 + std::abs(e[i])))) return false;
            }
            return true;
          };
          EXPECT_TRUE(near(values, expected)) << of_mean;
          for (size_t m = 0; m < 2; ++m) {
            EXPECT_TRUE(near(points.first().row(m), formula.first().row(m))) << of_mean << m;
            for (size_t n = 0; n <= m; ++n) {
              EXPECT_TRUE(near(points.second(m, n), formula.second(m, n), 1e-6))
                  << of_mean << m << n;
            }
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace rorode
