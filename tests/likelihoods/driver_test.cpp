/*
 * Checks the code that turns densities into sample criteria and estimates, by comparing its
 * results with the same quantities found another way. The log-linear laws go through the shared
 * derivative suite. The likelihood sums are compared bit for bit across thread counts, curvature
 * requests and kept terms. The random effects integral is held against a closed form, the
 * Newey-West sum against a double loop, and the average partial effects against differences. Each
 * TEST makes its own data with MakeTestData.
 */
#include <gmock/gmock.h>

#include <cmath>

#include "criteria/dual.h"
#include "criteria/index_prediction.h"
#include "criteria/likelihood_sums.h"
#include "criteria/mixed_likelihood.h"
#include "criteria/sandwich.h"
#include "derivative_check.h"
#include "likelihoods/binary/binary_densities.h"
#include "likelihoods/single_equation_density.h"
#include "numerics/linear_algebra.h"

// OpenMP's own switch, which needs no header or compiler option.
extern "C" void omp_set_num_threads(int count);

namespace rorode {
namespace {

using testing::DoubleNear;
using testing::Pointwise;

// The log density of y - x'b under a normal with variance 1. It has no scale parameter, so the
// coefficients of x are all it adds to a likelihood's parameters.
class UnitNormal : public Density {
 public:
  UnitNormal(Series y, SeriesList x) : Density({std::move(x)}), y_(std::move(y)) {}
  double LogDensity(DensityPoint& at) const override {
    // The lambda is generic because Differentiate chooses the number type of xb; y enters as a
    // plain constant.
    return Differentiate<1>(
        at, [&](auto xb) { return LogStandardNormalDensity(y_[at.observation()] - xb); });
  }

