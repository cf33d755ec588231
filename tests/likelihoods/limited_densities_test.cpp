/*
 * Checks the likelihoods of limited outcomes: tobits, hurdles, selection and regime switching. A
 * table of cases pairs a parameter point with a function that builds a likelihood from the test
 * data, and feeds the parameterised suite LikelihoodDerivatives. Two further tests stand outside
 * the table. One integrates the switching density over a grid of y and compares the result with
 * the predicted mean; the other compares two implementations of one tobit density, slopes
 * included.
 */
#include "likelihoods/limited/limited_densities.h"

#include <cmath>
#include <numbers>

#include "criteria/index_likelihood.h"
#include "criteria/index_prediction.h"
#include "criteria/likelihood_sums.h"
#include "derivative_check.h"
#include "likelihoods/limited/fractional_panel_criterion.h"
#include "likelihoods/limited/transformed_tobit_effect.h"
#include "likelihoods/limited/two_equation_tobits.h"
#include "likelihoods/selection/selection_densities.h"
#include "likelihoods/selection/switching_density.h"

namespace rorode {
namespace {

using enum LimitForm;

// The ordered outcome stands for the cells below -1, -1 to 0, 0 to 1, and above 1.
LimitedOutcome OutcomeOf(const TestData& data, LimitForm form) {
  if (form != Grouped) return {form, data.sample.y(), -0.5, data.positive};
  Vector lower;
  Vector upper;
  for (const double cell : data.ordered) {
    // Cell 1 gets the limits -1 and 0, cell 2 the limits 0 and 1. The outer cells 0 and 3 are open
    // on one side, which kNoLimit marks.
    lower.push_back(cell == 0 ? -kNoLimit : cell - 2);
    upper.push_back(cell == 3 ? kNoLimit : cell - 1);
  }
  return {form, data.ordered, Series("", std::move(lower)), Series("", std::move(upper))};
}

// `make` gives a density of the test data and their sample.
template <class Make>
LikelihoodCase Case(const char* name, Vector parameters, Make make) {
  // The lambda captures by value because it runs after this function has returned.
  return {name, parameters,
          [=](const TestData& data) { return Of(data.sample, make(data, data.sample)); }};
}

LikelihoodCase Olsen(const char* name, LimitForm form) {
  // Three coefficients for the three columns of x, then one further parameter. The same point
  // serves each limit form.
  return Case(name, {0.1, 0.6, -0.4, 0.8},
              [=](auto& data, auto& s) { return OlsenDensity(OutcomeOf(data, form), s.x); });
}

LikelihoodCase Heteroscedastic(const char* name, LimitForm form) {
  return Case(name, {0.1, 0.6, -0.4, 0.2, -0.1, 1.3},
              [=](auto& data, auto& s) { return LimitedDensity(OutcomeOf(data, form), s.x, s.z); });
}

LikelihoodCase TwoTobits(const char* name, BivariateTobitDensity::Kind kind) {
  return Case(name, {0.1, 0.6, -0.4, 0.2, -0.1, 1.3, 2.1, 0.4}, [=](auto& data, auto& s) {
    return BivariateTobitDensity(kind, data.censored, s.x, data.count, s.z);
  });
}

LikelihoodCase Selection(const char* name, ObservedWhen observed, Censoring censoring) {
  // The values follow the constructor's arguments: two for z in the selection equation, three for
  // x, 0.2 for z[0], and two last ones for the errors.
  return Case(name, {0.3, -0.2, 0.1, 0.6, -0.4, 0.2, 1.3, 0.5}, [=](auto& data, auto& s) {
    return SelectionDensity({data.binary, observed, s.z}, data.censored, s.x, {s.z[0]}, censoring);
  });
}

// Its Hessian is an expected one, which differences do not give.
struct FractionalGradient : FractionalPanelLikelihood {
  using FractionalPanelLikelihood::FractionalPanelLikelihood;
  bool has_hessian() const override { return false; }
};

EstimationSample WithOutcomes(EstimationSample sample, SeriesList outcomes) {
  // The sample is a copy, so the test data keep their own outcomes.
  sample.lhs = std::move(outcomes);
  return sample;
}

// The length of each vector must match the likelihood built beside it: a regressor added to a case
// needs its value here too.
const LikelihoodCase kCases[] = {
    Olsen("Tobit", Censored),
    Olsen("Truncated", Truncated),
    Olsen("Grouped", Grouped),
    Heteroscedastic("HeteroscedasticTobit", Censored),
    Heteroscedastic("HeteroscedasticTruncated", Truncated),
    Heteroscedastic("HeteroscedasticGrouped", Grouped),
    TwoTobits("BivariateTobit", BivariateTobitDensity::Kind::Bivariate),
    TwoTobits("NestedTobit", BivariateTobitDensity::Kind::Nested),
    Selection("SelectionOnZero", ObservedWhen::Zero, Censoring::None),
    Selection("CensoredTreatment", ObservedWhen::Always, Censoring::AtZero),
    Case("Lognormal", {3, 0.2, -0.1, 0.2, -0.1, 0.9},
         [](auto& data, auto& s) {
           return LognormalRegressionDensity(data.positive, 2.0, s.x, s.z);
         }),
    Case("DoubleHurdle", {0.1, 0.6, -0.4, 1.3, 0.2, 0.3, -0.2, 0.4, 0.5},
         [](auto& data, auto& s) {
           // Nine parameters against the six of IndependentHurdle below: the list {z[0]} adds one
           // and the two flags add one each.
           return DoubleHurdleDensity(data.censored, {s.x, {s.z[0]}, s.z, true, true});
         }),
    Case("IndependentHurdle", {0.1, 0.6, -0.4, 1.3, 0.3, -0.2},
         [](auto& data, auto& s) {
           return DoubleHurdleDensity(data.censored, {s.x, {}, s.z});
         }),
    Case("TwoRegimes", {0.3, -0.2, 0.1, 0.6, -0.4, 0.2, 0.1, 1.3, 0.5, 1.1, -0.3},
         [](auto& data, auto& s) {
           return TwoRegimeDensity(data.binary, s.z, s.y(), s.x, s.z, Censoring::None);
         }),
    Case("GroupedSelection", {0.1, 0.3, -0.2, 0.3, -0.2, 1.3, 0.5},
         [](auto& data, auto& s) {
           return GroupedSelectionDensity(OutcomeOf(data, Grouped), s.x, data.binary, s.z);
         }),
    Case("Switching", {0.1, 0.6, -0.4, 0.3, -0.2, 0.4, 1.3, 0.9},
         [](auto&, auto& s) {
           return SwitchingDensity(s.y(), s.x, s.z, {true, true});
         }),
    {"JointTobit",
     {0.1, 0.6, -0.4, 0.3, -0.2, 0.4, 1.3},
     [](const TestData& data) {
       return std::make_shared<JointTobitLikelihood>(
           WithOutcomes(data.sample, {data.censored, data.positive}));
     }},
    {"Attrition",
     {0.6, -0.4, 1.3, 0.4, -0.3},
     [](const TestData& data) {
       // Works on a copy, so dropping the last column of x here does not reach the other cases.
       // Two coefficients of x remain, 0.6 and -0.4.
       EstimationSample sample = WithOutcomes(data.sample, {data.sample.y(), data.positive});
       sample.x.pop_back();
       return std::make_shared<AttritionLikelihood>(sample, data.binary, data.share);
     }},
    {"FractionalPanel",
     {0.1, 0.6, -0.4},
     [](const TestData& data) {
       return std::make_shared<FractionalGradient>(WithOutcomes(data.sample, {data.share}),
                                                   Vector{0.5, 0.1, 0});
     }},
};

INSTANTIATE_TEST_SUITE_P(Limited, LikelihoodDerivatives, testing::ValuesIn(kCases), CaseName);

// The mean of the smaller or the larger of two regimes is that of y under the density, integrated
// over a fine grid of y at one observation's regressors, with correlated errors or not.
TEST(SwitchingRegression, MeanIsTheMeanOfItsDensity) {
  constexpr double kStep = 0.002;
  Vector grid;
  // The regimes' means are 0.4 + 1.1 * 0.7 = 1.17 and 0.9 + 0.8 * 0.4 = 1.22, so the grid reaches
  // more than 12 beyond them on both sides and the tails left out do not show at 1e-6.
  for (double y = -14; y <= 14; y += kStep) grid.push_back(y);
  const auto constant = [&](const char* name, double value) {
    return Series(name, Vector(grid.size(), value));
  };
  EstimationSample sample{.lhs = {Series("Y", grid)}};
  sample.rows.resize(grid.size(), 0);
  const SeriesList x1{constant("ONE", 1), constant("X", 0.7)};
  const SeriesList x0{constant("ONE", 1), constant("V", -0.4)};
  for (const bool maximum : {false, true}) {
    for (const bool correlated : {false, true}) {
      SCOPED_TRACE(testing::Message() << "maximum " << maximum << ", correlated " << correlated);
      const auto density = std::make_shared<SwitchingDensity>(
          sample.y(), x1, x0, SwitchingRule{.maximum = maximum, .correlated = correlated});
      Vector b{0.4, 1.1, 0.9, -0.8};
      // The correlation stands between the slopes and the last two values, so it has to be added
      // before them; b has six or seven elements.
      if (correlated) b.push_back(0.45);
      b.insert(b.end(), {1.3, 0.8});
      const Vector log_f = LogLikelihoodTermsAt(IndexLikelihood(sample, density), b);
      double total = 0, mean = 0;
      for (size_t k = 0; k < grid.size(); ++k) {
        // Each grid point stands for a strip of width kStep, so the sums over k approximate the
        // integrals of f and of y f.
        const double f = std::exp(log_f[k]) * kStep;
        total += f, mean += f * grid[k];
      }
      EXPECT_NEAR(total, 1, 1e-6);
      // The regressors are the same in each row, so the first prediction stands for them all.
      EXPECT_NEAR(MeanOf(density).ForEachObservation(b)[0], mean, 1e-6);
    }
  }
}

}  // namespace
}  // namespace rorode

