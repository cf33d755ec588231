// Mixtures: the draws, and the derivatives of every density under every mixing.
#include <gmock/gmock.h>

#include <cmath>
#include <numbers>

#include "criteria/latent_class_likelihood.h"
#include "criteria/likelihood_sums.h"
#include "criteria/mixed_likelihood.h"
#include "criteria/mixture_prediction.h"
#include "derivative_check.h"
#include "likelihoods/binary/binary_densities.h"
#include "likelihoods/counts/loglinear_count_densities.h"
#include "likelihoods/counts/size_distribution_density.h"
#include "likelihoods/limited/limited_densities.h"
#include "likelihoods/logit/logit_densities.h"
#include "likelihoods/ordered/ordered_densities.h"
#include "likelihoods/survival/parametric_survival_density.h"
#include "numerics/linear_algebra.h"
#include "numerics/random/halton.h"
#include "numerics/random/observation_draws.h"

// OpenMP's own switches, which need no header or compiler option.
extern "C" void omp_set_num_threads(int count);
// Declared by hand to match the runtime's own signatures; the thread test below reads the count,
// changes it and puts it back.
extern "C" int omp_get_max_threads();

namespace rorode {
namespace {

using testing::DoubleNear;
using testing::Pointwise;

// ---- Draws

double Mean(VectorView x) { return Sum(x) / static_cast<double>(x.size()); }
// Divides by the number of values, not by one less, so it is the variance of the draws taken as a
// whole distribution.
double Variance(VectorView x) {
  const double mean = Mean(x);
  double sum = 0;
  for (const double value : x) sum += (value - mean) * (value - mean);
  return sum / static_cast<double>(x.size());
}

// The expected points are written out by reversing digits: 11 is 1011 in base 2, so its mirror is
// 0.1101, or 0.8125. The first term uses base 2 and the second base 3.
TEST(Draws, HaltonPointsOfAUnitFollowThoseOfTheUnitBefore) {
  const DrawPlan plan{.method = DrawMethod::Halton,
                      .draws = 3,
                      .terms = {{TermLaw::UnitUniform}, {TermLaw::UnitUniform}}};
  const Draws draws = Draws::Make(plan, 2);
  // The first ten points of each sequence are left out; unit 2 begins at point Q + 11.
  EXPECT_THAT(
      ToVector(draws.terms(0, 0)),
      Pointwise(DoubleNear(0), {MirrorDigits(11, 2), MirrorDigits(12, 2), MirrorDigits(13, 2)}));
  // Unit 0 takes points 11 to 13, so unit 1 begins at 14. In base 3 that is 112, whose mirror
  // 0.211 is 22/27.
  EXPECT_EQ(draws.terms(1, 1)[0], MirrorDigits(14, 3));
  // A model whose unit takes Q R points of each sequence.
  DrawPlan wide = plan;
  // The stride is the distance between the starts of two units. With 6 in place of 3, unit 1
  // begins at 11 + 6 = 17 and points 14 to 16 are passed over.
  wide.stride = 6;
  EXPECT_EQ(Draws::Make(wide, 2).terms(1, 0)[0], MirrorDigits(17, 2));
  DrawPlan common = plan;
  // With common draws unit 1 gets what unit 0 gets.
  common.common = true;
  EXPECT_EQ(ToVector(Draws::Make(common, 2).terms(1, 1)), ToVector(draws.terms(0, 1)));
  // The three draws weigh the same, 1/3 each, and the weights are kept as logarithms.
  EXPECT_DOUBLE_EQ(draws.log_weights()[2], -std::log(3.0));
}

TEST(Draws, PseudoRandomDrawsOfAUnitDependOnlyOnItsNumber) {
  const DrawPlan plan{.method = DrawMethod::PseudoRandom,
                      .draws = 4,
                      .terms = {{TermLaw::UnitUniform}, {TermLaw::Normal}},
                      .seed = 7};
  const Draws few = Draws::Make(plan, 3);
  const Draws many = Draws::Make(plan, 50);
  RandomGenerator random;
  Vector uniforms(8);
  // The uniforms of unit 2 under seed 7 are made here directly. They lie draw by draw with the two
  // terms side by side, so draw r has its first term at 2r and its second at 2r + 1; hence 8
  // numbers for 4 draws.
  DrawUniformsOfObservation(random, 7, 2, uniforms);
  for (size_t r = 0; r < 4; ++r) {
    EXPECT_EQ(few.terms(2, 0)[r], uniforms[2 * r]);
    // Making 50 units instead of 3 leaves those of unit 2 alone. A scheme that ran one stream
    // through all units would pass this too, but not the comparison with the uniforms above.
    EXPECT_EQ(few.terms(2, 1)[r], many.terms(2, 1)[r]);
  }
  // Guards against one stream being repeated for each unit.
  EXPECT_NE(few.terms(1, 0)[0], few.terms(2, 0)[0]);
}

TEST(Draws, ShuffledDrawsHoldOneValueInEachInterval) {
  constexpr size_t kDraws = 40;
  const DrawPlan plan{.method = DrawMethod::Shuffled,
                      .draws = kDraws,
                      .terms = {{TermLaw::UnitUniform}, {TermLaw::UnitUniform}}};
  const Draws draws = Draws::Make(plan, 2);
  for (size_t d = 0; d < 2; ++d) {
    Vector cells(kDraws);
    // Multiplying by 40 and cutting off gives the interval: 0.26 falls in cell 10. A draw of
    // exactly 1 would index past the end, so this relies on draws below 1.
    for (const double u : draws.terms(1, d)) cells[static_cast<size_t>(u * kDraws)] += 1;
    EXPECT_THAT(cells, testing::Each(1.0));
  }
  // Both terms fill the same 40 intervals, but in different orders; equal orders would make the
  // two dimensions move together.
  EXPECT_NE(ToVector(draws.terms(1, 0)), ToVector(draws.terms(1, 1)));
}

// One law with the exact mean and variance that its draws should approach.
struct LawMoments {
  const char* name;
  TermLaw law;
  double mean;
  double variance;
};

// GoogleTest finds this by its name and uses it to show the parameter; without it a failure would
// print the bytes of the struct.
void PrintTo(const LawMoments& moments, std::ostream* out) { *out << moments.name; }

class DrawLaws : public testing::TestWithParam<LawMoments> {};

// Many draws of each law have the mean and variance of its distribution.
TEST_P(DrawLaws, HaveTheirMoments) {
  // The mean may be off by five standard errors, for the standard normal 5 / sqrt(20000) = 0.035,
  // and the variance by 5 per cent. Changing the number of draws moves the first bound but not the
  // second.
  constexpr size_t kDraws = 20000;
  for (const DrawMethod method : {DrawMethod::Halton, DrawMethod::PseudoRandom}) {
    const Draws draws =
        Draws::Make({.method = method, .draws = kDraws, .terms = {{GetParam().law}}}, 1);
    const VectorView terms = draws.terms(0, 0);
    const double sd = std::sqrt(GetParam().variance);
    EXPECT_NEAR(Mean(terms), GetParam().mean, 5 * sd / std::sqrt(kDraws)) << int(method);
    EXPECT_NEAR(Variance(terms), GetParam().variance, 0.05 * GetParam().variance) << int(method);
  }
}

const double kPi = std::numbers::pi;
const double kEulerGamma = std::numbers::egamma;
// The reciprocal of a Weibull shape of sqrt(2), as it enters the gamma functions of the mean and
// the variance.
const double kWeibullPower = 1 / std::numbers::sqrt2;

INSTANTIATE_TEST_SUITE_P(
    Mixtures, DrawLaws,
    testing::Values(LawMoments{"Normal", TermLaw::Normal, 0, 1},
                    LawMoments{"Uniform", TermLaw::Uniform, 0, 1.0 / 3},
                    LawMoments{"UnitUniform", TermLaw::UnitUniform, 0.5, 1.0 / 12},
                    LawMoments{"Triangular", TermLaw::Triangular, 0, 1.0 / 6},
                    LawMoments{"HalfNormal", TermLaw::HalfNormal, std::sqrt(2 / kPi), 1 - 2 / kPi},
                    LawMoments{"CentredExponentialOfNormal", TermLaw::CentredExponentialOfNormal, 0,
                               std::numbers::e*(std::numbers::e - 1)},
                    LawMoments{"LogInverseGaussian", TermLaw::LogInverseGaussian, 0, 0.7067},
                    LawMoments{"LogExponential", TermLaw::LogExponential, 0, kPi* kPi / 6},
                    LawMoments{"Logistic", TermLaw::Logistic, 0,
                               0.5513289 * 0.5513289 * kPi* kPi / 3},
                    LawMoments{"Rayleigh", TermLaw::Rayleigh, std::sqrt(kPi / 2), 2 - kPi / 2},
                    LawMoments{"Weibull", TermLaw::Weibull, 2 * std::tgamma(1 + kWeibullPower),
                               4 * (std::tgamma(1 + 2 * kWeibullPower) -
                                    std::pow(std::tgamma(1 + kWeibullPower), 2))},
                    LawMoments{"Erlang", TermLaw::Erlang, 4, 4},
                    LawMoments{"CentredErlang", TermLaw::CentredErlang, 0, 4},
                    LawMoments{"Beta", TermLaw::Beta, 0, 0.2},
                    LawMoments{"UnitBeta", TermLaw::UnitBeta, 0.5, 0.05},
                    LawMoments{"Exponential", TermLaw::Exponential, 1, 1},
                    LawMoments{"CentredExponential", TermLaw::CentredExponential, 0, 1},
                    LawMoments{"TruncatedNormal", TermLaw::TruncatedNormal, 0, 0.758842},
                    LawMoments{"Gumbel", TermLaw::Gumbel, kEulerGamma, kPi* kPi / 6}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Draws, SignAndShiftMoveTheTerm) {
  // The second number of a term is its sign and the third its shift. The sign -1 turns the half
  // normal to values of at most 0, and the shift 1 moves the triangular from the interval -1 to 1
  // onto 0 to 2.
  const Draws draws = Draws::Make(
      {.draws = 50, .terms = {{TermLaw::HalfNormal, -1}, {TermLaw::Triangular, 1, 1}}}, 1);
  EXPECT_LE(std::ranges::max(draws.terms(0, 0)), 0);
  EXPECT_GE(std::ranges::min(draws.terms(0, 1)), 0);
  EXPECT_LE(std::ranges::max(draws.terms(0, 1)), 2);
}

TEST(Draws, TheProductRuleIntegratesInSeveralDimensions) {
  // Six nodes in each of two dimensions give 36 points. The weights of a product rule are
  // products, so their logarithms add.
  const Draws rule = Draws::Quadrature(NormalExpectationRule(6), 2);
  ASSERT_EQ(rule.points(), 36u);
  double total = 0;
  double cross = 0;
  for (size_t p = 0; p < rule.points(); ++p) {
    const double weight = std::exp(rule.log_weights()[p]);
    // The rule belongs to no unit in particular: it was made without a number of units, and unit 3
    // reads the same nodes as another would.
    const double x = rule.terms(3, 0)[p];
    const double y = rule.terms(3, 1)[p];
    total += weight;
    cross += weight * (x + y) * (x + y);
  }
  EXPECT_NEAR(total, 1, 1e-12);
  // For independent standard normals the mean of (x + y)^2 is 1 + 1 = 2. A fault in pairing the
  // two dimensions would show in the cross product 2xy, whose mean is 0.
  EXPECT_NEAR(cross, 2, 1e-12);
}

// ---- Every density under every mixing

struct DensityRow {
  const char* name;
  Vector parameters;  // Those of x'b, with x = (ONE, X1, X2), come first.
  // Builds the density anew from the data it is given, so a row holds no reference to a data set.
  std::function<std::shared_ptr<const Density>(const TestData&)> make;
};

// The form is a template argument, so that each instance is a plain function that fits the table's
// make member.
template <SurvivalForm form>
std::shared_ptr<const Density> Duration(const TestData& d) {
  // The positive outcome is the duration, and the binary one tells which spells ended and which
  // were censored.
  return std::make_shared<ParametricSurvivalDensity>(form, SurvivalSpells{d.positive, d.binary},
                                                     d.sample.x, SeriesList{}, SeriesList{}, false,
                                                     LinkCdf::Normal);
}

// Each row is combined with each mixing below, and the mixings refer to regressors 1 and 2 by
// position. A new density therefore needs x with three columns and their coefficients at the front
// of its parameters.
const DensityRow kDensities[] = {
    {"Probit",
     {0.1, 0.6, -0.4},
     [](const TestData& d) {
       return std::make_shared<BinaryDensity>(d.binary, d.sample.x, LinkCdf::Normal);
     }},
    {"Logit",
     {0.1, 0.6, -0.4},
     [](const TestData& d) {
       return std::make_shared<BinaryDensity>(d.binary, d.sample.x, LinkCdf::Logistic);
     }},
    // The other links that a panel's binary model takes under its effect.
    {"ComplementaryLogLog",
     {0.1, 0.6, -0.4},
     [](const TestData& d) {
       return std::make_shared<BinaryDensity>(d.binary, d.sample.x, LinkCdf::ComplementaryLogLog);
     }},
    {"Arctangent",
     {0.1, 0.6, -0.4},
     [](const TestData& d) {
       return std::make_shared<BinaryDensity>(d.binary, d.sample.x, LinkCdf::Arctangent);
     }},
    {"Ordered",
     {0.4, 0.5, -0.3, 0.7, 1.5},
     [](const TestData& d) {
       // Four outcomes have three cut points. The constant in x takes the place of one, which
       // leaves two as parameters, 0.7 and 1.5.
       return std::make_shared<OrderedDensity>(OrderedOutcome{4, d.ordered}, d.sample.x,
                                               Thresholds{2}, LinkCdf::Normal);
     }},
    {"Tobit",
     {0.1, 0.6, -0.4, 0.8},
     [](const TestData& d) {
       // Just y is given; the form and the limits keep their default values.
       return std::make_shared<LimitedDensity>(LimitedOutcome{.y = d.censored}, d.sample.x);
     }},
    {"Poisson",
     {0.6, 0.2, -0.1},
     [](const TestData& d) {
       return std::make_shared<PoissonDensity>(d.count, d.sample.x, Series());
     }},
    // A class of the latent class Poisson model, with its own slope of X2 and a split of extra
    // zeros in ONE and Z1.
    {"ClassPoisson",
     {0.6, 0.2, -0.1, 0.15, 0.3, -0.4},
     [](const TestData& d) {
       // After the three coefficients of x, 0.15 belongs to the class's own slope of X2, and 0.3
       // and -0.4 to ONE and Z1 in the split.
       return std::make_shared<ClassPoissonDensity>(d.count, d.sample.x, SeriesList{d.sample.x[2]},
                                                    Series(),
                                                    SeriesList{d.sample.x[0], d.sample.z[0]});
     }},
    {"NegativeBinomial",
     {0.6, 0.2, -0.1, 1.7},
     [](const TestData& d) {
       return std::make_shared<NegativeBinomialDensity>(d.count, d.sample.x, Series());
     }},
    // Of four outcomes: the mixings' coefficients are those of the first outcome's index.
    {"MultinomialLogit",
     {0.1, 0.6, -0.4, -0.3, 0.2, 0.5, 0.4, -0.7, 0.1},
     [](const TestData& d) {
       return std::make_shared<MultinomialLogitDensity>(ObservedOutcomes::Codes(d.ordered, 4),
                                                        d.sample.x);
     }},
    // Durations, some of them censored.
    {"Weibull", {0.3, 0.5, -0.3, 0.8}, Duration<SurvivalForm::Weibull>},
    {"Loglogistic", {0.3, 0.5, -0.3, 0.8}, Duration<SurvivalForm::Loglogistic>},
    {"Lognormal", {0.3, 0.5, -0.3, 0.8}, Duration<SurvivalForm::Lognormal>},
    {"ExponentialSize",
     {-0.2, 0.3, -0.2},
     [](const TestData& d) {
       return std::make_shared<SizeDistributionDensity>(SizeFamily::Exponential, d.sample.x,
                                                        SizeDistributionDensity::Data{d.positive});
     }},
    {"GeometricSize",
     {0.4, 0.3, -0.2},
     [](const TestData& d) {
       return std::make_shared<SizeDistributionDensity>(SizeFamily::Geometric, d.sample.x,
                                                        SizeDistributionDensity::Data{d.count});
     }},
    {"GammaSize",
     {-0.2, 0.3, -0.2, 1.5},
     [](const TestData& d) {
       return std::make_shared<SizeDistributionDensity>(SizeFamily::Gamma, d.sample.x,
                                                        SizeDistributionDensity::Data{d.positive});
     }},
    {"WeibullSize",
     {-0.2, 0.3, -0.2, 0.3},
     [](const TestData& d) {
       return std::make_shared<SizeDistributionDensity>(SizeFamily::Weibull, d.sample.x,
                                                        SizeDistributionDensity::Data{d.positive});
     }},
    {"NormalExponentialMean",
     {-0.2, 0.3, -0.2, 0.8},
     [](const TestData& d) {
       return std::make_shared<NormalExponentialMeanDensity>(d.positive, d.sample.x);
     }},
    {"BinomialSize",
     {-0.3, 0.3, -0.2},
     [](const TestData& d) {
       Vector trials(d.count.values().begin(), d.count.values().end());
       // The number of trials must not be below the count. Two more than the count also keeps each
       // observation away from the edge where all trials succeed.
       for (double& n : trials) n += 2;
       return std::make_shared<SizeDistributionDensity>(
           SizeFamily::Binomial, d.sample.x,
           SizeDistributionDensity::Data{.y = d.count, .trials = Series("N", std::move(trials))});
     }},
};

// A way of mixing, with the parameters it adds to whichever density it is put over.
struct MixingRow {
  const char* name;
  Vector parameters;  // After those of the density.
  std::function<std::shared_ptr<const Likelihood>(const TestData&, std::shared_ptr<const Density>)>
      make;
};

std::shared_ptr<const Likelihood> Mixed(const TestData& data, std::shared_ptr<const Density> f,
                                        Draws draws, Mixing mixing) {
  // The mixed likelihood shares the density and takes over the draws and the mixing, which are
  // moved into it.
  return std::make_shared<MixedLikelihood>(data.sample, std::move(f), std::move(draws),
                                           std::move(mixing));
}

Draws MakeDraws(DrawMethod method, std::vector<DrawTerm> terms, const TestData& data) {
  // A unit is a group of the sample, so one set of 25 draws is made for each group and its rows
  // share them. The fixed seed keeps the points in place while a derivative is differenced; fresh
  // draws at each call would swamp the differences.
  return Draws::Make({.method = method, .draws = 25, .terms = std::move(terms), .seed = 3},
                     data.sample.groups.size());
}

// The log-transformed laws of the mixed logit hold the exponent to [-20, 20], without a slope
// beyond; inside the bound they are the lognormal form.
TEST(CoefficientForms, BoundedExponentialHoldsItsExponent) {
  // Exact equality holds because within the bound both forms do the same arithmetic; 19.5 lies
  // just inside it.
  for (const double linear : {-3.0, 0.5, 19.5}) {
    const CoefficientValue bounded = FormCoefficient(CoefficientForm::BoundedExponential, linear);
    const CoefficientValue free = FormCoefficient(CoefficientForm::Exponential, linear);
    EXPECT_EQ(bounded.value, free.value) << linear;
    EXPECT_EQ(bounded.slope, free.slope) << linear;
  }
  // At 25 the exponent is held at 20, and as the value no longer moves with its argument the slope
  // is 0.
  const CoefficientValue above = FormCoefficient(CoefficientForm::BoundedExponential, 25);
  EXPECT_EQ(above.value, std::exp(20.0));
  EXPECT_EQ(above.slope, 0);
  EXPECT_EQ(FormCoefficient(CoefficientForm::BoundedExponential, -25).value, std::exp(-20.0));
}

const MixingRow kMixings[] = {
    {"UnderAnEffect",
     {0.4},
     [](const TestData& data, auto f) {
       // A single effect on the index, integrated with 12 nodes; 0.4 is its scale.
       return Mixed(data, f, Draws::Quadrature(NormalExpectationRule(12)), Mixing::Effect());
     }},
    {"UnderNormalDraws",
     {0.3, 0.2},
     [](const TestData& data, auto f) {
       // Coefficient 1 takes the first dimension of the draws by default, coefficient 2 names the
       // second. The two added parameters are their spreads.
       return Mixed(data, f, MakeDraws(DrawMethod::PseudoRandom, {{}, {}}, data),
                    {.coefficients = {{.regressor = 1}, {.regressor = 2, .dimension = 1}}});
     }},
    {"UnderCorrelatedLognormalDraws",
     {0.3, 0.2, 0.1, 0.15, -0.1},
     [](const TestData& data, auto f) {
       // Five added parameters: two spreads, one term that ties the second coefficient to the
       // first, and a coefficient of Z1 for each of the two means. Leaving out the correlation
       // would take one away, leaving out the shifter two.
       return Mixed(data, f, MakeDraws(DrawMethod::Halton, {{}, {}}, data),
                    {.coefficients = {{.regressor = 1},
                                      {.regressor = 2,
                                       .dimension = 1,
                                       .form = CoefficientForm::Exponential,
                                       .scale = 0.5}},
                     .correlated = true,
                     .mean_shifters = {data.sample.z[0]}});
     }},
    {"UnderShuffledSpreads",
     {0.3, 0.2, 0.2, -0.1},
     [](const TestData& data, auto f) {
       // Two spreads and, for each, a coefficient of the second z, which makes the spread differ
       // between observations.
       return Mixed(
           data, f,
           MakeDraws(DrawMethod::Shuffled, {{TermLaw::Triangular}, {TermLaw::Uniform, 1, 1}}, data),
           {.coefficients = {{.regressor = 1}, {.regressor = 2, .dimension = 1}},
            .spread_shifters = {data.sample.z[1]}});
     }},
    {"UnderOtherForms",
     {0.3, 0.2, 0.25},
     [](const TestData& data, auto f) {
       // The third entry names no regressor, so it is an effect on the index itself. It has a half
       // normal law turned to the negative side, and three entries need three dimensions of draws.
       return Mixed(
           data, f,
           MakeDraws(DrawMethod::Halton,
                     {{TermLaw::Logistic}, {TermLaw::UnitBeta}, {TermLaw::HalfNormal, -1}}, data),
           {.coefficients = {{.regressor = 1, .form = CoefficientForm::Logistic},
                             {.regressor = 2, .dimension = 1, .form = CoefficientForm::Scaled},
                             {.dimension = 2}}});
     }},
    {"UnderCensoredForms",
     {0.3, 0.27},
     [](const TestData& data, auto f) {
       return Mixed(
           data, f, MakeDraws(DrawMethod::Halton, {{}, {}}, data),
           {.coefficients = {{.regressor = 1, .form = CoefficientForm::Positive},
                             {.regressor = 2, .dimension = 1, .form = CoefficientForm::Negative}}});
     }},
    {"UnderCellEffects",
     {0.3, 0.4},
     [](const TestData& data, auto f) {
       // Each unit's rows fall in turn into two cells, each with an effect of its own.
       std::vector<size_t> cells(data.sample.size());
       for (size_t i = 0; i < data.sample.groups.size(); ++i) {
         const Block rows = data.sample.groups[i];
         // The position within the unit, not within the sample, decides the cell. A unit of seven
         // rows has four in cell 0 and three in cell 1.
         for (size_t row = rows.begin; row < rows.end; ++row) cells[row] = (row - rows.begin) % 2;
       }
       Mixing mixing{.coefficients = {{.regressor = 1}}};
       // Two terms, because there are two cells in a unit; the main draws below have one dimension
       // for the random slope. The parameters 0.3 and 0.4 scale the slope's draws and the cells'
       // effects.
       mixing.cell_effects.push_back(
           {.cells = std::move(cells),
            .draws = MakeDraws(DrawMethod::PseudoRandom, {{}, {}}, data)});
       return Mixed(data, f, MakeDraws(DrawMethod::Halton, {{}}, data), std::move(mixing));
     }},
    {"UnderQuadratureInTwoDimensions",
     {0.3, 0.2},
     [](const TestData& data, auto f) {
       // The same two random slopes as under normal draws, but with a product rule of 5 x 5 = 25
       // points.
       return Mixed(data, f, Draws::Quadrature(NormalExpectationRule(5), 2),
                    {.coefficients = {{.regressor = 1}, {.regressor = 2, .dimension = 1}}});
     }},
};

// Builds the product of the two tables and then the cases that fit neither. A case name joins the
// two row names, as in ProbitUnderAnEffect, and its parameters are those of the density followed
// by those of the mixing, here 3 + 1.
std::vector<LikelihoodCase> MixtureCases() {
  std::vector<LikelihoodCase> cases;
  for (const DensityRow& density : kDensities) {
    for (const MixingRow& mixing : kMixings) {
      cases.push_back(
          {std::string(density.name) + mixing.name,
           Concatenate(density.parameters, mixing.parameters),
           [=](const TestData& data) { return mixing.make(data, density.make(data)); }});
    }
    // Two classes, whose probabilities are a logit in ONE and Z1.
    Vector second = density.parameters;
    // The classes must differ: with equal parameters the likelihood would not depend on the class
    // probabilities, and the check of their derivatives would compare zeros.
    for (double& parameter : second) parameter *= 1.3;
    cases.push_back({std::string(density.name) + "InTwoClasses",
                     Concatenate(Concatenate(density.parameters, second), {{0.3, -0.2, -0.1, 0.1}}),
                     [=](const TestData& data) {
                       // SumOverRows makes the class's log likelihood of a group from its rows,
                       // since a group belongs to one class as a whole. The four last parameters
                       // are an index in ONE and Z1 for each class: 0.3 - 0.2 Z1 and -0.1 + 0.1
                       // Z1.
                       return std::make_shared<LatentClassLikelihood>(
                           data.sample, SumOverRows(density.make(data)), 2,
                           SeriesList{data.sample.x[0], data.sample.z[0]});
                     }});
  }
  // The index of the first class's prior is 35, which is held at 30: that class's coefficients of
  // the logit have no derivatives.
  const DensityRow& first = kDensities[0];
  // The first row of the table, the probit, is enough here because the bound lies in the priors
  // and not in the density.
  Vector other = first.parameters;
  for (double& parameter : other) parameter *= 1.3;
  cases.push_back({std::string(first.name) + "InTwoClassesWithAHeldPrior",
                   Concatenate(Concatenate(first.parameters, other), {{35, 0, -0.1, 0.1}}),
                   [=](const TestData& data) {
                     return std::make_shared<LatentClassLikelihood>(
                         data.sample, SumOverRows(first.make(data)), 2,
                         SeriesList{data.sample.x[0], data.sample.z[0]});
                   }});
  // Two classes that share the constant and the slope of X2, and have their own of X1: the
  // Hessian of shared and own parameters.
  cases.push_back({"PoissonInTwoClassesSharingParameters",
                   {0.6, 0.2, -0.25, 0.3, -0.1, 0.1},
                   [](const TestData& data) {
                     // Six parameters: one leading and one trailing coefficient held in common, a
                     // slope of X1 for each class, and a coefficient of Z1 for each class's prior.
                     // Without sharing, the two classes alone would take six.
                     return std::make_shared<LatentClassLikelihood>(
                         data.sample, PoissonDensity(data.count, data.sample.x, Series()), 2,
                         SeriesList{data.sample.z[0]}, ClassLayout{.leading = 1, .trailing = 1});
                   }});
  // The random-effects multinomial logit: one effect, which enters the index of each outcome with
  // a scale of its own.
  cases.push_back({"MultinomialLogitUnderAnEffectInEachIndex",
                   {0.1, 0.6, -0.4, -0.3, 0.2, 0.5, 0.4, -0.7, 0.1, 0.5, -0.3, 0.8},
                   [](const TestData& d) {
                     // Nine coefficients of the three indexes, then the three scales 0.5, -0.3 and
                     // 0.8. The entries use the same dimension of the draws, which is what makes
                     // it one effect.
                     return Mixed(d,
                                  std::make_shared<MultinomialLogitDensity>(
                                      ObservedOutcomes::Codes(d.ordered, 4), d.sample.x),
                                  Draws::Quadrature(NormalExpectationRule(12)),
                                  {.coefficients = {{.index = 0}, {.index = 1}, {.index = 2}}});
                   }});
  // A duration seen where a probit selects it, with one effect in both indexes.
  cases.push_back({"SelectedWeibullUnderASharedEffect",
                   {0.3, 0.5, -0.3, 0.2, 0.4, 0.8, 0.3, -0.4},
                   [](const TestData& d) {
                     // The last two values, 0.3 and -0.4, are the effect's scales in the duration
                     // and in the selection index. As both read the same dimension, they tie the
                     // two equations together.
                     return Mixed(d,
                                  std::make_shared<SelectedSurvivalDensity>(
                                      SurvivalForm::Weibull, SurvivalSpells{d.positive, d.binary},
                                      d.other_binary, d.sample.x, d.sample.z),
                                  Draws::Quadrature(NormalExpectationRule(12)),
                                  {.coefficients = {{.index = 0}, {.index = 1}}});
                   }});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Mixtures, LikelihoodDerivatives, testing::ValuesIn(MixtureCases()),
                         CaseName);

// ---- The mixtures themselves

// Without random coefficients the mixture is the model itself, and one class is no mixture.
TEST(Mixtures, ReduceToTheModelWithoutAMixingDistribution) {
  TestData data = MakeTestData();
  data.sample.weights = {};  // A group has the weight of its first observation.
  const auto probit = std::make_shared<BinaryDensity>(data.binary, data.sample.x, LinkCdf::Normal);
  const Vector b{0.1, 0.6, -0.4};
  const double plain = LogLikelihoodAt(IndexLikelihood(data.sample, probit), b);
  const MixedLikelihood unmixed(data.sample, probit, MakeDraws(DrawMethod::Halton, {{}}, data),
                                Mixing{.coefficients = {{.regressor = 1}}});
  // With a spread of 0 each of the 25 draws gives the same likelihood, and the average of equal
  // values is that value.
  EXPECT_NEAR(LogLikelihoodAt(unmixed, Concatenate(b, {{0.0}})), plain, 1e-9);
  const LatentClassLikelihood one_class(data.sample, SumOverRows(probit), 1, {data.sample.x[0]});
  // The prior of a single class is 1 whatever its index, so the 0.7 must have no influence.
  EXPECT_NEAR(LogLikelihoodAt(one_class, Concatenate(b, {{0.7}})), plain, 1e-9);
}

// At an index of 40 the priors are those of 30: where only the second class fits, ln L(i) is about
// ln L(i | 2) - 30.
TEST(Mixtures, APriorIndexIsHeldAtThirty) {
  const TestData data = MakeTestData();
  const auto probit = std::make_shared<BinaryDensity>(data.binary, data.sample.x, LinkCdf::Normal);
  const LatentClassLikelihood classes(data.sample, SumOverRows(probit), 2, {data.sample.x[0]});
  const auto at = [&](double theta) {
    // The first class has the index -20 in each row, so a group with a single success is all but
    // impossible under it. Such groups are carried by the second class, whose prior falls as theta
    // rises.
    return LogLikelihoodAt(classes, Vector{-20, 0, 0, 0.1, 0.6, -0.4, theta, 0});
  };
  // Exact equality, because the index is cut to 30 before it is used and both calls then do the
  // same arithmetic.
  EXPECT_EQ(at(40), at(30));
  // Shows that the bound is not reached early: from 30 to 29 the second class's log prior rises by
  // about 1 for each group that depends on it.
  EXPECT_GT(at(29) - at(30), 1);
}

// A coefficient b + s v with v normal is the same as an effect s x v in the index: a linear
// regression whose coefficient on x is random has the variance 1 + s^2 x^2, which the simulated
// likelihood approaches.
TEST(Mixtures, SimulateANormalRandomCoefficient) {
  TestData data = MakeTestData();
  // Without groups each observation is a unit with draws of its own. If rows shared a draw, the
  // likelihood of a group would not be a product of the separate probabilities, and the closed
  // form below would not hold.
  data.sample.groups = {};
  const Series& x = data.sample.x[1];
  const auto probit = std::make_shared<BinaryDensity>(data.binary, data.sample.x, LinkCdf::Normal);
  const Vector b{0.1, 0.6, -0.4, 0.8};
  const MixedLikelihood simulated(
      data.sample, probit,
      Draws::Make({.method = DrawMethod::Halton, .draws = 2000, .terms = {{}}}, data.sample.size()),
      Mixing{.coefficients = {{.regressor = 1}}});
  double exact = 0;
  for (size_t i = 0; i < data.sample.size(); ++i) {
    // The latent error and the random slope together have the variance 1 + 0.64 x^2, so the index
    // is divided by its root: by 1.28 where x is 1.
    const double index = (b[0] + b[1] * x[i] + b[2] * data.sample.x[2][i]) /
                         std::sqrt(1 + b[3] * b[3] * x[i] * x[i]);
    // By the symmetry of the normal distribution the probability of a zero is that at the negative
    // index. The weight enters as it does in the simulated likelihood.
    exact +=
        data.sample.weight(i) * LogCdf(LinkCdf::Normal, data.binary[i] > 0 ? index : -index).value;
  }
  // The error is that of the simulation with 2000 draws, hence a bound relative to the size of the
  // sum.
  EXPECT_NEAR(LogLikelihoodAt(simulated, b), exact, 1e-3 * std::abs(exact));
}

// The posterior of the points is a probability, and the evaluation is the same on any number of
// threads.
TEST(Mixtures, PosteriorsAreProbabilities) {
  const TestData data = MakeTestData();
  const auto logit = std::make_shared<BinaryDensity>(data.binary, data.sample.x, LinkCdf::Logistic);
  const MixedLikelihood mixed(data.sample, logit, MakeDraws(DrawMethod::Halton, {{}}, data),
                              Mixing{.coefficients = {{.regressor = 1}}});
  const Vector posterior = mixed.Posterior(Vector{0.1, 0.6, -0.4, 1.5}, 4);
  // One probability for each of the 25 points that MakeDraws gives a unit.
  EXPECT_EQ(posterior.size(), 25u);
  EXPECT_NEAR(Sum(posterior), 1, 1e-12);
  const LatentClassLikelihood classes(data.sample, SumOverRows(logit), 2, {data.sample.x[0]});
  const Vector b{0.1, 0.6, -0.4, -0.5, 1, 0.2, 0.4, 0};
  EXPECT_NEAR(Sum(classes.Posterior(b, 4)), 1, 1e-12);
  // The priors' indexes are 0.4 and 0, so the first class has the probability 1 / (1 + exp(-0.4))
  // = 0.599 before its outcomes are looked at.
  EXPECT_NEAR(classes.Priors(b, 4)[0], 1 / (1 + std::exp(-0.4)), 1e-12);
}

// Units are summed in blocks that do not depend on the threads, and draws are made for each unit.
TEST(Mixtures, AreTheSameOnAnyNumberOfThreads) {
  const TestData data = MakeTestData(3000);
  const auto logit = std::make_shared<BinaryDensity>(data.binary, data.sample.x, LinkCdf::Logistic);
  const Mixing mixing{.coefficients = {{.regressor = 1}, {.regressor = 2, .dimension = 1}},
                      .correlated = true};
  const auto on_threads = [&](int count) {
    // The thread count is a setting of the whole process, so it stays in force after this function
    // returns.
    omp_set_num_threads(count);
    const MixedLikelihood mixed(
        data.sample, logit,
        Draws::Make({.method = DrawMethod::PseudoRandom, .draws = 30, .terms = {{}, {}}},
                    data.sample.groups.size()),
        mixing);
    // The outer product needs the scores of each unit, so value, gradient and curvature are all
    // sums over units here.
    return NegativeLogLikelihood(mixed).Evaluate(Vector{0.1, 0.6, -0.4, 0.5, 0.3, 0.2},
                                                 Curvature::OuterProduct);
  };
  const int threads = omp_get_max_threads();
  const CriterionValue one = on_threads(1);
  const CriterionValue eight = on_threads(8);
  // Puts back the count read before the first call, so that later tests run as they would have.
  omp_set_num_threads(threads);
  // Compared without a tolerance: floating-point sums depend on the order of adding, so equality
  // shows that the order is the same for one thread and for eight.
  EXPECT_EQ(one.value, eight.value);
  EXPECT_EQ(one.gradient, eight.gradient);
  EXPECT_EQ(one.curvature, eight.curvature);
}

// ---- What a mixture predicts

// The derivatives of a prediction in its indexes agree with differences, over a few observations.
void ExpectDerivativesInTheIndexes(const IndexPrediction& prediction, VectorView b) {
  // Central differences have an error of the order of the step squared, and rounding in the values
  // is magnified by 1 / (2 * kStep); both stay well under the bound of 1e-6.
  constexpr double kStep = 1e-5;
  const Block rows{0, 12};
  IndexBatch batch(prediction.indexes, b, rows);
  Vector values(rows.size());
  batch.Evaluate(prediction.formula, values, true);
  // Keeps the indexes and the derivatives at the starting point; each shift begins from a copy of
  // it, so the shifts do not add up.
  const IndexBatch at = batch;
  for (size_t m = 0; m < prediction.indexes.size(); ++m) {
    const auto moved = [&](double step) {
      IndexBatch shifted = at;
      // Shifts index m in all rows at once. A row's prediction depends on its own indexes, so one
      // evaluation gives the differences for the twelve rows together.
      for (double& index : shifted.indexes().row(m)) index += step;
      Vector shifted_values(rows.size());
      shifted.Evaluate(prediction.formula, shifted_values, true);
      // The batch is returned too, because its first derivatives are differenced again for the
      // second ones.
      return std::pair{shifted_values, shifted};
    };
    const auto [above, above_batch] = moved(kStep);
    const auto [below, below_batch] = moved(-kStep);
    for (size_t t = 0; t < rows.size(); ++t) {
      EXPECT_NEAR(at.first()(m, t), (above[t] - below[t]) / (2 * kStep), 1e-6) << m;
      for (size_t n = 0; n < prediction.indexes.size(); ++n) {
        // Second derivatives are differences of the analytic first ones, not second differences of
        // the values, which would lose far more digits. Running over all m and n also checks that
        // the two halves of the matrix agree.
        const double difference =
            (above_batch.first()(n, t) - below_batch.first()(n, t)) / (2 * kStep);
        EXPECT_NEAR(at.second(m, n)[t], difference, 1e-6) << m << n;
      }
    }
  }
}

// A probit over a normal effect has the closed form P = F(x'b / sqrt(1 + s^2)).
TEST(MixturePredictions, AverageTheModelOverTheEffect) {
  const TestData data = MakeTestData();
  const auto probit = std::make_shared<BinaryDensity>(data.binary, data.sample.x, LinkCdf::Normal);
  // The effect is v times its parameter times 1 / sqrt(2), so with 0.9 the standard deviation s is
  // 0.636. The 48 nodes make the integral good enough for the bound of 1e-10 below.
  const IndexPrediction averaged =
      AverageOverPoints(MeanOf(probit), Draws::Quadrature(NormalExpectationRule(48)),
                        Mixing::Effect(1 / std::numbers::sqrt2));
  const Vector b{0.1, 0.6, -0.4, 0.9};
  const Vector p = averaged.ForEachObservation(b);
  const double s = b[3] / std::numbers::sqrt2;
  for (size_t i = 0; i < 20; ++i) {
    const double index = b[0] + b[1] * data.sample.x[1][i] + b[2] * data.sample.x[2][i];
    // The hypotenuse of 1 and s is sqrt(1 + s^2), here 1.185.
    EXPECT_NEAR(p[i], std::exp(LogCdf(LinkCdf::Normal, index / std::hypot(1, s)).value), 1e-10);
  }
  ExpectDerivativesInTheIndexes(averaged, b);
  // Two effects, in the two indexes of a heteroscedastic probit's mean.
  const auto heteroscedastic = std::make_shared<HeteroscedasticBinaryDensity>(
      data.binary, data.sample.x, data.sample.z, LinkCdf::Normal);
  // Seven parameters: three of x, two of z and the two effects' scales. The second effect enters
  // index 1 through its own dimension, so the rule has 8 x 8 = 64 points and the mixed derivatives
  // of the two indexes are covered as well.
  ExpectDerivativesInTheIndexes(
      AverageOverPoints(MeanOf(heteroscedastic), Draws::Quadrature(NormalExpectationRule(8), 2),
                        {.coefficients = {{}, {.index = 1, .dimension = 1, .scale = 0.5}}}),
      Vector{0.1, 0.6, -0.4, 0.3, -0.2, 0.6, 0.8});
}

// Two classes predict the mean of their two predictions, weighted by the class probabilities.
TEST(MixturePredictions, AverageTheModelOverClasses) {
  const TestData data = MakeTestData();
  const auto logit = std::make_shared<BinaryDensity>(data.binary, data.sample.x, LinkCdf::Logistic);
  const IndexPrediction averaged =
      AverageOverClasses(MeanOf(logit), 2, {data.sample.x[0], data.sample.z[0]});
  // Three coefficients for each class, then ONE and Z1 for each class's prior. The last two are 0,
  // so the second class has the prior index 0 and the share of the first is a plain logit.
  const Vector b{0.6, 0.2, -0.1, 0.3, -0.2, 0.4, 0.5, -0.3, 0, 0};
  const Vector p = averaged.ForEachObservation(b);
  const IndexPrediction alone = MeanOf(logit);
  // The model alone is evaluated at each class's own slice of b.
  const Vector first = alone.ForEachObservation(VectorView(b).first(3));
  const Vector second = alone.ForEachObservation(VectorView(b).subspan(3, 3));
  for (size_t i = 0; i < 20; ++i) {
    // Where Z1 is 1 the index is 0.2 and the first class has the share 0.55.
    const double share = 1 / (1 + std::exp(-(0.5 - 0.3 * data.sample.z[0][i])));
    EXPECT_NEAR(p[i], share * first[i] + (1 - share) * second[i], 1e-12);
  }
  // Here the indexes include those of the priors, so the derivatives of the class shares are
  // checked along with those of the model.
  ExpectDerivativesInTheIndexes(averaged, b);
}

}  // namespace
}  // namespace rorode
