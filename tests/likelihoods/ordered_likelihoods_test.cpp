/*
 * Checks the likelihoods of ordered outcomes by their derivatives and by their probabilities. A
 * table pairs a name and a parameter vector with a function that builds a likelihood from the
 * shared test data, and one parameterized suite runs over that table. Small factories fill in rows
 * that differ only in link, probit role or draw plan. The two tests at the end bypass the table:
 * they build a tiny sample with one row for each possible outcome and compare the density with its
 * own probability function. A parameter vector is read by position, so its length and order must
 * follow the regressors, thresholds and other terms of its model.
 */
#include <cmath>

#include "criteria/index_likelihood.h"
#include "derivative_check.h"
#include "likelihoods/ordered/ordered_densities.h"
#include "likelihoods/ordered/random_thresholds_likelihood.h"
#include "numerics/linear_algebra.h"

namespace rorode {
namespace {

OrderedOutcome Outcome(const TestData& data) { return {4, data.ordered}; }
OrderedOutcome Censored(const TestData& data) { return {4, data.ordered, data.other_binary}; }

// The first three values go with the regressors and the last two with the thresholds. The
// threshold count is two less than the number of outcomes: 2 for the 4 outcomes here, 1 for the 3
// of the Shares case.
LikelihoodCase Plain(std::string name, LinkCdf link) {
  return {std::move(name), {0.4, 0.5, -0.3, 0.7, 1.5}, [link](const TestData& data) {
            return Of(data.sample, OrderedDensity(Outcome(data), data.sample.x, {2}, link));
          }};
}

// The lambda runs after this function has returned, so it holds the role by value. The same ten
// values serve each role, which works only while the roles share one parameter layout.
LikelihoodCase WithProbit(std::string name, ProbitRole role) {
  return {std::move(name),
          {0.4, 0.5, -0.3, -0.4, 0.5, 0.3, -0.2, 0.05, -0.04, 0.4},
          [role](const TestData& data) {
            const SeriesList& z = data.sample.z;
            return Of(data.sample,
                      OrderedWithProbitDensity(Censored(data), data.sample.x,
                                               {2, 1, {}, {z[0]}, true}, data.binary, z, role));
          }};
}

// The model is filled by position and ends in three flags, so swapping two of them still compiles.
// Only the last flag varies between the cases, and both settings use the same sixteen values.
LikelihoodCase RandomThresholds(std::string name, bool common_effect, DrawPlan plan) {
  return {std::move(name),
          {0.4, 0.5, -0.3, -0.4, -0.2, 0.3, 0.2, 0.1, 0.2, 0.3, 0.1, -0.2, 0.3, 0.1, 0.2, -0.1},
          [=](const TestData& data) {
            const SeriesList& z = data.sample.z;
            return std::make_shared<RandomThresholdsLikelihood>(
                data.sample,
                RandomThresholdsModel{LinkCdf::Logistic,
                                      Censored(data),
                                      data.sample.x,
                                      {z[0]},
                                      {z[1]},
                                      {z[0]},
                                      true,
                                      true,
                                      common_effect},
                plan);
          }};
}

const LikelihoodCase kCases[] = {
    Plain("Probit", LinkCdf::Normal),
    Plain("Logit", LinkCdf::Logistic),
    Plain("ExtremeValue", LinkCdf::ComplementaryLogLog),
    Plain("Gompertz", LinkCdf::Gompertz),
    Plain("Arctangent", LinkCdf::Arctangent),
    {"Shares",
     {0.4, 0.5, -0.3, 0.7},
     [](const TestData& data) {
       // The three shares of a row must sum to 1, so what the middle one leaves is split evenly: a
       // share of 0.4 gives 0.3, 0.4 and 0.3.
       const Series rest("", 0.5 * (Vector(data.share.size(), 1.0) - data.share));
       return Of(data.sample, OrderedDensity({3, rest, {}, {rest, data.share, rest}}, data.sample.x,
                                             {1}, LinkCdf::Normal));
     }},
    {"CensoredHeteroscedasticStrata",
     {0.4, 0.5, -0.3, 0.2, -0.1, 0.7, 1.5, 0.5, 1.1},
     [](const TestData& data) {
       // Two strata with two thresholds each, the stratum of a row being its binary value. That
       // takes four threshold values, the last four of the vector.
       const Thresholds thresholds{2, 2, {data.binary.begin(), data.binary.end()}};
       return Of(data.sample, OrderedDensity(Censored(data), data.sample.x, thresholds,
                                             LinkCdf::Normal, data.sample.z));
     }},
    {"CommonThresholdSlopes",
     {0.4, 0.5, -0.3, -0.4, 0.5, 0.2, -0.1},
     [](const TestData& data) {
       return Of(data.sample, OrderedDensity(Outcome(data), data.sample.x,
                                             {2, 1, {}, data.sample.z}, LinkCdf::Logistic));
     }},
    WithProbit("Selection", ProbitRole::Selection),
    WithProbit("SecondOutcome", ProbitRole::SecondOutcome),
    WithProbit("ZeroInflation", ProbitRole::ZeroInflation),
    {"Endogenous",
     {0.4, 0.5, -0.3, 0.7, 1.5, 0.4, 0.2, -0.1, 0.8},
     [](const TestData& data) {
       return Of(data.sample, EndogenousOrderedDensity(Outcome(data), data.sample.x,
                                                       data.sample.y(), data.sample.z));
     }},
    {"Bivariate",
     {0.4, 0.5, -0.3, 0.2, -0.1, 0.7, 1.5, 0.6, -0.3},
     [](const TestData& data) {
       // The sum of two binaries takes the values 0, 1 and 2, hence the count of 3 for the second
       // outcome.
       const Series sum("", data.binary + data.other_binary);
       return Of(data.sample,
                 BivariateOrderedDensity(Outcome(data), data.sample.x, {3, sum}, data.sample.z));
     }},
    {"Misreporting",
     {0.5, -0.3, 0.2, -0.4, 0.6, 1.2, 1.9, 0.5, -0.6, 0.8, 0.7, 0.1},
     [](const TestData& data) {
       const EstimationSample& sample = data.sample;
       return Of(sample,
                 MisreportingDensity({"", data.ordered + data.binary}, {sample.x[1], sample.x[2]},
                                     {sample.z[0]}, {sample.z[1]}));
     }},
    RandomThresholds("RandomThresholds", false, {.method = DrawMethod::Halton, .draws = 4}),
    RandomThresholds("CommonRandomThresholds", true,
                     {.method = DrawMethod::PseudoRandom, .draws = 4}),
};

INSTANTIATE_TEST_SUITE_P(Ordered, LikelihoodDerivatives, testing::ValuesIn(kCases), CaseName);

// The probabilities of the zero-inflated ordered probit are those of its density, one row for each
// outcome at the same regressors, and they sum to 1.
TEST(ZeroInflatedOrdered, ProbabilitiesAreThoseOfItsDensity) {
  constexpr size_t kOutcomes = 4;
  const SeriesList one{Series("ONE", Vector(kOutcomes, 1.0))};
  EstimationSample sample{.lhs = {Series("Y", Vector{0, 1, 2, 3})}, .x = one};
  sample.rows.resize(kOutcomes, 0);
  // The empty Series stands where WithProbit passes the binary outcome.
  const auto density = std::make_shared<OrderedWithProbitDensity>(
      OrderedOutcome{.count = kOutcomes, .y = sample.y()}, one, Thresholds{.per_stratum = 2},
      Series(), one, ProbitRole::ZeroInflation);
  const Vector b{0.4, 0.8, 1.7, 0.3, 0.35};
  ExpectProbabilitiesOfItsDensity(
      sample, density, b, [&](DensityPoint& at, size_t j) { return density->Probability(at, j); },
      1e-12);
}

// So are those of the pairs of outcomes of two ordered probits.
TEST(BivariateOrdered, ProbabilitiesAreThoseOfItsDensity) {
  constexpr size_t kPairs = 9;
  const SeriesList one{Series("ONE", Vector(kPairs, 1.0))};
  Vector first, second;
  // Row j holds the pair (j / 3, j % 3), so row 5 is (1, 2) and the nine rows cover each pair
  // once. The probability callback below decodes j in the same way, and the two must change
  // together.
  for (size_t j = 0; j < kPairs; ++j) first.push_back(j / 3), second.push_back(j % 3);
  // The sample carries only the first outcome; the second reaches the density through its own
  // OrderedOutcome.
  EstimationSample sample{.lhs = {Series("Y1", first)}, .x = one};
  sample.rows.resize(kPairs, 0);
  const auto density = std::make_shared<BivariateOrderedDensity>(
      OrderedOutcome{.count = 3, .y = Series("Y1", first)}, one,
      OrderedOutcome{.count = 3, .y = Series("Y2", second)}, one);
  const Vector b{0.3, -0.2, 0.9, 1.1, 0.4};
  ExpectProbabilitiesOfItsDensity(
      sample, density, b,
      [&](DensityPoint& at, size_t j) { return density->Probability(at, j / 3, j % 3); }, 1e-12);
}

}  // namespace
}  // namespace rorode
