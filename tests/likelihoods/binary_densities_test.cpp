#include "likelihoods/binary/binary_densities.h"

#include "criteria/mixed_likelihood.h"
#include "derivative_check.h"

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
};

INSTANTIATE_TEST_SUITE_P(Binary, LikelihoodDerivatives, testing::ValuesIn(kCases), CaseName);

}  // namespace
}  // namespace rorode