 private:
  Series y_;
};

// The closure captures law and y by value, since the suite runs it after this function has
// returned. The outcome is a member pointer because no test data exist yet when the case is made.
LikelihoodCase Loglinear(const char* name, LoglinearLaw law, Series TestData::*y) {
  return {name, {0.1, 0.4, -0.3}, [=](const TestData& data) {
            const Series size("",
                              Vector(data.sample.size(), law == LoglinearLaw::Binomial ? 20 : 1.5));
            return Of(data.sample, SingleEquationDensity(law, data.*y, data.sample.x, size));
          }};
}

// Each law is paired with an outcome it can have: counts for the first three, positive values for
// Exponential and Rayleigh, shares for Power.
INSTANTIATE_TEST_SUITE_P(
    SingleEquation, LikelihoodDerivatives,
    testing::Values(Loglinear("Poisson", LoglinearLaw::Poisson, &TestData::count),
                    Loglinear("Geometric", LoglinearLaw::Geometric, &TestData::count),
                    Loglinear("Binomial", LoglinearLaw::Binomial, &TestData::count),
                    Loglinear("Exponential", LoglinearLaw::Exponential, &TestData::positive),
                    Loglinear("Rayleigh", LoglinearLaw::Rayleigh, &TestData::positive),
                    Loglinear("Power", LoglinearLaw::Power, &TestData::share)),
    CaseName);

// Floating-point addition is not associative, so equal bits require that the order in which
// partial sums are added does not follow the thread count. A tolerance here would hide such a
// dependence.
TEST(LikelihoodSums, AreTheSameToTheLastBitOnAnyNumberOfThreads) {
  const TestData data = MakeTestData(20'000);
  const IndexLikelihood likelihood(data.sample,
                                   BinaryDensity(data.binary, data.sample.x, LinkCdf::Normal));
  // The setting outlasts the call and governs later parallel regions too, so it must come before
  // each evaluation.
  const auto on_threads = [&](int count) {
    omp_set_num_threads(count);
    return NegativeLogLikelihood(likelihood).Evaluate(Vector{0.1, 0.5, -0.2}, Curvature::Hessian);
  };
  const CriterionValue one = on_threads(1);
  const CriterionValue eight = on_threads(8);
  EXPECT_EQ(one.value, eight.value);
  EXPECT_EQ(one.gradient, eight.gradient);
  EXPECT_EQ(one.curvature, eight.curvature);
}

// A pass that wants no scores of each unit adds the gradient without them, to the same bits; a
// model that reads the inner model's scores, as a reordering does, still gets them.
TEST(LikelihoodSums, AddTheGradientAsTheScoresGiveIt) {
  // An odd number of rows leaves a short last block under any split into blocks of even length.
  const TestData data = MakeTestData(20'001);
  const auto plain = std::make_shared<IndexLikelihood>(
      data.sample, BinaryDensity(data.binary, data.sample.x, LinkCdf::Logistic));
  const Vector at{0.1, 0.5, -0.2};
  // The outer product is made of the units' scores, so this gradient is the reference for the
  // passes that can do without them.
  const Vector from_scores =
      NegativeLogLikelihood(*plain).Evaluate(at, Curvature::OuterProduct).gradient;
  EXPECT_EQ(NegativeLogLikelihood(*plain).Evaluate(at, Curvature::None).gradient, from_scores);
  EXPECT_EQ(NegativeLogLikelihood(*plain).Evaluate(at, Curvature::Hessian).gradient, from_scores);

  const std::vector<size_t> places{2, 0, 1};
  const ReorderedLikelihood reordered(plain, places);
  const Vector outer{at[1], at[2], at[0]};  // Its parameter places[j] is the inner one's j.
  const Vector gradient =
      NegativeLogLikelihood(reordered).Evaluate(outer, Curvature::None).gradient;
  // With places {2, 0, 1}, outer is {0.5, -0.2, 0.1}: the inner parameter 0 sits at 2, so
  // gradient[2] must equal from_scores[0].
  for (size_t j = 0; j < places.size(); ++j) EXPECT_EQ(gradient[places[j]], from_scores[j]);
}

// Beside the Hessian, the outer product that a pass for it alone gives, where the derivatives come
// in blocks (binary outcomes) and one row at a time (shares, counts).
TEST(LikelihoodSums, MakeTheOuterProductBesideTheHessianToTheSameBits) {
  const TestData data = MakeTestData(20'003);
  const Vector at{0.1, 0.5, -0.2};
  const Series size("", Vector(data.sample.size(), 1.5));
  const std::shared_ptr<const Likelihood> likelihoods[] = {
      Of(data.sample, BinaryDensity(data.binary, data.sample.x, LinkCdf::Logistic)),
      Of(data.sample, BinaryDensity(data.binary, data.sample.x, LinkCdf::Normal)),
      Of(data.sample, BinaryDensity(data.share, data.sample.x, LinkCdf::Logistic)),
      Of(data.sample,
         SingleEquationDensity(LoglinearLaw::Poisson, data.count, data.sample.x, size))};
  for (const auto& likelihood : likelihoods) {
    const NegativeLogLikelihood criterion(*likelihood);
    SymmetricMatrix outer_product;
    // Asking for the outer product must leave the value, gradient and Hessian as they are without
    // it.
    const CriterionValue both =
        criterion.EvaluateAtLikelyEstimate(at, Curvature::Hessian, &outer_product);
    const CriterionValue hessian = criterion.Evaluate(at, Curvature::Hessian);
    EXPECT_EQ(both.value, hessian.value);
    EXPECT_EQ(both.gradient, hessian.gradient);
    EXPECT_EQ(both.curvature, hessian.curvature);
    EXPECT_EQ(outer_product, criterion.Evaluate(at, Curvature::OuterProduct).curvature);
  }
}

// A search's last evaluation leaves the terms that a pass for them alone gives, and only there.
TEST(LikelihoodSums, KeepTheTermsOfTheLastEvaluation) {
  const TestData data = MakeTestData(20'000);
  const Vector at{0.1, 0.5, -0.2};
  // Only the last parameter differs, by 0.05, so terms kept here must not pass for those at the
  // other point.
  const Vector elsewhere{0.1, 0.5, -0.25};
  const Series size("", Vector(data.sample.size(), 1.5));
  const auto likelihood = Of(
      data.sample, SingleEquationDensity(LoglinearLaw::Poisson, data.count, data.sample.x, size));
  const NegativeLogLikelihood criterion(*likelihood);
  criterion.KeepTerms();
  criterion.Evaluate(elsewhere, Curvature::None);
  criterion.Evaluate(at, Curvature::Hessian);
  // An optional equals a plain vector only if it holds one, so this also requires that the terms
  // were kept.
  EXPECT_EQ(criterion.TakeTermsAt(at), LogLikelihoodTermsAt(*likelihood, at));
  EXPECT_EQ(criterion.TakeTermsAt(at), std::nullopt);  // It keeps them no more.

  criterion.KeepTerms();
  criterion.Evaluate(at, Curvature::Hessian);
  criterion.Evaluate(elsewhere, Curvature::None);
  EXPECT_EQ(criterion.TakeTermsAt(at), std::nullopt);

  // For a search that marks the points that are likely its estimate, only those.
  criterion.KeepTerms(true);
  // The later unmarked evaluation must not displace the terms of this marked one.
  criterion.EvaluateAtLikelyEstimate(at, Curvature::Hessian, nullptr);
  criterion.Evaluate(elsewhere, Curvature::Hessian);
  EXPECT_EQ(criterion.TakeTermsAt(at), LogLikelihoodTermsAt(*likelihood, at));
  criterion.KeepTerms(true);
  criterion.Evaluate(at, Curvature::Hessian);
  EXPECT_EQ(criterion.TakeTermsAt(at), std::nullopt);
}

// With a normal density the mixture is normal, with covariance I + s^2 11'. The product of so many
// densities is far below the smallest double.
TEST(RandomEffects, IntegratesALongGroupInLogarithms) {
  // The determinant below is 1 + 2000 * 0.02^2 = 1.8, so the random effect matters although its
  // loading is small.
  constexpr double kSize = 2000;
  constexpr double kLoading = 0.02;
  EstimationSample sample = MakeTestData(kSize).sample;
  // The closed form has no weights and one covariance matrix, so the weights go and all 2000 rows
  // become one group.
  sample.weights = {};
  sample.groups = GroupLayout::Balanced(kSize, kSize);
  const MixedLikelihood likelihood(sample, UnitNormal(sample.y(), {sample.x[0]}),
                                   Draws::Quadrature(NormalExpectationRule(64)));
  const Vector e = sample.y().values() - Vector(kSize, 0.2);
  // For I + s^2 11' the determinant is 1 + n s^2, and the inverse takes s^2 (1'e)^2 over that
  // determinant from e'e. No 2000 by 2000 matrix is needed.
  const double determinant = 1 + kSize * kLoading * kLoading;
  const double form = SumOfSquares(e) - std::pow(kLoading * Sum(e), 2) / determinant;
  EXPECT_NEAR(LogLikelihoodAt(likelihood, Vector{0.2, kLoading}),
              -kSize * kLogRootTwoPi - (std::log(determinant) + form) / 2, 1e-8);
}

TEST(Sandwich, NeweyWestIsTheBartlettSumOfAutocovariances) {
  const EstimationSample sample = MakeTestData(12).sample;
  // No lags leaves the heteroscedastic sum alone; 20 lags exceed the 12 observations, so the
  // window must stop at the first row.
  for (const size_t lags : {0, 3, 20}) {
    SymmetricMatrix expected(sample.x.size());
    for (size_t t = 0; t < sample.size(); ++t) {
      // The min keeps the unsigned difference from wrapping: at t = 2 with 3 lags, s starts at 0.
      for (size_t s = t - std::min(t, lags); s <= t; ++s) {
        // The symmetric product counts a pair in both orders, so a row with itself gets half. With
        // 3 lags the weights at distances 1, 2 and 3 are 0.75, 0.5 and 0.25.
        const double weight = s == t ? 0.5 : 1 - (t - s) / (lags + 1.0);
        AddSymmetricProduct(expected, weight * sample.y()[t] * sample.y()[s],
                            ObservationOf(sample.x, t), ObservationOf(sample.x, s));
      }
    }
    const SymmetricMatrix meat = NeweyWestMeat(sample.x, sample.y(), lags);
    EXPECT_THAT(ToVector(meat.packed()), Pointwise(DoubleNear(1e-11), ToVector(expected.packed())));
  }
}

TEST(PartialEffects, HaveTheValuesAndCovarianceThatDifferencesGive) {
  const TestData data = MakeTestData();
  // Three indexes take five parameters: two for x and the dummy, two for z, and the scalar c.
  const auto model = [&](const Series& x, const Series& dummy) {
    return IndexPrediction{
        {SeriesList{x, dummy}, data.sample.z, LinearIndex::Scalar()}, [](DensityPoint& at) {
          return Differentiate<3>(
              at, [](auto a, auto b, auto c) { return Cdf(LinkCdf::Normal, a * Exp(b)) * c; });
        }};
  };
  const auto constant = [&](double value) { return Series("", Vector(data.sample.size(), value)); };
  const Series& x = data.sample.x[1];
  const auto first_two_effects = [&](VectorView b) {
    const auto mean = [&](double shift, const Series& dummy) {
      return data.sample.Mean(
          model({"", x.values() + constant(shift).values()}, dummy).ForEachObservation(b));
    };
    // The effect of x is a central difference of the sample mean; that of the dummy is the mean
    // with every row at 1 less the mean with every row at 0.
    return Vector{(mean(1e-4, data.binary) - mean(-1e-4, data.binary)) / 2e-4,
                  mean(0, constant(1)) - mean(0, constant(0))};
  };
  const Vector b{0.5, -0.7, 0.2, 0.1, 0.9};
  // Adding bb' to the identity keeps v positive definite and fills its off-diagonal, for example
  // 0.5 * -0.7 = -0.35, so a dropped cross term would show.
  const SymmetricMatrix v = SymmetricMatrix::Identity(5) + OuterProduct(b);
  const IndexPrediction prediction = model(x, data.binary);
  const DerivedEstimates exact = AverageEffects(
      prediction, b, v, MarkDummyVariables(prediction.variables()), data.sample.weights);
  const DerivedEstimates expected = DeltaMethod(first_two_effects, b, v);
  for (size_t j = 0; j < 2; ++j) {
    EXPECT_NEAR(exact.values[j], expected.values[j], 1e-8);
    for (size_t k = 0; k <= j; ++k)
      EXPECT_NEAR(exact.covariance(j, k), expected.covariance(j, k), 1e-6);
  }
}

}  // namespace
}  // namespace rorode
