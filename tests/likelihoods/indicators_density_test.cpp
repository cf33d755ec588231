// The indicators of a latent variable: the derivatives of their density, alone and under the
// latent variable's normal term.
#include <gmock/gmock.h>

#include "criteria/mixed_likelihood.h"
#include "derivative_check.h"
#include "likelihoods/latent/indicators_density.h"

namespace rorode {
namespace {

using enum IndicatorModel;

// One indicator of each type; the causes are X1 and X2.
IndicatorsDensity Indicators(const TestData& d) {
  return {{d.sample.y(), d.binary, d.other_binary, d.count, d.censored},
          {Linear, Probit, Logit, Poisson, Censored},
          {d.sample.x[1], d.sample.x[2]}};
}

// For each indicator a, l and tau (which only the linear and censored ones use); then g.
const Vector kParameters{0.2, 0.9, -0.3, 0.1, 0.7, 0,   -0.2, 1.1, 0,
                         0.4, 0.5, 0,    0.3, 1,   0.2, 0.6,  -0.4};

INSTANTIATE_TEST_SUITE_P(
    Indicators, LikelihoodDerivatives,
    testing::Values(LikelihoodCase{"OfEachTypeGivenTheCauses", kParameters,
                                   [](const TestData& d) { return Of(d.sample, Indicators(d)); }},
                    LikelihoodCase{
                        "UnderTheLatentTerm", Concatenate(kParameters, {{0.6}}),
                        [](const TestData& d) {
                          TestData single = d;
                          single.sample.groups = {};
                          const IndicatorsDensity density = Indicators(d);
                          return std::make_shared<MixedLikelihood>(
                              single.sample, density,
                              Draws::Make({.draws = 20, .terms = {{}}, .seed = 5}, d.sample.size()),
                              Mixing{.coefficients = {{.index = density.latent_index()}}});
                        }}),
    CaseName);

}  // namespace
}  // namespace rorode
