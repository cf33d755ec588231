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
    {"Heteroscedastic",
     {0.1, 0.6, -0.4, 0.3, -0.2},
     [](const TestData& data) {
       const EstimationSample& s = data.sample;
       return Of(s, HeteroscedasticBinaryDensity(data.binary, s.x, s.z, LinkCdf::Normal));
     }},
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

}  // namespace
}  // namespace rorode
