// The one test of every likelihood: its gradient, and its Hessian if it has one, must agree with
// finite differences. A family adds its cases from a file of its own:
//
//   INSTANTIATE_TEST_SUITE_P(Binary, LikelihoodDerivatives, testing::Values(
//       LikelihoodCase{"Probit", {0.2, 0.5, -0.3}, [](const TestData& data) {
//         return Of(data.sample, BinaryDensity(data.binary, data.sample.x, LinkCdf::Normal));
//       }}), CaseName);
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "criteria/index_likelihood.h"

namespace rorode {

// 300 weighted observations in groups of 1 to 5, with x = (ONE, X1, X2) and z = (Z1, Z2).
struct TestData {
  EstimationSample sample;  // Its y is continuous, of either sign.
  Series binary;
  Series other_binary;
  Series share;     // Strictly between 0 and 1.
  Series ordered;   // 0 to 3.
  Series count;     // 0 to about 10.
  Series positive;  // Continuous.
  Series censored;  // y, with 0 for its negative values.
};

struct LikelihoodCase {
  std::string name;
  Vector parameters;
  std::function<std::shared_ptr<const Likelihood>(const TestData&)> make;
  double tolerance = 1e-6;  // Relative.
};

template <class SomeDensity>
std::shared_ptr<const Likelihood> Of(const EstimationSample& sample, SomeDensity density) {
  return std::make_shared<IndexLikelihood>(sample, std::move(density));
}

TestData MakeTestData(size_t observations = 300);

// The probabilities of a density of several outcomes against its likelihood: row j of the sample
// observes outcome j, at the same regressors in every row, so that the probability of outcome j,
// which `probability` gives, is the density of row j. They must also sum to 1.
void ExpectProbabilitiesOfItsDensity(
    const EstimationSample& sample, const std::shared_ptr<const Density>& density, VectorView b,
    const std::function<double(DensityPoint& at, size_t outcome)>& probability, double tolerance);

// A density that gives whole blocks at once gives each observation the bits that it gives one at a
// time: ln f with its derivatives in each index, their total over the rows of a unit, and the mean
// with its derivatives.
void ExpectBlocksAsSingleObservations(const Density& density, VectorView b, size_t observations);

class LikelihoodDerivatives : public testing::TestWithParam<LikelihoodCase> {};

inline std::string CaseName(const testing::TestParamInfo<LikelihoodCase>& info) {
  return info.param.name;
}
inline void PrintTo(const LikelihoodCase& tested, std::ostream* out) { *out << tested.name; }

}  // namespace rorode
