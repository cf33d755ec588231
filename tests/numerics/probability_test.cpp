// The expected figures are those of R 4.2, unless they are closed forms.
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "near.h"
#include "numerics/probability/bivariate_normal.h"
#include "numerics/probability/copulas.h"
#include "numerics/probability/distributions.h"
#include "numerics/probability/fisher_exact.h"
#include "numerics/probability/links.h"
#include "numerics/probability/multivariate_normal.h"
#include "numerics/probability/normal.h"
#include "numerics/probability/normal_integral.h"
#include "numerics/probability/special_functions.h"
#include "numerics/quadrature.h"
#include "numerics/transforms.h"

namespace rorode {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

TEST(Normal, IsAccurateFarIntoTheTails) {
  // Agree scales its tolerance by the expected value, so the result near 6e-300 must be right to
  // about 15 digits, not merely small.
  EXPECT_TRUE(Agree(
      Map(StandardNormalCdf, {-37, -20, -8, -3, -0.5, 0.3, 2, 6}),
      {5.725571222524577e-300, 2.753624118606234e-89, 6.220960574271785e-16, 0.001349898031630095,
       0.3085375387259869, 0.6179114221889527, 0.9772498680518208, 0.9999999990134123},
      3e-15));
  EXPECT_EQ(StandardNormalCdf(0), 0.5);
  // The tolerance is relative, so the expected 0 at one half must be met exactly.
  EXPECT_TRUE(Agree(Map(InverseNormalCdf, {1e-300, 1e-20, 1e-5, 0.2, 0.5, 0.975}),
                    {-37.0470962993612, -9.262340089798405, -4.264890793922826, -0.8416212335729142,
                     0, 1.959963984540054},
                    3e-15));
  // At -1000 the probability itself underflows and only its logarithm can be held. At 9 the cdf
  // rounds to 1, so taking the logarithm of it would give 0 instead of about -1.1e-19.
  EXPECT_TRUE(Agree(
      Map([](double x) { return LogNormalCdfWithMills(x).log_cdf; }, {-1e3, -40, -5, -0.1, 1, 9}),
      {-500007.8266948122, -804.6084420137538, -15.06499839398873, -0.7761545927302733,
       -0.1727537790234499, -1.128588405953841e-19},
      3e-15));
  // The second figure is density over cdf; at 1 it is 0.24197 / 0.84134 = 0.2876.
  EXPECT_TRUE(
      Agree(Map([](double x) { return LogNormalCdfWithMills(x).mills; }, {-40, -5, -0.1, 1, 9}),
            {40.02496884720634, 5.186503967125843, 0.8626174715309362, 0.2875999709391784,
             1.02797735716689e-18},
            1e-12));
}

TEST(Normal, IntervalsNeitherUnderflowNorCancel) {
  // Between 50 and 50.1 both cdfs round to 1 and their difference to 0, so the probability has to
  // come from the tail.
  EXPECT_TRUE(
      Agree({LogNormalInterval(-1, 2).log_probability, LogNormalInterval(50, 50.1).log_probability},
            {-0.2001662943244626, -1254.838074594395}));
  // Narrow intervals, on either side of 0 and across it: the probability is the width times the
  // density at the middle, to a part in 1e-18.
  const double width = std::ldexp(1.0, -30);
  for (const double middle : {-7.0, 0.0, 1.0, 30.0}) {
    const NormalLogInterval narrow = LogNormalInterval(middle - width / 2, middle + width / 2);
    EXPECT_NEAR(narrow.log_probability, LogStandardNormalDensity(middle) + std::log(width), 1e-14)
        << middle;
    // The lower ratio is the density at the lower limit over the probability. For a narrow
    // interval that is exp(middle * width / 2) / width, so multiplying by the width leaves a
    // number near 1.
    EXPECT_NEAR(narrow.lower_ratio * width, std::exp(middle * width / 2), 1e-12) << middle;
  }
  // With no lower limit the interval is the plain cdf: the lower ratio vanishes and the upper one
  // is the Mills ratio.
  for (const double x : {-45.0, 0.0, 3.0}) {
    const NormalLogInterval below = LogNormalInterval(-kInfinity, x);
    const NormalLogCdf same = LogNormalCdfWithMills(x);
    EXPECT_TRUE(Agree({below.log_probability, below.lower_ratio, below.upper_ratio},
                      {same.log_cdf, 0, same.mills}));
  }
}

// These forms trade accuracy in the far tails for bounded results: the cdf stops at -20 below and
// short of 1 above, the density at 10, and the upper ratio at 7.9.
TEST(Normal, HeldFormsStayInsideTheirRanges) {
  EXPECT_LT(NormalCdf(100), 1.0);
  EXPECT_EQ(NormalCdf(-30), StandardNormalCdf(-20));
  EXPECT_EQ(NormalPdf(12), StandardNormalDensity(10));
  EXPECT_NEAR(NormalCdfWithMills(9).upper_ratio, -NormalHazard(7.9), 1e-12);
  // Zero, one and arguments outside the unit interval still give finite quantiles here, while the
  // form below returns nothing at 1.
  EXPECT_TRUE(AllFinite(Map(InverseNormalCdf, {-1, 0, 1, 2})));
  EXPECT_FALSE(NormalQuantileAndDensity(1));
}

TEST(BivariateNormal, IsAccurateAtEveryCorrelation) {
  // Each row holds the two limits, the correlation and the expected probability, with correlations
  // close to both ends where integration is hardest.
  const Matrix cases = Matrix::FromRows({{1, 0.5, 0.2, 0.06685607854099015},
                                         {-1.5, -2, 0.7, 0.9236896793729031},
                                         {0.3, -0.4, -0.8, 0.1160024221033556},
                                         {1, 1.1, 0.99, 0.1310773456826113},
                                         {0.5, -0.6, -0.999, 0.03435203584124576},
                                         {-1, 2, -0.95, 8.599035671811533e-06}});
  for (size_t i = 0; i < cases.rows(); ++i) {
    EXPECT_NEAR(BivariateNormalUpperOrthant(cases(i, 0), cases(i, 1), cases(i, 2)), cases(i, 3),
                1e-14);
  }
  // At correlation -1 the second variable is minus the first, and X < -1 cannot hold together with
  // X > -0.5. At correlation 1 the smaller limit decides, hence NormalCdf(1).
  EXPECT_EQ(BivariateNormalCdf(-1, 0.5, -1), 0.0);
  EXPECT_EQ(BivariateNormalCdf(1, 2, 1), NormalCdf(1));
  // The result is held between 1e-8 and 1 - 2.9e-15. The true upper orthant at (-10, -10) would
  // round to 1.
  EXPECT_EQ(BivariateNormalUpperOrthant(15, 15, -0.9999), 1e-8);
  EXPECT_NEAR(BivariateNormalUpperOrthant(-10, -10, 0), 1 - 2.9e-15, 3e-16);
}

// Far in the joint lower tail, where the probability is tiny and the dependence term carries it.
TEST(BivariateNormal, KeepsItsRelativeAccuracyInTheJointTail) {
  // The last column is the logarithm of the probability, so an absolute tolerance of 1e-10 on it
  // is a relative one on the probability.
  const Matrix cases = Matrix::FromRows({{-8, -8, 0.2, -58.985114158823791},
                                         {-12, -4, 0.5, -75.419992618213996},
                                         {-15, -15, 0.29, -181.13293291123654},
                                         {-19, -7, 0.74, -184.36612866916096}});
  for (size_t i = 0; i < cases.rows(); ++i) {
    const double x = cases(i, 0), y = cases(i, 1), r = cases(i, 2);
    EXPECT_NEAR(LogBivariateNormalCdfAndSlopes(x, y, r).log_cdf, cases(i, 3), 1e-10) << i;
    // Changing the sign of both variables keeps their correlation, so the upper orthant at (-x,
    // -y) equals the cdf at (x, y).
    EXPECT_NEAR(std::log(ExactBivariateNormalUpper(-x, -y, r)), cases(i, 3), 1e-10) << i;
  }
}

TEST(BivariateNormal, GivesANumberForAnyLimits) {
  // The square of 1e300 overflows, so both huge and infinite limits can produce differences of
  // infinities inside a formula. Infinite answers are accepted here; NaN is not.
  const Vector wild = {-INFINITY, -1e300, -50, -3, 0, 2, 1e300, INFINITY};
  for (const double x : wild) {
    for (const double y : wild) {
      for (const double r : {-0.9, 0.0, 0.5, 0.99}) {
        const BivariateNormalLogCdf point = LogBivariateNormalCdfAndSlopes(x, y, r);
        EXPECT_FALSE(std::isnan(point.log_cdf) || std::isnan(point.slope_x) ||
                     std::isnan(point.slope_y) || std::isnan(point.slope_r))
            << x << ' ' << y << ' ' << r;
      }
    }
  }
}

TEST(BivariateNormal, DerivativesMatchDifferences) {
  // One argument at a time is moved by 1e-5 each way, and the central difference divides by the
  // whole step of 2e-5.
  const auto slope = [](double x, double y, double r) {
    return (BivariateNormalCdf(0.4 + x, -1 + y, 0.6 + r) -
            BivariateNormalCdf(0.4 - x, -1 - y, 0.6 - r)) /
           2e-5;
  };
  const BivariateNormalPoint point = BivariateNormalCdfAndDerivatives(0.4, -1, 0.6);
  // The derivative of the cdf with respect to the correlation is the bivariate density, so the
  // third difference is compared with the density.
  EXPECT_TRUE(Agree({point.slope_x, point.slope_y, point.density},
                    {slope(1e-5, 0, 0), slope(0, 1e-5, 0), slope(0, 0, 1e-5)}, 1e-8));
}

TEST(SpecialFunctions, AgreeWithRAlsoForLargeArguments) {
  // The two Poisson tails both include the count itself: 0.8571 + 0.3233 exceeds 1 by 0.1804, the
  // probability of exactly 3 at mean 2.
  EXPECT_TRUE(
      Agree({LogGamma(0.5), Digamma(0.3), Trigamma(0.3), GammaDigammaTrigamma(60)->gamma,
             GammaDigammaTrigamma(-1.5)->digamma, BetaFunction(100, 100),
             IncompleteGammaRatio(5000, 5100), IncompleteBetaRatio(0.501, 1e5, 1e5),
             PoissonProbabilities(5000, 5000)->probability, PoissonProbabilities(3, 2)->at_most,
             PoissonProbabilities(3, 2)->at_least},
            {0.5723649429247001, -3.502524222200132, 12.24536454610773, 1.386831185456882e+80,
             0.703156640645244, 2.208760693199499e-61, 0.9206711189223811, 0.8144532554424428,
             0.005641801804664023, 0.857123460498547, 0.3233235838169366},
            1e-12));
  EXPECT_EQ(LogGamma(0), -1e30);
  // Whole numbers from the table, and the others beside them from ln Γ.
  EXPECT_TRUE(Agree(
      {LogFactorial(0), LogFactorial(1), LogFactorial(5), LogFactorial(2.5), LogFactorial(300)},
      {0, 0, 4.787491742782046, 1.200973602347074, 1414.905849945068}, 1e-12));
  // Digamma answers 0 at -1.5, although the combined function above gives 0.7032 there. The
  // combined one returns nothing at -2, a pole of the gamma function.
  EXPECT_EQ(Digamma(-1.5), 0.0);
  EXPECT_FALSE(GammaDigammaTrigamma(-2));
}

// The distance of a from the exact value, in units of the last place of the exact value.
double UnitsInLastPlace(double a, long double exact) {
  const double rounded = static_cast<double>(exact);
  const double unit = std::nextafter(std::abs(rounded), kInfinity) - std::abs(rounded);
  return static_cast<double>(std::abs(a - exact) / unit);
}

// ln n! of the table is the double nearest to it, and the series beyond is within two and a half
// units in the last place, against the long double ln Γ, on millions of arguments, whole and not.
TEST(SpecialFunctions, LogGammaOfLargeArgumentsAndLogFactorialsAreAccurate) {
  for (int n = 0; n < 256; ++n) {
    // The nearest double lies at most half a unit away; the extra 0.001 leaves room for rounding
    // in the long double reference.
    ASSERT_LT(UnitsInLastPlace(LogFactorial(n), std::lgamma(static_cast<long double>(n) + 1)),
              0.501)
        << n;
  }
  double worst = 0;
  // Steps of a constant ratio cover the range evenly in magnitude, with about two million
  // arguments up to 1e10.
  for (double x = 16; x < 1e10; x *= 1.00001) {
    worst =
        std::max(worst, UnitsInLastPlace(LogGamma(x), std::lgamma(static_cast<long double>(x))));
  }
  for (double n = 256; n < 1e6; ++n) {
    worst = std::max(worst, UnitsInLastPlace(LogFactorial(n), std::lgamma(n + 1.0L)));
  }
  EXPECT_LT(worst, 2.5);
  // Both sides of the joins.
  EXPECT_NEAR(LogGamma(std::nextafter(16.0, 0.0)), LogGamma(16), 1e-13);
  EXPECT_NEAR(LogFactorial(255), LogFactorial(std::nextafter(255.0, 256.0)), 1e-11);
  // Infinity must pass through as infinity, not as the NaN of an infinite difference.
  EXPECT_EQ(LogGamma(kInfinity), kInfinity);
}

TEST(Distributions, AgreeWithR) {
  // ChiSquaredPValue takes the degrees of freedom first and the statistic second, while
  // ChiSquaredCdf takes the statistic first. With 80 degrees of freedom, 101.879 is the familiar
  // five percent point.
  EXPECT_TRUE(Agree({FPValue(3.2, 4, 17), FPValue(400, 3, 1e6), ChiSquaredPValue(80, 101.879),
                     ChiSquaredPValue(5, 1000), ChiSquaredCdf(1100, 1001), StudentTCdf(-2.5, 5.9)},
                    {0.03940257036466544, 1.049938731871275e-259, 0.05000329236678053,
                     6.010077687920803e-214, 0.9845507974602632, 0.0272450496711881},
                    1e-10));
  EXPECT_NEAR(StudentTPValue(1.96, 1e7), 0.04999581802531421, 1e-10);
  // FPValue, the t functions and the densities are spread over small, fractional and large shapes;
  // dereferencing the optional results also requires that valid arguments are not refused.
  EXPECT_TRUE(Agree(
      {StudentTPdf(0, 2.9), StudentTPdf(30, 150), ChiSquaredPdf(310, 300), *GammaDensity(2, 1.5, 3),
       *NegativeBinomialProbability(4, 3, 1.5), *NegativeBinomialCdf(4, 3, 1.5)},
      {0.3665485783321146, 6.241431751452699e-65, 0.01451931691781633, 0.3360627114830816,
       0.09355212695202267, 0.7635635504560329}));
  // The count probabilities keep their accuracy over millions of trials.
  EXPECT_TRUE(Agree({BinomialProbability(3e6, 1e7, 0.3), BinomialProbability(5, 10, 0.3),
                     BinomialProbability(0, 20, 0.1), BetaPdf(0.1, 1e5, 9e5), BetaPdf(0.3, 2, 3)},
                    {0.00027529631924020774, 0.10291934520000003, 0.12157665459056931,
                     1329.8064808525451, 1.764}));
  // The chi-squared quantile with one degree of freedom is the square of the normal one, 1.95996²
  // = 3.84146.
  EXPECT_TRUE(
      Agree({StudentTQuantile(0.975, 7), StudentTQuantile(1e-8, 2.5), ChiSquaredQuantile(0.95, 1),
             FQuantile(0.99, 3, 12), GammaQuantile(0.95, 2), BetaQuantile(0.3, 2, 5)},
            {2.364624251592784, -1389.227583027543, 3.841458820694124, 5.952544681545866,
             4.743864518390577, 0.1818034713189491}));
}

// Far into either tail of a distribution with many degrees of freedom, against a 40-digit
// computation.
TEST(Distributions, KeepTheirDigitsFarIntoTheTailsOfLargeShapes) {
  const std::pair<double, double> cases[] = {
      {ChiSquaredPValue(2400, 2900), 6.0734430860923246521e-12},
      {ChiSquaredPValue(1e4, 14242.640687119285), 6.2801123535951160342e-156},
      {ChiSquaredCdf(86583.592135001265, 1e5), 1.7350197469821724061e-217},
      {ChiSquaredCdf(95527.864045000417, 1e5), 1.6300586352412601578e-24},
      {ChiSquaredPValue(1e5, 113416.40786499874), 3.8167937810669475085e-182},
      {ChiSquaredCdf(957573.59312880714, 1e6), 9.5734075792408469024e-204},
      {ChiSquaredPValue(1e6, 1042426.4068711929), 1.1176698881326724336e-192},
      {ChiSquaredCdf(9865835.9213500135, 1e7), 8.4142567543830629512e-200},
      {ChiSquaredCdf(9955278.6404500045, 1e7), 6.5615517388882063814e-24},
      {ChiSquaredPValue(1e7, 10013416.407864999), 0.0013551881922411463311},
      {ChiSquaredPValue(1e7, 10134164.078649987), 2.6386611784143296976e-196},
      {StudentTPValue(30, 1e6), 1.2020094233663437883e-197},
      {FPValue(4, 20, 1e6), 3.9297394132986664875e-9},
      {FPValue(1.3, 1000, 1e6), 3.981220838052008178e-10},
      {FPValue(4, 20, 1e7), 3.9263127991241553168e-9}};
  // The quotient is compared with 1 because an absolute tolerance would accept any tiny number
  // where 1e-217 is expected.
  for (const auto& [value, expected] : cases) EXPECT_NEAR(value / expected, 1, 2e-13) << expected;
}

TEST(Distributions, ReachTheirLimitsForExtremeShapes) {
  // With this many degrees of freedom the t distribution is the normal one to within the
  // tolerance.
  EXPECT_NEAR(StudentTQuantile(0.975, 1e20), 1.959963984540054, 1e-9);
  // One degree of freedom gives the Cauchy distribution, whose quantile near zero is -1 / (πp).
  // Multiplying by p leaves -1 / π, with acos(-1) supplying π.
  EXPECT_NEAR(StudentTQuantile(1e-30, 1) * 1e-30, -1 / std::acos(-1), 1e-12);
  // As the denominator degrees of freedom grow, F with one numerator degree becomes chi-squared
  // with one.
  EXPECT_NEAR(FPValue(3.841458820694124, 1, 1e18), 0.05, 1e-9);
  EXPECT_NEAR(IncompleteBetaRatio(0.5, 1e200, 1e200), 0.5, 1e-9);
  // For shape 0.01 this quantile is near 3e-53, so an absolute stopping rule would lose it. The
  // cdf must lead back to 0.3.
  EXPECT_NEAR(IncompleteGammaRatio(0.01, GammaQuantile(0.3, 0.01)), 0.3, 1e-13);
}

TEST(Distributions, GiveANumberForAnyArguments) {
  // The list mixes values outside the domain, its edges and extremes, and each function sees them
  // in every combination of its arguments.
  const Vector wild = {-1, 0, 1e-300, 1e-9, 0.5, 3, 1e6, 1e18, 1e300};
  for (const double a : wild) {
    for (const double b : wild) {
      for (const double x : wild) {
        // An empty optional counts as an acceptable answer and is replaced by 0; a value that is
        // present must be finite.
        EXPECT_TRUE(
            AllFinite(Vector{FPValue(x, a, b), IncompleteBetaRatio(x, a, b), BetaQuantile(x, a, b),
                             NegativeBinomialCdf(x, a, b).value_or(0),
                             NegativeBinomialProbability(x, a, b).value_or(0), BetaPdf(x, a, b)}))
            << x << ' ' << a << ' ' << b;
        // The F quantile may be infinite, so only NaN is ruled out.
        EXPECT_FALSE(std::isnan(FQuantile(x, a, b)));
      }
      EXPECT_TRUE(AllFinite(Vector{ChiSquaredPValue(a, b), ChiSquaredPdf(a, b), StudentTCdf(a, b),
                                   StudentTPdf(a, b), GammaQuantile(a, b), BetaFunction(a, b)}))
          << a << ' ' << b;
    }
  }
}

TEST(LinksAndCopulas, HaveTheirClosedForms) {
  // At ln 3 the cdf is 3/4 and the density 3/4 * 1/4 = 3/16, so its slope is 3/16 * (1 - 2 * 3/4)
  // = -3/32. At 800 the density underflows, and the expected 0 must be met exactly.
  EXPECT_TRUE(Agree({LogisticCdfWithDerivatives(std::log(3)).cdf,
                     LogisticCdfWithDerivatives(std::log(3)).density_slope, LogisticPdf(800)},
                    {0.75, -3.0 / 32, 0}));
  // The Clayton parameter is the exponent itself: at -1, (2 + 2 - 1)⁻¹ = 1/3, and at 0.7 the base
  // 0.1995 + 0.1995 - 1 is negative and gives 0. Frank uses positive exponents, ln(1 + 2 * 2 / 8)
  // / ln 9. The Gaussian value is 1/4 + asin(0.5) / (2π) = 1/3.
  EXPECT_TRUE(
      Agree({*FgmCopula(0.5, 0.5, 1), *ClaytonCopula(0.5, 0.5, -1), *ClaytonCopula(0.1, 0.1, 0.7),
             *FrankCopula(0.5, 0.5, 2 * std::log(3)), *GaussianCopula(0.5, 0.5, 0.5)},
            {0.3125, 1.0 / 3, 0, std::log(1.5) / std::log(9), 1.0 / 3}));
  EXPECT_FALSE(FrankCopula(0, 0.5, 1));
}

TEST(BoxCox, IsSmoothThroughTheLogarithmAndInvertsNegativeValues) {
  // The values 0 and 2e-6 lie on and beside the logarithmic limit, where dividing by lambda
  // directly would lose digits.
  for (const double lambda : {-1.0, 0.0, 2e-6, 0.2, 2.0}) {
    // The derivatives are with respect to lambda, at a fixed argument of 4; the second is checked
    // as the slope of the first.
    const auto slope = [&](auto f) { return (f(4, lambda + 1e-4) - f(4, lambda - 1e-4)) / 2e-4; };
    EXPECT_TRUE(Agree({BoxCoxFirstDerivative(4, lambda), BoxCoxSecondDerivative(4, lambda)},
                      {slope(BoxCoxTransform), slope(BoxCoxFirstDerivative)}, 1e-7));
    // An argument below 1 has a negative transform for each lambda, so the inverse is tried on
    // negative values.
    EXPECT_NEAR(*InverseBoxCoxTransform(BoxCoxTransform(0.3, lambda), lambda), 0.3, 1e-14);
  }
  // The plain cases are (2 - 1) / 0.5 = 2 and -1 / 0.5 = -2. For 0 with lambda 1e-7 the formula
  // gives -1e7, which is held at -100,000, and a negative argument gives 0. The derivative at 0 is
  // 1 / 0.5² = 4.
  EXPECT_TRUE(Agree({BoxCoxTransform(4, 0.5), BoxCoxTransform(0, 1e-7), BoxCoxTransform(-1, 1),
                     BoxCoxTransform(0, 0.5), BoxCoxFirstDerivative(0, 0.5)},
                    {2, -100'000, 0, -2, 4}));
  // The inverse would need a power of 1 + 0.5 * -3 = -0.5, which has no real answer.
  EXPECT_FALSE(InverseBoxCoxTransform(-3, 0.5));
}

TEST(Quadrature, IsExactUpToTheHighestDegree) {
  for (const size_t points : {2, 3, 9, 20, 68, 96}) {
    // A rule of n points is exact up to degree 2n - 1. Even degrees are used because odd moments
    // vanish on the symmetric ranges, and the cap of 120 keeps the factorial in the Laguerre
    // moment finite, which 190! would not be.
    for (const double degree : {0.0, 2.0, std::min(2.0 * points - 2, 120.0)}) {
      const auto moment = [&](const QuadratureRule& rule) {
        return Dot(rule.weights, Map([&](double x) { return std::pow(x, degree); }, rule.nodes));
      };
      EXPECT_TRUE(Agree({moment(GaussHermite(points)), moment(GaussLaguerre(points)),
                         moment(GaussLegendre(points))},
                        {std::tgamma((degree + 1) / 2), std::tgamma(degree + 1), 2 / (degree + 1)},
                        1e-12))
          << points << " points, degree " << degree;
    }
  }
}

// Only the lower triangle of the covariance is used, so the zeros above it are placeholders.
// Limits of 1e10 in size are so many standard deviations out that those sides are open in effect.
NormalRectangle FourDimensions() {
  return {SymmetricMatrix::FromLowerTriangle(Matrix::FromRows(
              {{2, 0, 0, 0}, {0.6, 1, 0, 0}, {-0.4, 0.2, 1.5, 0}, {0.3, 0.1, 0.5, 1}})),
          {-1, -1e10, -2, 0},
          {1, 0.5, 1e10, 2}};
}

// P(X < 0) is 1 / (n + 1) when all correlations are one half.
NormalRectangle EquicorrelatedOrthant(size_t n) {
  return {0.5 * (SymmetricMatrix::Identity(n) + OuterProduct(Vector(n, 1.0))), Vector(n, -100.0),
          Vector(n)};
}

TEST(MultivariateNormal, BothMethodsAgreeWithROnValueAndWithEachOtherOnSlopes) {
  const NormalRectangle box = FourDimensions();
  const auto simulator = GhkSimulator::For(box.covariance, 2000, RandomGenerator());
  // The simulated value gets a wider tolerance than the integral below, as its error depends on
  // the number of draws.
  EXPECT_NEAR(simulator->Probability(box.lower, box.upper), 0.17146743, 2e-4);
  EXPECT_NEAR(MultivariateNormalIntegral(box)->value, 0.17146743, 5e-5);
  EXPECT_LT(Distance(simulator->UpperLimitSlopes(box.lower, box.upper),
                     *MultivariateNormalIntegralSlopes(box)),
            5e-4);
  // The point lies far out, so the density is compared relative to its size of 4e-51.
  EXPECT_TRUE(Agree({MultivariateNormalDensity(Vector{9, -8, 1, 2}, box.covariance)->density},
                    {3.579411664637005e-51}));
}

// The log form agrees with the plain one, and keeps a probability far below the smallest double:
// with independent variables GHK is exact, ln P = sum ln Phi(limit), with slopes the Mills ratios.
TEST(MultivariateNormal, OrthantsInLogarithms) {
  const NormalRectangle box = FourDimensions();
  const auto simulator = GhkSimulator::For(box.covariance, 500, RandomGenerator());
  const Vector limits{0.3, -0.5, 1.2, 0.1};
  // The second variable is taken on its other side, so the signs of the slopes are tested along
  // with their sizes.
  const Vector sides{1, -1, 1, 1};
  const GhkSimulator::Orthant plain = simulator->OrthantWithSlopes(limits, sides, 3);
  const GhkSimulator::LogOrthant logs = simulator->LogOrthantWithSlopes(limits, sides, 3);
  EXPECT_NEAR(logs.log_probability, std::log(plain.probability), 1e-12);
  for (size_t i = 0; i < limits.size(); ++i) {
    // The derivative of ln P is the derivative of P divided by P, which relates the two forms
    // element by element.
    EXPECT_NEAR(logs.limit_slopes[i], plain.limit_slopes[i] / plain.probability, 1e-10) << i;
  }
  for (size_t k = 0; k < plain.factor_slopes.packed().size(); ++k) {
    EXPECT_NEAR(logs.factor_slopes.packed()[k], plain.factor_slopes.packed()[k] / plain.probability,
                1e-10)
        << k;
  }

  // Each factor has logarithm -20.74, and forty of them add up to about -829. The smallest
  // positive double is near exp(-744), so the plain probability would be 0.
  constexpr size_t kDimensions = 40;
  const auto independent =
      GhkSimulator::For(SymmetricMatrix::Identity(kDimensions), 20, RandomGenerator());
  const GhkSimulator::LogOrthant far =
      independent->LogOrthantWithSlopes(Vector(kDimensions, -6.0), Vector(kDimensions, 1.0));
  const NormalLogCdf each = LogNormalCdfWithMills(-6.0);
  EXPECT_NEAR(far.log_probability, kDimensions * each.log_cdf, 1e-9);
  // This guards the test itself: the case must stay beyond the range of a double for the
  // comparison to mean anything.
  EXPECT_LT(far.log_probability, -800);
  for (const double slope : far.limit_slopes) EXPECT_NEAR(slope, each.mills, 1e-9);
}

TEST(MultivariateNormal, OrthantsOfManyDimensions) {
  for (const size_t n : {1, 2, 3, 8}) {
    const IntegralEstimate estimate = *MultivariateNormalIntegral(EquicorrelatedOrthant(n));
    EXPECT_TRUE(estimate.accurate);
    EXPECT_NEAR(estimate.value, 1.0 / (n + 1), 1e-4);
  }
  // In 29 dimensions the exact answer is 1/30. The tolerance of 0.005 allows for the simulation
  // error of 3000 draws.
  const NormalRectangle wide = EquicorrelatedOrthant(29);
  EXPECT_NEAR(
      *ComputeMultivariateNormalProbability(wide.covariance, wide.upper, 3000, RandomGenerator()),
      1.0 / 30, 0.005);
}

TEST(MultivariateNormal, SingularAndEmptyProblems) {
  // The third variable is minus the sum of the others. x < 0 and x + y < 0 is 3/8 of the plane.
  const SymmetricMatrix singular = OuterProduct(Matrix::FromRows({{1, 0}, {0, 1}, {-1, -1}}));
  // The third variable is -(x + y), so its lower limit of 0 means x + y < 0. Together with x < 0
  // that is a sector of 135 degrees, and 135 / 360 = 0.375. Limits of 50 stand for open sides.
  EXPECT_NEAR(MultivariateNormalIntegral({singular, {-50, -50, 0}, {0, 50, 50}})->value, 0.375,
              1e-4);
  // The simulator route answers 0 for a singular covariance, where the integral above still gives
  // the probability.
  EXPECT_EQ(
      GhkRectangleProbability(singular, Vector(3, -1.0), Vector(3, 1.0), 100, RandomGenerator()),
      0.0);
  // Equal lower and upper limits enclose nothing, and the integral is refused rather than reported
  // as 0.
  EXPECT_FALSE(MultivariateNormalIntegral({SymmetricMatrix::Identity(1), {1}, {1}}));
  EXPECT_FALSE(ComputeMultivariateNormalProbability(SymmetricMatrix::Identity(2), Vector{-7, 0},
                                                    100, RandomGenerator()));
}

TEST(FisherExact, AgreesWithR) {
  // A failed run becomes -1, which no p-value can equal, so a refusal fails the comparison instead
  // of going unnoticed.
  const auto p = [](std::initializer_list<std::initializer_list<double>> rows) {
    const ExactTestResult result = RunExactTableTest(Matrix::FromRows(rows));
    return result.failure ? -1.0 : result.p_value;
  };
  const auto obstacle = [](std::initializer_list<std::initializer_list<double>> rows) {
    const ExactTestResult result = RunExactTableTest(Matrix::FromRows(rows));
    return result.failure ? std::optional(result.failure->obstacle) : std::nullopt;
  };
  // For the first table the margins allow 1, 16, 36, 16 and 1 of 70 arrangements. Those no more
  // likely than the observed 16 add up to 34/70 = 0.4857.
  EXPECT_TRUE(
      Agree({p({{3, 1}, {1, 3}}), p({{1, 3, 10, 6}, {2, 3, 10, 7}, {1, 6, 14, 12}, {0, 1, 9, 11}}),
             p({{1, 2, 2, 1, 2, 0, 1}, {2, 0, 0, 6, 1, 2, 7}}),
             p({{20, 11, 5}, {8, 15, 14}, {3, 9, 12}}), p({{5000, 4900}, {4800, 5100}}),
             p({{2, 0, 1, 2, 6}, {1, 3, 1, 1, 1}, {1, 0, 3, 1, 0}, {1, 2, 1, 2, 0}})},
            {0.4857142857142858, 0.782684938965675, 0.03184607916873322, 0.001675717329038109,
             0.004673887051894177, 0.0911177720258471},
            1e-9));
  using Obstacles = std::vector<std::optional<ExactTestObstacle>>;
  using enum ExactTestObstacle;
  // The cases run through a negative cell, an empty table, a single column and a table too large
  // to enumerate. An empty row beside a filled one is no obstacle: the margins then admit a single
  // table, so its p-value below is 1.
  EXPECT_EQ((Obstacles{obstacle({{1, -1}, {1, 1}}), obstacle({{0, 0}}), obstacle({{1}, {2}}),
                       obstacle({{2, 3}, {0, 0}}),
                       obstacle({{90, 80, 70}, {60, 99, 85}, {75, 64, 88}, {70, 70, 90}})}),
            (Obstacles{NegativeCell, AllZero, OneColumn, std::nullopt, TooManyNodes}));
  EXPECT_EQ(p({{2, 3}, {0, 0}}), 1.0);
  // The probability of the table itself is C(4,3) * C(4,1) / C(8,4) = 16/70.
  EXPECT_NEAR(RunExactTableTest(Matrix::FromRows({{3, 1}, {1, 3}})).table_probability, 16.0 / 70,
              1e-14);
}

TEST(FisherExact, TheHybridRuleComesClose) {
  const Matrix table = Matrix::FromRows({{20, 15, 12}, {14, 15, 19}, {10, 16, 22}});
  const double exact = RunExactTableTest(table, std::nullopt).p_value;
  const double hybrid = RunExactTableTest(table, HybridRule{}).p_value;
  // Without this check the comparison of closeness would also pass if the hybrid rule had no
  // effect.
  EXPECT_NE(hybrid, exact);
  EXPECT_NEAR(hybrid, exact, 0.01);
}

}  // namespace
}  // namespace rorode
