/*
 * Runs GARCH likelihoods of several orders through the shared derivative suite, each built on the
 * whole sample because a period's variance depends on earlier ones.
 */
#include "derivative_check.h"
#include "likelihoods/time_series/garch_likelihood.h"

namespace rorode {
namespace {

LikelihoodCase Garch(std::string name, GarchOrders orders, Vector b) {
  return {std::move(name), std::move(b), [orders](const TestData& data) {
            return std::make_shared<GarchLikelihood>(data.sample, orders);
          }};
}

// NotStationary has lag coefficients 0.2 + 0.9 = 1.1, above 1, so derivatives are also checked
// where no finite unconditional variance exists.
INSTANTIATE_TEST_SUITE_P(TimeSeries, LikelihoodDerivatives,
                         testing::Values(Garch("Arch", {0, 1}, {0.1, 0.6, -0.4, 0.8, 0.3}),
                                         Garch("GarchInMean", {2, 2, true},
                                               {0.1, 0.6, -0.4, 0.2, 0.5, 0.3, 0.1, 0.1, 0.05}),
                                         Garch("NotStationary", {1, 1, true},
                                               {0.1, 0.6, -0.4, 0.05, 0.2, 0.9, 0.12})),
                         CaseName);

}  // namespace
}  // namespace rorode