namespace rorode {
namespace {

// The rows of the latent class IHS tobit take the density of TOBIT;Model=IHS, with exp(ln s) for
// its sigma: the same ln f and slopes, also for a residual far out (here 12) and for a theta so
// small that the outcome is hardly transformed.
TEST(TransformedTobitRows, GiveTheDensityOfTheTransformedTobit) {
  struct Case {
    double y, mean, log_scale, theta;
  };
  // The third case has theta y = sinh(6), so the transformed outcome is asinh(theta y) / theta = 6
  // / 0.5 = 12; with mean 0 and scale 1 that is the residual.
  const Case cases[] = {{0, 0.3, 0.2, 0.5},
                        {1.7, 0.3, -0.2, 0.5},
                        {2 * std::sinh(6.0), 0, 0, 0.5},
                        {1.2, 0.4, 0.1, 1e-7},
                        {0.8, -0.6, 0.3, -0.9}};
  const SeriesList one{Series("ONE", Vector{1.0})};
  const Block row{0, 1};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.y);
    const Series y("Y", Vector{c.y});
    const TransformedTobitRows rows(y, one, one);
    // With a single regressor equal to 1, each index is the parameter itself. The batch also
    // receives the slopes, so first() is read after LogLikelihood has run.
    IndexBatch of_rows(rows.indexes(), Vector{c.mean, c.log_scale, c.theta}, row);
    const double log_f = rows.LogLikelihood(of_rows, 0, nullptr);

