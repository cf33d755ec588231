/*
 * Checks the stochastic frontier likelihoods, for cross sections, panels and pairs of periods. A
 * table of cases, each a parameter vector with a recipe for its likelihood, feeds the shared
 * derivative suite. The tests after it check what derivatives alone cannot: values in far tails
 * and limiting cases, likelihoods against numerical integrals, and means and variances against the
 * density's own moments. Throughout, sign S sets the orientation in y = x'b + v - S u with u at or
 * above 0: 1 puts y below the frontier, -1 above it.
 */
#include <gmock/gmock.h>

#include <cmath>
#include <numbers>

#include "criteria/index_likelihood.h"
#include "criteria/index_prediction.h"
#include "criteria/likelihood_sums.h"
#include "derivative_check.h"
#include "likelihoods/frontier/frontier_densities.h"
#include "likelihoods/frontier/pairwise_frontier_likelihood.h"
#include "likelihoods/frontier/panel_frontier_likelihoods.h"
#include "numerics/random/generator.h"

namespace rorode {
namespace {

FrontierData Data(const TestData& data, double sign) {
  return {data.sample.y(), data.sample.x, sign};
}

// The panel forms see the groups of the test data.
EstimationSample Panel(const TestData& data) { return data.sample; }

SeriesList One(const TestData& data) { return {data.sample.x[0]}; }

// The draws are made once and handed to the density, so all evaluations of one likelihood use the
// same 40 numbers for a row. New draws at each evaluation would add noise to the differences that
// check the derivatives.
Matrix Uniforms(size_t observations) {
  RandomGenerator random;
  Matrix uniforms(observations, 40);
  for (double& u : uniforms.elements()) u = random.DrawUniform();
  return uniforms;
}

// Wraps a recipe for a density of one row; Of joins it to the sample. The closure copies make,
// since the suite calls it later. Likelihoods that are not a density of single rows are written
// out in the table instead.
template <class Make>
LikelihoodCase Case(const char* name, Vector parameters, Make make, double tolerance = 1e-6) {
  return {name, parameters, [=](const TestData& data) { return Of(data.sample, make(data)); },
          tolerance};
}

// 1 where the first variance variable is positive: the probit's outcome of a treatment.
Series Treated(const TestData& data) {
  const Series& z = data.sample.z[0];
  Vector d(z.size());
  for (size_t i = 0; i < d.size(); ++i) d[i] = z[i] > 0 ? 1.0 : 0.0;
  return Series("D", SharedColumn(std::move(d)));
}

// The length of each parameter vector must match what its recipe's lists imply. HalfNormal has
// three coefficients of x and two more parameters, 5 in all; TruncatedMean adds two for z and has
// 7. Adding a variable to a recipe means adding a number at its place in the vector.
const LikelihoodCase kCases[] = {
    Case("SelectionClosedForm", {0.3, 0.5, -0.2, 0.2, -0.5, 0.4, 0.3, -0.6},
         [](const TestData& d) {
           return ExactSelectionFrontierDensity(Data(d, 1), d.sample.z, Series());
         }),
    Case("SelectionClosedFormTreatmentCost", {0.3, 0.5, -0.2, 0.2, -0.5, -0.4, 0.3, -0.6},
         [](const TestData& d) {
           // The treatment column adds no parameter: the case without one also has 8.
           return ExactSelectionFrontierDensity(Data(d, -1), d.sample.z, Treated(d));
         }),
    Case("HalfNormal", {0.3, 0.5, -0.2, 1.4, 1.2},
         [](const TestData& d) { return HalfNormalFrontierDensity(Data(d, 1)); }),
    Case("HalfNormalCost", {0.3, 0.5, -0.2, 0.7, 1.5},
         [](const TestData& d) { return HalfNormalFrontierDensity(Data(d, -1)); }),
    Case("TruncatedMean", {0.3, 0.5, -0.2, 0.4, -0.3, 1.2, 0.9},
         [](const TestData& d) { return TruncatedFrontierDensity(Data(d, 1), d.sample.z); }),
    Case("Exponential", {0.3, 0.5, -0.2, 1.5, 0.8, 0.2, -0.3},
         [](const TestData& d) {
           return ExponentialFrontierDensity(Data(d, -1), {d.sample.z[0]}, {d.sample.z[1]});
         }),
    Case(
        "Gamma", {0.3, 0.5, -0.2, 1.5, 1.7, 0.8, 0.2, -0.3},
        [](const TestData& d) {
          // Gamma has one parameter more than Exponential with the same lists, and takes the
          // uniforms, one row of them for each observation. The case is allowed 1e-4 instead of
          // the default 1e-6.
          return GammaFrontierDensity(Data(d, 1), {d.sample.z[0]}, {d.sample.z[1]},
                                      Uniforms(d.sample.size()));
        },
        1e-4),
    Case("Heteroscedastic", {0.3, 0.5, -0.2, -0.5, 0.3, -0.1, 0.4},
         [](const TestData& d) {
           // Both lists start with the constant, which gives each its own level. The form takes no
           // separate scale parameters: 3 + 2 + 2 = 7.
           return HeteroscedasticFrontierDensity(Data(d, 1), {One(d)[0], d.sample.z[0]},
                                                 {One(d)[0], d.sample.z[1]});
         }),
    Case("HeteroscedasticTruncated", {0.3, 0.5, -0.2, 0.3, -0.2, -0.4, -0.6, 0.2, 0.1},
         [](const TestData& d) {
           return HeteroscedasticTruncatedDensity(Data(d, -1), d.sample.z, {d.sample.z[0]},
                                                  {d.sample.z[1]});
         }),
    Case("Scaling", {0.3, 0.5, -0.2, 0.4, 0.2, -0.3, -0.1, -0.8},
         [](const TestData& d) {
           // After the coefficients of x come the mean of u*, the coefficient of the first list,
           // ln su, the coefficient of the second list and ln sv.
           return ScalingFrontierDensity(Data(d, 1), {d.sample.z[0]}, {d.sample.z[1]}, false);
         }),
    // At the search's start: the mean of u* near 0 and no scaling.
    Case("ScalingAtItsStart", {0.3, 0.5, -0.2, 0.0001, 0, -0.3, 0, -0.8},
         [](const TestData& d) {
           return ScalingFrontierDensity(Data(d, 1), {d.sample.z[0]}, {d.sample.z[1]}, false);
         }),
    Case("ScalingMeanBelowZeroCost", {0.3, 0.5, -0.2, -0.4, 0.2, -0.3, -0.1, -0.8},
         [](const TestData& d) {
           return ScalingFrontierDensity(Data(d, -1), {d.sample.z[0]}, {d.sample.z[1]}, false);
         }),
    Case("TiedScaling", {0.3, 0.5, -0.2, 0.4, 0.2, -0.3, -0.8},
         [](const TestData& d) {
           return ScalingFrontierDensity(Data(d, 1), {d.sample.z[0]}, {}, true);
         }),
    Case("BatteseCoelliMean", {0.3, 0.5, -0.2, 0.2, 0.3, 0.6, 1.4},
         [](const TestData& d) { return BatteseCoelliMeanDensity(Data(d, 1), d.sample.z); }),
    Case("Rayleigh", {0.3, 0.5, -0.2, -0.3, 0.1, 0.2, -0.2},
         [](const TestData& d) {
           return RayleighFrontierDensity(Data(d, -1), {d.sample.z[0]}, {d.sample.z[1]});
         }),
    {"PanelHalfNormal",
     {0.3, 0.5, -0.2, 2.0, 1.1, 0.2, -0.1},
     [](const TestData& d) -> std::shared_ptr<const Likelihood> {
       // The flag is false and the list for the mean is empty, so the parameters are 3 for x, 2
       // for the variances and one for each of the two variables.
       return std::make_shared<TimeInvariantFrontierLikelihood>(
           Panel(d), Data(d, 1), false, SeriesList{}, SeriesList{d.sample.z[0]},
           SeriesList{d.sample.z[1]});
     }},
    {"PanelTruncated",
     {0.3, 0.5, -0.2, 0.4, -0.3, 2.0, 1.1},
     [](const TestData& d) -> std::shared_ptr<const Likelihood> {
       // With the flag true, z enters the mean of the inefficiency and brings two parameters; the
       // other two lists are empty, so there are again 7.
       return std::make_shared<TimeInvariantFrontierLikelihood>(
           Panel(d), Data(d, -1), true, d.sample.z, SeriesList{}, SeriesList{});
     }},
    {"PanelExponential",
     {0.3, 0.5, -0.2, 1.5, 0.9, 0.2},
     [](const TestData& d) -> std::shared_ptr<const Likelihood> {
       return std::make_shared<ExponentialPanelFrontierLikelihood>(Panel(d), Data(d, 1),
                                                                   SeriesList{d.sample.z[0]});
     }},
    {"PanelRayleigh",
     {0.3, 0.5, -0.2, -0.4, -0.1, 0.2, -0.2},
     [](const TestData& d) -> std::shared_ptr<const Likelihood> {
       return std::make_shared<RayleighPanelFrontierLikelihood>(
           Panel(d), Data(d, 1), SeriesList{d.sample.z[0]}, SeriesList{d.sample.z[1]});
     }},
    {"PanelRayleighCost",
     {0.3, 0.5, -0.2, -0.4, -0.1},
     [](const TestData& d) -> std::shared_ptr<const Likelihood> {
       return std::make_shared<RayleighPanelFrontierLikelihood>(Panel(d), Data(d, -1), SeriesList{},
                                                                SeriesList{});
     }},
    {"PanelTimeVarying",
     {0.3, 0.5, -0.2, 0.3, 0.6, 1.4, 0.05},
     [](const TestData& d) -> std::shared_ptr<const Likelihood> {
       // The values after x's are the mean's coefficient 0.3, gamma 0.6, sigma^2 1.4 and eta 0.05.
       // An empty decay list still leaves one parameter, eta.
       return std::make_shared<TimeVaryingFrontierLikelihood>(
           Panel(d), Data(d, 1), SeriesList{d.sample.z[0]}, SeriesList{});
     }},
    {"PanelDecayVariables",
     {0.3, 0.5, -0.2, 0.6, 1.4, 0.1, -0.2},
     [](const TestData& d) -> std::shared_ptr<const Likelihood> {
       // Two decay variables take the place of the single eta, so 3 + 2 + 2 = 7 without a variable
       // in the mean.
       return std::make_shared<TimeVaryingFrontierLikelihood>(Panel(d), Data(d, -1), SeriesList{},
                                                              d.sample.z);
     }},
    {"PanelDecayWithCommonAlpha",
     {0.3, 0.5, -0.2, 0.6, 1.4, 0.1, 0.7},
     [](const TestData& d) -> std::shared_ptr<const Likelihood> {
       return std::make_shared<TimeVaryingFrontierLikelihood>(Panel(d), Data(d, 1), SeriesList{},
                                                              d.sample.z, true);
     }},
    {"PairwiseDifferences",
     {0.5, -0.2, 0.8, 0.9, 0.2, -0.1},
     [](const TestData& d) -> std::shared_ptr<const Likelihood> {
       // The constant x[0] is left out: it cancels in a difference within a firm, so its
       // coefficient would not be identified. The vector starts with the two slopes, followed by
       // sv and su.
       return std::make_shared<PairwiseFrontierLikelihood>(
           Panel(d), SeriesList{d.sample.x[1], d.sample.x[2]}, 1.0, SeriesList{d.sample.z[0]},
           SeriesList{d.sample.z[1]});
     }},
};

INSTANTIATE_TEST_SUITE_P(Frontier, LikelihoodDerivatives, testing::ValuesIn(kCases), CaseName);

// Where the tails of Phi meet, the Rayleigh integral keeps its digits: its derivative in e agrees
// with differences far from the centre too, beyond the point where phi underflows.
TEST(RayleighFrontier, KeepsItsDigitsFarInTheTails) {
  // Completing the square in u puts the normal functions at -e su / (sv s), where s^2 = sv^2 +
  // su^2. At e = -13 that is about 39.8, and exp(-39.8^2 / 2) is already below the smallest
  // double; at e = -8 it is about 24.5 and still representable.
  for (const double e : {-40.0, -13.0, -8.0, -2.0, 0.0, 3.0, 12.0}) {
    const RayleighLogDensity f = RayleighFrontierLogDensity(e, 0.3, 0.7);
    const double h = 1e-6;
    const double slope = (RayleighFrontierLogDensity(e + h, 0.3, 0.7).value -
                          RayleighFrontierLogDensity(e - h, 0.3, 0.7).value) /
                         (2 * h);
    EXPECT_TRUE(std::isfinite(f.value)) << e;
    // The tolerance grows with the slope. Near e = -40 the log density falls off like -e^2 / (2
    // s^2), so the slope is about 40 / 0.58 = 69 and the allowance about 7e-4.
    EXPECT_NEAR(f.by_residual, slope, 1e-5 * (1 + std::abs(slope))) << e;
  }
  // With sv = 0 the function must throw, not return an infinity or NaN that a search would carry
  // on with.
  EXPECT_THROW(RayleighFrontierLogDensity(0, 0, 1), NotComputable);
}

// Where sv is small beside su, the density is nearly that of the Rayleigh u = -e itself, and
// none of a residual's squares over sv^2 are left to swamp it.
TEST(RayleighFrontier, NoiseOfNoSizeLeavesTheRayleighDensity) {
  const double su = 0.7;
  for (const double sv : {1e-4, 1e-8, 1e-12}) {
    for (const double u : {0.05, 0.5, 2.0}) {
      // With u = 2 and sv = 1e-12, u^2 / (2 sv^2) is 2e24, where neighbouring doubles lie over 1e8
      // apart. Two such terms subtracted in floating point could not leave a result good to 1e-6.
      const double rayleigh = std::log(u / (su * su)) - u * u / (2 * su * su);
      EXPECT_NEAR(RayleighFrontierLogDensity(-u, sv, su).value, rayleigh, 1e-6) << sv << " " << u;
    }
    // A residual above the frontier is as unlikely as the noise makes it.
    EXPECT_LT(RayleighFrontierLogDensity(0.1, sv, su).value, -1e3) << sv;
  }
}

// A firm's Rayleigh likelihood is the integral over its U of the density of U times that of its
// T noises; with firms of one period it is the cross-section likelihood.
TEST(RayleighFrontier, PanelLikelihoodIsTheIntegralOverTheFirmsInefficiency) {
  const Vector y{0.4, -0.3, 1.1, 0.2, 0.9};
  const auto constant = [&](const char* name, double value) {
    return Series(name, Vector(y.size(), value));
  };
  EstimationSample sample{.lhs = {Series("Y", y)}, .x = {constant("ONE", 1)}};
  sample.rows.resize(y.size(), 0);
  // Firms of different length, so that a likelihood that took one T for all firms would fail.
  const size_t sizes[] = {3, 2};
  sample.groups = GroupLayout::OfSizes(sizes);
  const double sv = 0.4;
  const double su = 0.7;
  // The scales enter as logarithms, sv before su; with no variance variables these two and the
  // constant are all the parameters.
  const Vector b{0.6, std::log(sv), std::log(su)};
  for (const double sign : {1.0, -1.0}) {
    SCOPED_TRACE(sign);
    const RayleighPanelFrontierLikelihood panel(sample, {sample.y(), sample.x, sign}, {}, {});
    const Vector log_l = LogLikelihoodTermsAt(panel, b);
    ASSERT_EQ(log_l.size(), 2u);
    for (size_t g = 0; g < 2; ++g) {
      const Block rows = sample.groups[g];
      constexpr double kStep = 1e-4;
      double integral = 0;
      // A midpoint rule on cells of width 1e-4. It stops at 12 su, where the Rayleigh factor has
      // fallen to about exp(-72), far below the tolerance.
      for (double u = kStep / 2; u < 12 * su; u += kStep) {
        double f = u / (su * su) * std::exp(-u * u / (2 * su * su));
        // One u serves all rows of the firm, so the noise densities are multiplied before the sum
        // over u. Integrating row by row would give the likelihood of independent rows.
        for (size_t i = rows.begin; i < rows.end; ++i) {
          const double v = y[i] - b[0] + sign * u;
          f *= std::exp(-v * v / (2 * sv * sv)) / (sv * std::sqrt(2 * std::numbers::pi));
        }
        integral += f * kStep;
      }
      EXPECT_NEAR(log_l[g], std::log(integral), 1e-7) << g;
    }
  }

  TestData data = MakeTestData();
  // Groups of one row turn each observation into its own firm, so the panel's terms line up one to
  // one with the cross section's.
  data.sample.groups = GroupLayout::Balanced(data.sample.size(), 1);
  const Vector at{0.3, 0.5, -0.2, -0.3, 0.1, 0.2, -0.2};
  const SeriesList v{data.sample.z[0]};
  const SeriesList u{data.sample.z[1]};
  const RayleighPanelFrontierLikelihood ones(data.sample, Data(data, -1), v, u);
  const IndexLikelihood cross_section(data.sample, RayleighFrontierDensity(Data(data, -1), v, u));
  EXPECT_THAT(
      LogLikelihoodTermsAt(ones, at),
      testing::Pointwise(testing::DoubleNear(1e-12), LogLikelihoodTermsAt(cross_section, at)));
}

// Where the scaled mean of u lies far below 0, u is near 0 and the scaling frontier's density is
// that of v alone, whose log keeps its digits: the large terms of the two Phi cancel in closed
// form.
TEST(ScalingFrontier, FarBelowZeroMeanLeavesTheDensityOfTheNoise) {
  const TestData data = MakeTestData();
  const Series& z = data.sample.z[0];
  const double sv = 0.4;
  for (const double sign : {1.0, -1.0}) {
    SCOPED_TRACE(sign);
    // The mean of u* is -1 and the coefficient of z is 100, so the scaled mean drops steeply as z
    // grows, while su stays at 0.7 because the second list is empty.
    const Vector b{0.3, 0.5, -0.2, -1, 100, std::log(0.7), std::log(sv)};
    const IndexLikelihood scaling(data.sample,
                                  ScalingFrontierDensity(Data(data, sign), {z}, {}, false));
    const Vector log_l = LogLikelihoodTermsAt(scaling, b);
    const Vector xb = IndexesOf(data.sample.x, VectorView(b).first(3));
    for (size_t i = 0; i < log_l.size(); ++i) {
      // For smaller z the scaled mean need not be far below 0, and the limit does not apply. From
      // 0.5 on, the index that scales it is at least 50.
      if (z[i] < 0.5) continue;
      const double e = data.sample.y()[i] - xb[i];
      const double noise = -std::log(sv * std::sqrt(2 * std::numbers::pi)) - e * e / (2 * sv * sv);
      EXPECT_NEAR(log_l[i], noise, 1e-9) << i;
    }
  }
}

// Each frontier's mean x'b - S E[u] is the mean of y under its density, at one observation's
// regressors: the density is integrated over a fine grid of y.
TEST(FrontierDensities, MeanIsTheMeanOfTheirDensity) {
  constexpr double kStep = 0.002;
  constexpr double kReach = 16;
  Vector grid;
  // The grid serves as the sample: each point is the y of one observation and all regressors are
  // constant, so a single call for the terms returns the whole density curve.
  for (double y = -kReach; y <= kReach; y += kStep) grid.push_back(y);
  const auto constant = [&](const char* name, double value) {
    return Series(name, Vector(grid.size(), value));
  };
  EstimationSample sample{.lhs = {Series("Y", grid)},
                          .x = {constant("ONE", 1), constant("X1", 0.7), constant("X2", -0.4)}};
  sample.rows.resize(grid.size(), 0);
  const SeriesList z{constant("Z1", 0.5), constant("Z2", -1.2)};
  const auto data = [&](double sign) { return FrontierData{sample.y(), sample.x, sign}; };
  // The density is held by shared pointer because both the likelihood and MeanOf use it.
  struct Form {
    const char* name;
    std::shared_ptr<const Density> density;
    Vector b;
  };
  // The parameter vectors are those of the cases of the same names above, with the same layout.
  const Form forms[] = {
      {"HalfNormal",
       std::make_shared<HalfNormalFrontierDensity>(data(1)),
       {0.3, 0.5, -0.2, 1.4, 1.2}},
      {"HalfNormalCost",
       std::make_shared<HalfNormalFrontierDensity>(data(-1)),
       {0.3, 0.5, -0.2, 0.7, 1.5}},
      {"TruncatedMean",
       std::make_shared<TruncatedFrontierDensity>(data(1), z),
       {0.3, 0.5, -0.2, 0.4, -0.3, 1.2, 0.9}},
      {"Exponential",
       std::make_shared<ExponentialFrontierDensity>(data(-1), SeriesList{z[0]}, SeriesList{z[1]}),
       {0.3, 0.5, -0.2, 1.5, 0.8, 0.2, -0.3}},
      {"Heteroscedastic",
       std::make_shared<HeteroscedasticFrontierDensity>(data(1), SeriesList{sample.x[0], z[0]},
                                                        SeriesList{sample.x[0], z[1]}),
       {0.3, 0.5, -0.2, -0.5, 0.3, -0.1, 0.4}},
      {"HeteroscedasticTruncated",
       std::make_shared<HeteroscedasticTruncatedDensity>(data(-1), z, SeriesList{z[0]},
                                                         SeriesList{z[1]}),
       {0.3, 0.5, -0.2, 0.3, -0.2, -0.4, -0.6, 0.2, 0.1}},
      {"Scaling",
       std::make_shared<ScalingFrontierDensity>(data(1), SeriesList{z[0]}, SeriesList{z[1]}, false),
       {0.3, 0.5, -0.2, 0.4, 0.2, -0.3, -0.1, -0.8}},
      {"TiedScaling",
       std::make_shared<ScalingFrontierDensity>(data(1), SeriesList{z[0]}, SeriesList{}, true),
       {0.3, 0.5, -0.2, 0.4, 0.2, -0.3, -0.8}},
      {"BatteseCoelliMean",
       std::make_shared<BatteseCoelliMeanDensity>(data(1), z),
       {0.3, 0.5, -0.2, 0.2, 0.3, 0.6, 1.4}},
      {"Rayleigh",
       std::make_shared<RayleighFrontierDensity>(data(-1), SeriesList{z[0]}, SeriesList{z[1]}),
       {0.3, 0.5, -0.2, -0.3, 0.1, 0.2, -0.2}},
  };
  for (const Form& form : forms) {
    SCOPED_TRACE(form.name);
    const IndexLikelihood likelihood(sample, form.density);
    const Vector log_f = LogLikelihoodTermsAt(likelihood, form.b);
    double total = 0, mean = 0;
    for (size_t k = 0; k < grid.size(); ++k) {
      // Each point stands for a cell of width 0.002. The total is checked beside the mean, since a
      // density that did not integrate to 1 would make the sum for the mean no mean at all.
      const double f = std::exp(log_f[k]) * kStep;
      total += f, mean += f * grid[k];
    }
    EXPECT_NEAR(total, 1, 1e-6);
    // All rows share x'b = 0.3 + 0.5 * 0.7 + 0.2 * 0.4 = 0.73 and the same z, so the prediction
    // for row 0 stands for every row.
    EXPECT_NEAR(MeanOf(form.density).ForEachObservation(form.b)[0], mean, 1e-6);
  }
}

// The inefficiency of a row of the time-varying form reads all its firm's rows: its derivatives
// in every parameter agree with differences, of E[u|e] and of the efficiency, with a mean of U(i)
// and the decay of one eta (ln eta = eta (T - t)) or of two variables, of either orientation.
TEST(TimeVaryingFrontier, InefficiencyOfARowHasTheDerivativesOfItsValues) {
  const TestData data = MakeTestData();
  const GroupLayout& groups = data.sample.groups;
  // U(i) is one draw for a firm, so its mean's variables are reduced to one value for each firm,
  // that of its last row.
  const SeriesList mean = AtLastOfGroup(groups, SeriesList{data.sample.z[0]});
  struct Form {
    const char* name;
    double sign;
    SeriesList decay;
    Vector b;  // b, d, gamma, sigma^2, the coefficients of ln eta
  };
  const Form forms[] = {
      {"eta", 1, {PeriodsToLast(groups)}, {0.3, 0.5, -0.2, 0.3, 0.6, 1.4, 0.05}},
      {"variables", -1, data.sample.z, {0.3, 0.5, -0.2, 0.3, 0.6, 1.4, 0.1, -0.2}},
  };
  for (const Form& form : forms) {
    for (const bool efficiency : {false, true}) {
      SCOPED_TRACE(std::string(form.name) + (efficiency ? " efficiency" : " E[u|e]"));
      const IndexPrediction prediction = TimeVaryingFrontierInefficiency(
          {data.sample.y(), data.sample.x, form.sign}, mean, form.decay, groups, efficiency);
      const size_t count = form.b.size();
      // Each parameter is an index of its own. A row's value depends on the other rows of its
      // firm, so the row's x'b would not carry enough; as a result, the batch's derivative p is
      // directly the one in parameter p.
      ASSERT_EQ(prediction.indexes.size(), count);
      // Evaluates a batch of the single row i without derivatives, for use in the differences.
      const auto value = [&](VectorView b, size_t i) {
        double v = 0;
        IndexBatch(prediction.indexes, b, {i, i + 1}).Evaluate(prediction.formula, {&v, 1}, false);
        return v;
      };
      const Vector values = prediction.ForEachObservation(form.b);
      ASSERT_EQ(values.size(), data.sample.size());
      for (const size_t i : {size_t{0}, size_t{7}, size_t{123}, data.sample.size() - 1}) {
        IndexBatch batch(prediction.indexes, form.b, {i, i + 1});
        double v = 0;
        batch.Evaluate(prediction.formula, {&v, 1}, true);
        // Asking for derivatives must not change the value that the prediction gives for the row.
        EXPECT_DOUBLE_EQ(v, values[i]);
        constexpr double h = 1e-5;
        for (size_t p = 0; p < count; ++p) {
          Vector up = form.b, down = form.b;
          up[p] += h, down[p] -= h;
          const double slope = (value(up, i) - value(down, i)) / (2 * h);
          EXPECT_NEAR(batch.first().row(p)[0], slope, 1e-6 * (1 + std::abs(slope)))
              << i << " " << p;
          // The second derivatives are symmetric, so r stops at p.
          for (size_t r = 0; r <= p; ++r) {
            // Four corners give the mixed difference. For r = p, upr and downr lie 2h from b and
            // the two others return to b, which leaves the ordinary second difference with step
            // 2h, and 4 h^2 is still the right divisor.
            Vector upr = up, downr = down, updown = up, downup = down;
            upr[r] += h, downr[r] -= h, updown[r] -= h, downup[r] += h;
            const double curvature =
                (value(upr, i) - value(updown, i) - value(downup, i) + value(downr, i)) /
                (4 * h * h);
            // Dividing by 4 h^2 = 4e-10 magnifies rounding in the values, hence a wider tolerance
            // than for the slopes.
            EXPECT_NEAR(batch.second(p, r)[0], curvature, 1e-4 * (1 + std::abs(curvature)))
                << i << " " << p << " " << r;
          }
        }
      }
    }
  }
}

// The density of a difference e = dv - (u(t) - u(s)) is a density: it integrates to 1, its mean is
// 0 and its variance 2 sv^2 + 2 (1 - 2/pi) su^2.
TEST(PairwiseFrontier, DensityOfADifferenceIsADensity) {
  constexpr double kStep = 0.005;
  constexpr double kReach = 9;
  Vector y;
  // Each firm has two periods, with y = 0 and then y = e, so firm g's difference is the grid point
  // y[2g + 1].
  for (double e = -kReach; e <= kReach; e += kStep) y.insert(y.end(), {0.0, e});
  EstimationSample sample{.lhs = {Series("Y", y)}};
  sample.rows.resize(y.size(), 0);
  sample.groups = GroupLayout::Balanced(y.size(), 2);
  const double sv = 0.4;
  const double su = 0.9;
  // No regressors and no variance variables, which leaves sv and su as the only parameters, here
  // as levels and not logarithms.
  const PairwiseFrontierLikelihood likelihood(sample, {}, -1, {}, {});
  const Vector log_f = LogLikelihoodTermsAt(likelihood, Vector{sv, su});
  double total = 0, mean = 0, variance = 0;
  for (size_t g = 0; g < log_f.size(); ++g) {
    const double e = y[2 * g + 1];
    const double f = std::exp(log_f[g]) * kStep;
    total += f, mean += f * e, variance += f * e * e;
  }
  EXPECT_NEAR(total, 1, 1e-6);
  EXPECT_NEAR(mean, 0, 1e-6);
  // Each half-normal u has variance (1 - 2/pi) su^2. The sum is 0.32 + 0.589 = 0.909, so the
  // grid's end at 9 lies more than nine standard deviations out.
  EXPECT_NEAR(variance, 2 * sv * sv + 2 * (1 - 2 / std::numbers::pi) * su * su, 1e-5);
}

}  // namespace
}  // namespace rorode
