/*
 * Puts likelihoods of linked binary outcomes and of logits seen under selection through the shared
 * finite-difference test, and checks the log of the bivariate normal distribution function in its
 * tails. The helpers return cases whose lambdas build the likelihood from the test data when the
 * test runs. A case's parameter vector must be as long as the likelihood's parameter count, which
 * the shared test asserts.
 */
#include "derivative_check.h"
#include "likelihoods/bivariate/bivariate_densities.h"
#include "likelihoods/bivariate/multivariate_probit_likelihood.h"
#include "likelihoods/logit/selected_logit_density.h"
#include "numerics/probability/bivariate_normal.h"

namespace rorode {
namespace {

using enum BivariateObservation;

// Three slopes on x, two on z and one parameter for the correlation make the six values.
LikelihoodCase Bivariate(std::string name, BivariateObservation observation) {
  return {name, {0.2, 0.5, -0.3, 0.4, -0.6, 0.7}, [=](const TestData& data) {
            return Of(data.sample,
                      BivariateProbitDensity({data.binary, data.other_binary}, observation,
                                             {data.sample.x}, {data.sample.z},
                                             CorrelationScale::Unbounded));
          }};
}

// Three equations on x, z and z take 3 + 2 + 2 = 7 slopes, and their three pairs one correlation
// each, which makes ten.
LikelihoodCase Multivariate(std::string name, bool selects, bool staged) {
  return {name, {0.2, 0.5, -0.3, 0.4, -0.6, 0.1, 0.3, 0.4, -0.3, 0.2}, [=](const TestData& data) {
            const EstimationSample& sample = data.sample;
            Vector stages;
            // Without `staged` the loop ends at once and the series stays empty; with it the rows
            // cycle through 1, 2, 3.
            for (size_t i = 0; staged && i < sample.size(); ++i) stages.push_back(1 + i % 3);
            return std::make_shared<MultivariateProbitLikelihood>(
                sample,
                ProbitSystem{{data.binary, data.other_binary, data.share},
                             {sample.x, sample.z, sample.z},
                             selects,
                             {"", stages}},
                10);
          }};
}

LikelihoodCase SelectedLogit(std::string name, size_t outcomes, Vector parameters) {
  return {name, parameters, [=](const TestData& data) {
            const EstimationSample& s = data.sample;
            Vector codes;
            Matrix draws(s.size(), 3);
            // With two outcomes the codes run -1, 0, 1, -1 and so on. The 1.0 must stay a double:
            // an unsigned 0 - 1 would wrap round.
            for (size_t i = 0; i < s.size(); ++i) codes.push_back(i % (outcomes + 1) - 1.0);
            for (size_t r = 0; r < draws.columns(); ++r) SetColumn(draws, r, s.x[r]);
            return Of(s, SelectedLogitDensity({"", codes}, outcomes, s.z, s.z, draws));
          }};
}

INSTANTIATE_TEST_SUITE_P(
    Bivariate, LikelihoodDerivatives,
    testing::Values(Bivariate("Both", Both), Bivariate("Selection", FirstIfSecond),
                    Bivariate("Partial", SecondIfFirst),
                    LikelihoodCase{"HeteroscedasticInTheTails",
                                   {3, 0.5, -0.3, 2, -3, 0.1, -0.1, 0.8},
                                   [](const TestData& data) {
                                     // Seven slopes, 3 + 2 + 2, and the correlation 0.8. The
                                     // constant of 3 pushes the first index far out, and the
                                     // tolerance is loosened to 1e-4.
                                     const EstimationSample& s = data.sample;
                                     return Of(s, BivariateProbitDensity(
                                                      {data.binary, data.other_binary}, Both, {s.x},
                                                      {s.z, s.z}, CorrelationScale::Direct));
                                   },
                                   1e-4},
                    LikelihoodCase{"IncidentalTruncation",
                                   {0.2, 0.5, -0.3, 0.4, -0.6, 1.3, 0.5},
                                   [](const TestData& data) {
                                     const EstimationSample& s = data.sample;
                                     return Of(s, IncidentalTruncationDensity(s.y(), s.x, s.z));
                                   }},
                    Multivariate("Multivariate", false, false),
                    Multivariate("WithSelection", true, false),
                    Multivariate("InStages", false, true),
                    SelectedLogit("SelectedLogit", 2, {0.2, 0.5, -0.3, 0.4, 0.8, -0.6}),
                    SelectedLogit("SelectedMultinomial", 3,
                                  {0.2, 0.5, -0.3, 0.4, 0.8, -0.6, 0.1, 0.3, 0.7})),
    CaseName);

// The figures are from R's integrate, applied to the scaled integrand.
TEST(LogBivariateNormalCdf, IsAccurateWhereTheProbabilityCancelsOrUnderflows) {
  // The columns are x, y, r and the expected log. exp(-986) is below the smallest double, so the
  // last row cannot be had by taking the log of a computed probability.
  const double cases[][4] = {{-2, -2, -0.7, -18.734529301}, {-2, -2, -0.9, -47.035562241},
                             {-6, 1, -0.5, -25.519728919},  {-1, 0.5, -0.999, -72.577998097},
                             {-8, -7, 0.5, -42.953218887},  {-40, -30, 0.3, -986.328927985}};
  for (const auto& [x, y, r, expected] : cases) {
    // An absolute error of 1e-6 in the log is a relative error of that size in the probability.
    EXPECT_NEAR(LogBivariateNormalCdfAndSlopes(x, y, r).log_cdf, expected, 1e-6) << x << ' ' << y;
  }
}

}  // namespace
}  // namespace rorode