    const DoubleHurdleDensity plain(y, {.x = one, .transformed = true});
    const double sigma = std::exp(c.log_scale);
    IndexBatch of_plain(plain.indexes(), Vector{c.mean, sigma, c.theta}, row);
    EXPECT_NEAR(log_f, plain.TotalLogDensity(of_plain, 0, false, 0), 1e-13);
    EXPECT_NEAR(of_rows.first()(0, 0), of_plain.first()(0, 0), 1e-12);
    // The chain rule: the slope in ln s is s times the slope in s. At ln s = 0.2 the factor is
    // 1.2214.
    EXPECT_NEAR(of_rows.first()(1, 0), sigma * of_plain.first()(1, 0), 1e-12);
    EXPECT_NEAR(of_rows.first()(2, 0), of_plain.first()(5, 0), 1e-12);
  }
  // Far out, ln f is that of the residual itself.
  const Series far("Y", Vector{2 * std::sinh(6.0)});
  const TransformedTobitRows rows(far, one, one);
  IndexBatch batch(rows.indexes(), Vector{0, 0, 0.5}, row);
  // The terms are -12^2 / 2 = -72, the normal constant, and the log Jacobian -ln sqrt(1 + (theta
  // y)^2) = -ln cosh(6). The slope in the mean is the residual over the variance, 12 / 1.
  EXPECT_NEAR(rows.LogLikelihood(batch, 0, nullptr),
              -72 - 0.5 * std::log(2 * std::numbers::pi) - std::log(std::cosh(6.0)), 1e-12);
  EXPECT_NEAR(batch.first()(0, 0), 12, 1e-12);
}

}  // namespace
}  // namespace rorode
