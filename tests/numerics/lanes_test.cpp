// exp and log of lanes, and the links over blocks that stand on them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "numerics/lanes.h"
#include "numerics/probability/links.h"
#include "numerics/probability/normal.h"

namespace rorode {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The distance of a from the exact value in units of the last place of the exact value.
double UnitsInLastPlace(double a, long double exact) {
  // The difference of two equal infinities would be NaN, so they are handled first.
  if (std::isinf(a) && a == exact) return 0;
  const double rounded = static_cast<double>(exact);
  // The unit is the gap to the next double away from zero. Among subnormal numbers it is the
  // smallest positive double, so the measure remains usable there.
  const double unit = std::nextafter(std::abs(rounded), kInfinity) - std::abs(rounded);
  // The subtraction is done in long double, because in double it would round away the fraction of
  // a unit that is being measured.
  return static_cast<double>(std::abs(a - exact) / unit);
}

// Broadcast puts x in each lane, so reading the first is enough.
double ExpOf(double x) { return Exp(Broadcast(x))[0]; }
double LogOf(double x) { return Log(Broadcast(x))[0]; }

TEST(Lanes, ExpAndLogAreWithinAnUnitInTheLastPlace) {
  // The range runs from subnormal results at -745 up to just below the overflow near 709.78.
  for (double x = -745; x < 709.7; x += 0.0137) {
    ASSERT_LT(UnitsInLastPlace(ExpOf(x), std::exp(static_cast<long double>(x))), 1) << x;
  }
  // A finer grid covers the arguments near 0, where the results lie close to 1.
  for (double x = -3; x < 3; x += 1e-4) {
    ASSERT_LT(UnitsInLastPlace(ExpOf(x), std::exp(static_cast<long double>(x))), 1) << x;
  }
  // Steps by a factor cover the exponents evenly, starting among the subnormal numbers.
  for (double x = 1e-320; x < 1e300; x *= 1.0123) {
    ASSERT_LT(UnitsInLastPlace(LogOf(x), std::log(static_cast<long double>(x))), 1) << x;
  }
  // Near 1 the logarithm approaches 0, so an absolute error that is harmless elsewhere would be
  // many units in the last place.
  for (double x = 0.5; x < 2; x += 1e-5) {
    ASSERT_LT(UnitsInLastPlace(LogOf(x), std::log(static_cast<long double>(x))), 1) << x;
  }
}

TEST(Lanes, ExpAndLogReachTheirLimits) {
  EXPECT_EQ(ExpOf(0), 1);
  // e^-746 is less than half the smallest subnormal number and rounds to 0, whereas e^-745.1 is
  // just above that half.
  EXPECT_EQ(ExpOf(-746), 0);
  EXPECT_EQ(ExpOf(-kInfinity), 0);
  EXPECT_EQ(ExpOf(-745.1), std::exp(-745.1));  // the smallest subnormal number
  EXPECT_EQ(ExpOf(-740), std::exp(-740.0));
  // The logarithm of the largest double is about 709.783, so 709.79 already overflows.
  EXPECT_EQ(ExpOf(709.79), kInfinity);
  EXPECT_EQ(ExpOf(kInfinity), kInfinity);
  EXPECT_TRUE(std::isnan(ExpOf(std::nan(""))));
  EXPECT_EQ(LogOf(1), 0);
  EXPECT_EQ(LogOf(0), -kInfinity);
  EXPECT_EQ(LogOf(kInfinity), kInfinity);
  EXPECT_EQ(LogOf(std::numeric_limits<double>::denorm_min()),
            std::log(std::numeric_limits<double>::denorm_min()));
  EXPECT_TRUE(std::isnan(LogOf(-1)));
  EXPECT_TRUE(std::isnan(LogOf(std::nan(""))));
}

// e^x - 1 and ln(1 + x) against the library's in long double, near 0 above all, and their limits.
TEST(Lanes, ExpMinusOneAndLogOnePlusAreAccurate) {
  double worst_exp = 0;
  double worst_log = 0;
  for (double x = 1e-310; x < 709.7; x *= 1.0007) {
    // Both signs are taken at each size, since cancellation differs on the two sides of 0.
    for (const double t : {x, -x}) {
      worst_exp = std::max(
          worst_exp, UnitsInLastPlace(ExpMinusOne(t), std::expm1(static_cast<long double>(t))));
      // ln(1 + t) is finite only above -1; the limit itself and the values below it are checked
      // separately.
      if (t > -1) {
        worst_log = std::max(
            worst_log, UnitsInLastPlace(LogOnePlus(t), std::log1p(static_cast<long double>(t))));
      }
    }
  }
  // The bounds are wider than the single unit demanded of Exp and Log.
  EXPECT_LT(worst_exp, 2.5);
  EXPECT_LT(worst_log, 2);
  EXPECT_EQ(ExpMinusOne(0), 0);
  // A negative zero must keep its sign, which a comparison with 0 would not show.
  EXPECT_TRUE(std::signbit(ExpMinusOne(-0.0)));
  // Computing e^x first and then subtracting 1 would give 0 here, because 1 + 1e-300 rounds to 1.
  EXPECT_EQ(ExpMinusOne(1e-300), 1e-300);
  // e^-50 is about 2e-22, far below the spacing of doubles near 1, so the rounded result is
  // exactly -1.
  EXPECT_EQ(ExpMinusOne(-50), -1);
  EXPECT_EQ(ExpMinusOne(-kInfinity), -1);
  EXPECT_EQ(ExpMinusOne(710), kInfinity);
  EXPECT_EQ(ExpMinusOne(kInfinity), kInfinity);
  EXPECT_TRUE(std::isnan(ExpMinusOne(std::nan(""))));
  EXPECT_EQ(LogOnePlus(0), 0);
  EXPECT_EQ(LogOnePlus(std::numeric_limits<double>::denorm_min()),
            std::numeric_limits<double>::denorm_min());
  EXPECT_EQ(LogOnePlus(-1), -kInfinity);
  EXPECT_EQ(LogOnePlus(kInfinity), kInfinity);
  EXPECT_TRUE(std::isnan(LogOnePlus(-2)));
  EXPECT_TRUE(std::isnan(LogOnePlus(std::nan(""))));
}

// The functions of one number and those of each element of a span give the bits of the lanes.
TEST(Lanes, FunctionsOfOneNumberAndOfSpansAreThoseOfTheLanes) {
  constexpr double kSmallest = std::numeric_limits<double>::min();
  constexpr double kTiniest = std::numeric_limits<double>::denorm_min();
  // The list gathers limits of range, both zeros, subnormal numbers, infinities and NaN; the loops
  // after it add ordinary values and sizes across the whole scale.
  std::vector<double> x{-746,
                        -745.1,
                        -700,
                        -1,
                        -1e-300,
                        0,
                        -0.0,
                        1e-300,
                        0.5,
                        1,
                        2,
                        700,
                        709.7,
                        709.8,
                        kSmallest,
                        kTiniest,
                        3 * kTiniest,
                        -kSmallest,
                        kInfinity,
                        -kInfinity,
                        std::numeric_limits<double>::max(),
                        std::nan("")};
  for (double t = -30; t < 30; t += 0.37) x.push_back(t);
  for (double t = 1e-320; t < 1e300; t *= 1.37) x.insert(x.end(), {t, -t});
  std::vector<double> e(x.size()), positive(x.size()), logs(x.size());
  ExpOfEach(x, e);
  // Log is compared on absolute values, so that the list yields numbers and not mostly NaN.
  std::transform(x.begin(), x.end(), positive.begin(), [](double t) { return std::abs(t); });
  LogOfEach(positive, logs);
  // The same bits, NaN as NaN.
  const auto same = [](double a, double b) { return std::isnan(a) ? std::isnan(b) : a == b; };
  for (size_t i = 0; i < x.size(); ++i) {
    ASSERT_TRUE(same(Exp(x[i]), ExpOf(x[i]))) << x[i];
    ASSERT_TRUE(same(e[i], ExpOf(x[i]))) << x[i];
    ASSERT_TRUE(same(Log(positive[i]), LogOf(positive[i]))) << x[i];
    ASSERT_TRUE(same(logs[i], LogOf(positive[i]))) << x[i];
    ASSERT_TRUE(same(LogOnePlus(x[i]), LogOnePlus(Broadcast(x[i]))[0])) << x[i];
    ASSERT_TRUE(same(ExpMinusOne(x[i]), ExpMinusOne(Broadcast(x[i]))[0])) << x[i];
  }
}

// The links over a block, against their functions of one x; and each element the same to the last
// bit wherever it lies in a block, and in a block of any length.
TEST(Lanes, LinksOverBlocksAgreeWithThoseOfOneArgument) {
  // The fixed arguments reach far into both tails, where a cumulative probability underflows to 0
  // or rounds to 1, and the loop fills the middle.
  std::vector<double> x{-1e12, -1e3, -40, -38.5, -20, -5, -0.1, 0, 1e-300, 1, 9, 37, 40, 1e3, 1e12};
  for (double t = -12; t < 12; t += 0.01) x.push_back(t);
  const size_t n = x.size();
  std::vector<double> log_cdf(n), mills(n), log_logistic(n), slope(n), curvature(n);
  std::vector<double> normal_cdf(n), normal_density(n), logistic_cdf(n), logistic_density(n);
  LogNormalCdfWithMills(x, log_cdf, mills);
  LogLogisticCdf(x, log_logistic, slope, curvature);
  StandardNormalCdfAndDensity(x, normal_cdf, normal_density);
  LogisticCdf(x, logistic_cdf, logistic_density);
  const auto near = [](double a, double b) {
    // Equality comes first because it also accepts equal infinities, whose difference is NaN. The
    // tiny absolute term lets results that have all but underflowed differ.
    return a == b || std::abs(a - b) <= 1e-15 * std::abs(b) + 1e-300;
  };
  for (size_t i = 0; i < n; ++i) {
    const NormalLogCdf normal = LogNormalCdfWithMills(x[i]);
    EXPECT_TRUE(near(log_cdf[i], normal.log_cdf)) << x[i] << " " << log_cdf[i];
    EXPECT_TRUE(near(mills[i], normal.mills)) << x[i] << " " << mills[i];
    const LogisticPoint logistic = LogisticCdfWithDerivatives(x[i]);
    // The exponent is never positive, so nothing overflows: at x = -1000 this gives -1000 - ln(1 +
    // 0), whereas ln(1 + e^1000) would be infinite.
    const double expected = std::min(x[i], 0.0) - std::log1p(std::exp(-std::abs(x[i])));
    EXPECT_TRUE(near(log_logistic[i], expected)) << x[i] << " " << log_logistic[i];
    // Neither form serves both tails. At x = 40 the cdf rounds to 1 and 1 - cdf loses the slope of
    // e^-40, which the second form keeps. At x = -1000 the second form is infinity times 0, and
    // the first gives 1.
    EXPECT_TRUE(near(slope[i], 1 - logistic.cdf) || near(slope[i], std::exp(-x[i]) * logistic.cdf))
        << x[i];
    EXPECT_TRUE(near(curvature[i], -logistic.density)) << x[i];
    const NormalCdfPoint point = StandardNormalCdfAndDensity(x[i]);
    EXPECT_TRUE(near(normal_cdf[i], point.cdf)) << x[i];
    EXPECT_TRUE(near(normal_density[i], point.density)) << x[i];
    EXPECT_TRUE(near(logistic_cdf[i], logistic.cdf)) << x[i];
    EXPECT_TRUE(near(logistic_density[i], logistic.density)) << x[i];

    // Blocks of 1, 3 and 6 elements put x[i] at different places in the lanes and in any
    // remainder.
    for (size_t length : {1, 3, 6}) {
      // The part ends at element i when enough elements precede it: for i = 5 and length 3 it
      // holds 3, 4 and 5. Nearer the start it begins at 0, and i - begin still finds the element.
      const size_t begin = i >= length ? i + 1 - length : 0;
      const std::span<const double> part = std::span(x).subspan(begin, std::min(length, n - begin));
      std::vector<double> value(part.size()), ratio(part.size());
      LogNormalCdfWithMills(part, value, ratio);
      // Exact equality is required from here on, since a result must not depend on how the caller
      // cuts up the data.
      ASSERT_EQ(value[i - begin], log_cdf[i]) << x[i];
      ASSERT_EQ(ratio[i - begin], mills[i]) << x[i];
      std::vector<double> logistic_value(part.size()), s(part.size()), c(part.size());
      LogLogisticCdf(part, logistic_value, s, c);
      ASSERT_EQ(logistic_value[i - begin], log_logistic[i]) << x[i];
      ASSERT_EQ(s[i - begin], slope[i]) << x[i];
      std::vector<double> cdf(part.size()), density(part.size());
      StandardNormalCdfAndDensity(part, cdf, density);
      ASSERT_EQ(cdf[i - begin], normal_cdf[i]) << x[i];
      ASSERT_EQ(density[i - begin], normal_density[i]) << x[i];
      LogisticCdf(part, cdf, density);
      ASSERT_EQ(cdf[i - begin], logistic_cdf[i]) << x[i];
      ASSERT_EQ(density[i - begin], logistic_density[i]) << x[i];
    }
  }
}

}  // namespace
}  // namespace rorode
