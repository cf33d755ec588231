/*
 * Checks the logit family: multinomial, sequential, entropy, scobit, conditional and kernel
 * models. Two factory templates turn a density or likelihood type into a case for the suite
 * LikelihoodDerivatives. Two more tests compare values with known results: a conditional logit
 * whose terms overflow, and the sequential logit's probabilities against its own density.
 */
#include <cmath>

#include "criteria/index_likelihood.h"
#include "criteria/likelihood_sums.h"
#include "derivative_check.h"
#include "likelihoods/logit/conditional_logit_likelihood.h"
#include "likelihoods/logit/kernel_choice_likelihood.h"
#include "likelihoods/logit/logit_densities.h"

namespace rorode {
namespace {

const Vector kOneBlock{0.1, 0.6, -0.4};
// Three coefficients of x for each of three indexes; four outcomes need no more, as one is the
// base or the remainder.
const Vector kThreeBlocks{0.1, 0.6, -0.4, -0.3, 0.2, 0.5, 0.4, -0.7, 0.1};

// Shares that do not sum to 1 are the harder case.
template <class SomeDensity, class... More>
LikelihoodCase FourOutcomes(const char* name, bool shares, More... more) {
  // The shares form takes one column for each outcome, the codes form a single column with the
  // values 0 to 3.
  return {name, kThreeBlocks, [=](const TestData& data) {
            const ObservedOutcomes outcomes =
                shares ? ObservedOutcomes::Shares(
                             {data.share, data.binary, data.share, data.other_binary})
                       : ObservedOutcomes::Codes(data.ordered, 4);
            return Of(data.sample, SomeDensity(outcomes, data.sample.x, more...));
          }};
}

// The extra arguments go to the constructor after the sample, as the link and the 0.3 of
// LogisticKernel do.
template <class SomeLikelihood, class... More>
LikelihoodCase Binary(const char* name, More... more) {
  return {name, kOneBlock, [=](const TestData& data) {
            return std::make_shared<SomeLikelihood>(
                data.sample.WithEquation(data.binary, data.sample.x), more...);
          }};
}

INSTANTIATE_TEST_SUITE_P(
    Logit, LikelihoodDerivatives,
    testing::Values(FourOutcomes<MultinomialLogitDensity>("Multinomial", false),
                    FourOutcomes<MultinomialLogitDensity>("MultinomialShares", true),
                    FourOutcomes<SequentialLogitDensity>("Sequential", false),
                    FourOutcomes<SequentialLogitDensity>("SequentialShares", true),
                    FourOutcomes<MaximumEntropyDensity>("Entropy", false,
                                                        NoiseSupport{{-1, 0, 1}, {0.2, 0.3, 0.5}}),
                    LikelihoodCase{"Scobit",
                                   {0.1, 0.6, -0.4, 1.7},
                                   [](const TestData& data) {
                                     return Of(data.sample,
                                               ScobitDensity(data.binary, data.sample.x));
                                   }},
                    Binary<ConditionalLogitLikelihood>("Conditional"),
                    Binary<KernelChoiceLikelihood>("LogisticKernel", LinkCdf::Logistic, 0.3),
                    Binary<KernelChoiceLikelihood>("NormalKernel", LinkCdf::Normal, 0.5)),
    CaseName);

// With the same x in every period all orders of the ones are equally likely.
TEST(ConditionalLogit, CopesWithGroupsWhoseDenominatorWouldOverflow) {
  // All rows form one group, and x'b is 1e6 in each, so exp(x'b) is beyond a double. The count of
  // orders may be too: 2000 over 1000 is about 2e600. The expected value is therefore formed from
  // log factorials; with a single one it is -ln 2000 = -7.6.
  constexpr size_t kPeriods = 2000;
  for (const size_t ones : {1, 2, 1000, 1999}) {
    Vector y(ones, 1.0);
    // Fills the rest with zeros, so the ones come first.
    y.resize(kPeriods);
    const EstimationSample sample{.rows = RowList(kPeriods, 0),
                                  .lhs = {Series("Y", std::move(y))},
                                  .x = {Series("X", Vector(kPeriods, 1e6))},
                                  .groups = GroupLayout::Balanced(kPeriods, kPeriods)};
    EXPECT_NEAR(
        LogLikelihoodAt(ConditionalLogitLikelihood(sample), Vector{1}),
        std::lgamma(ones + 1) + std::lgamma(kPeriods - ones + 1) - std::lgamma(kPeriods + 1), 1e-8);
  }
}

// The probability of each outcome of the sequential logit is that of its density, one row for
// each outcome at the same regressors.
TEST(SequentialLogit, ProbabilitiesAreThoseOfItsDensity) {
  constexpr size_t kOutcomes = 4;
  EstimationSample sample{
      .lhs = {Series("Y", Vector{0, 1, 2, 3})},
      .x = {Series("ONE", Vector(kOutcomes, 1.0)), Series("X", Vector(kOutcomes, 0.7))}};
  // One row entry for each of the four outcomes.
  sample.rows.resize(kOutcomes, 0);
  const auto density = std::make_shared<SequentialLogitDensity>(
      ObservedOutcomes::Codes(sample.y(), kOutcomes), sample.x);
  // Three indexes with two coefficients each, for ONE and X.
  const Vector b{0.3, -0.5, 0.9, 0.2, -0.4, 0.6};
  ExpectProbabilitiesOfItsDensity(
      sample, density, b, [&](DensityPoint& at, size_t j) { return density->Probability(at, j); },
      1e-14);
}

}  // namespace
}  // namespace rorode
