/*
 * Evaluates the gamma and beta families of functions for statistical use, with a defined result at
 * the edges of their domains. LogFactorial reads a table for small whole numbers and otherwise
 * goes through LogGamma, which picks a method by the size of its argument. The incomplete ratios
 * settle degenerate arguments first, then ask numlib, and fall back on a limiting distribution
 * when it returns nothing. That fallback runs one way, from beta to gamma to normal. The digamma,
 * trigamma and beta functions also pass to numlib, and except in GammaDigammaTrigamma a failure
 * there becomes 0.
 */
#include "numerics/probability/special_functions.h"

#include <array>
#include <cmath>

#include "numerics/lanes.h"
#include "numerics/probability/normal.h"
#include "numlib/special.h"

namespace rorode {
namespace {

// Is both the length of the table and the bound that LogFactorial tests. Raising it without adding
// entries would still compile, but std::array fills the missing places with 0, and LogFactorial
// would return those zeros as logarithms.
constexpr size_t kTabulatedFactorials = 256;

// ln n! for n = 0, 1, ..., 255, each the double nearest to the exact value: the same on every
// processor, as a library's lgamma need not be.
constexpr std::array<double, kTabulatedFactorials> kLogFactorials{0.0,
                                                                  0.0,
                                                                  0.6931471805599453,
                                                                  1.791759469228055,
                                                                  3.1780538303479458,
                                                                  4.787491742782046,
                                                                  6.579251212010101,
                                                                  8.525161361065415,
                                                                  10.60460290274525,
                                                                  12.801827480081469,
                                                                  15.104412573075516,
                                                                  17.502307845873887,
                                                                  19.987214495661885,
                                                                  22.552163853123425,
                                                                  25.19122118273868,
                                                                  27.89927138384089,
                                                                  30.671860106080672,
                                                                  33.50507345013689,
                                                                  36.39544520803305,
                                                                  39.339884187199495,
                                                                  42.335616460753485,
                                                                  45.38013889847691,
                                                                  48.47118135183523,
                                                                  51.60667556776438,
                                                                  54.78472939811232,
                                                                  58.00360522298052,
                                                                  61.261701761002,
                                                                  64.55753862700634,
                                                                  67.88974313718154,
                                                                  71.25703896716801,
                                                                  74.65823634883016,
                                                                  78.0922235533153,
                                                                  81.55795945611504,
                                                                  85.05446701758152,
                                                                  88.58082754219768,
                                                                  92.1361756036871,
                                                                  95.7196945421432,
                                                                  99.33061245478743,
                                                                  102.96819861451381,
                                                                  106.63176026064346,
                                                                  110.32063971475739,
                                                                  114.0342117814617,
                                                                  117.77188139974507,
                                                                  121.53308151543864,
                                                                  125.3172711493569,
                                                                  129.12393363912722,
                                                                  132.95257503561632,
                                                                  136.80272263732635,
                                                                  140.67392364823425,
                                                                  144.5657439463449,
                                                                  148.47776695177302,
                                                                  152.40959258449735,
                                                                  156.3608363030788,
                                                                  160.3311282166309,
                                                                  164.32011226319517,
                                                                  168.32744544842765,
                                                                  172.3527971391628,
                                                                  176.39584840699735,
                                                                  180.45629141754378,
                                                                  184.53382886144948,
                                                                  188.6281734236716,
                                                                  192.7390472878449,
                                                                  196.86618167289,
                                                                  201.00931639928152,
                                                                  205.1681994826412,
                                                                  209.34258675253685,
                                                                  213.53224149456327,
                                                                  217.73693411395422,
                                                                  221.95644181913033,
                                                                  226.1905483237276,
                                                                  230.43904356577696,
                                                                  234.70172344281826,
                                                                  238.97838956183432,
                                                                  243.2688490029827,
                                                                  247.57291409618688,
                                                                  251.8904022097232,
                                                                  256.22113555000954,
                                                                  260.5649409718632,
                                                                  264.9216497985528,
                                                                  269.2910976510198,
                                                                  273.6731242856937,
                                                                  278.0675734403661,
                                                                  282.4742926876304,
                                                                  286.893133295427,
                                                                  291.3239500942703,
                                                                  295.76660135076065,
                                                                  300.22094864701415,
                                                                  304.6868567656687,
                                                                  309.1641935801469,
                                                                  313.65282994987905,
                                                                  318.1526396202093,
                                                                  322.66349912672615,
                                                                  327.1852877037752,
                                                                  331.7178871969285,
                                                                  336.26118197919845,
                                                                  340.815058870799,
                                                                  345.37940706226686,
                                                                  349.95411804077025,
                                                                  354.5390855194408,
                                                                  359.1342053695754,
                                                                  363.73937555556347,
                                                                  368.35449607240474,
                                                                  372.979468885689,
                                                                  377.61419787391867,
                                                                  382.25858877306,
                                                                  386.91254912321756,
                                                                  391.5759882173296,
                                                                  396.24881705179155,
                                                                  400.93094827891576,
                                                                  405.6222961611449,
                                                                  410.32277652693733,
                                                                  415.03230672824964,
                                                                  419.7508055995447,
                                                                  424.4781934182571,
                                                                  429.21439186665157,
                                                                  433.9593239950148,
                                                                  438.71291418612117,
                                                                  443.47508812091894,
                                                                  448.2457727453846,
                                                                  453.0248962384961,
                                                                  457.81238798127816,
                                                                  462.6081785268749,
                                                                  467.4121995716082,
                                                                  472.2243839269806,
                                                                  477.04466549258564,
                                                                  481.87297922988796,
                                                                  486.7092611368394,
                                                                  491.553448223298,
                                                                  496.40547848721764,
                                                                  501.2652908915793,
                                                                  506.1328253420349,
                                                                  511.008022665236,
                                                                  515.8908245878224,
                                                                  520.7811737160441,
                                                                  525.679013515995,
                                                                  530.5842882944335,
                                                                  535.4969431801695,
                                                                  540.4169241059976,
                                                                  545.3441777911548,
                                                                  550.2786517242855,
                                                                  555.2202941468948,
                                                                  560.169054037273,
                                                                  565.1248810948744,
                                                                  570.0877257251342,
                                                                  575.0575390247102,
                                                                  580.0342727671308,
                                                                  585.0178793888391,
                                                                  590.0083119756179,
                                                                  595.005524249382,
                                                                  600.0094705553274,
                                                                  605.0201058494237,
                                                                  610.0373856862386,
                                                                  615.0612662070849,
                                                                  620.0917041284773,
                                                                  625.128656730891,
                                                                  630.1720818478102,
                                                                  635.2219378550598,
                                                                  640.278183660408,
                                                                  645.340778693435,
                                                                  650.4096828956552,
                                                                  655.4848567108891,
                                                                  660.5662610758735,
                                                                  665.653857411106,
                                                                  670.7476076119127,
                                                                  675.8474740397369,
                                                                  680.9534195136374,
                                                                  686.065407301994,
                                                                  691.1834011144108,
                                                                  696.307365093814,
                                                                  701.437263808737,
                                                                  706.5730622457874,
                                                                  711.71472580229,
                                                                  716.8622202791034,
                                                                  722.0155118736012,
                                                                  727.1745671728157,
                                                                  732.3393531467393,
                                                                  737.5098371417774,
                                                                  742.6859868743512,
                                                                  747.8677704246434,
                                                                  753.0551562304842,
                                                                  758.2481130813743,
                                                                  763.4466101126401,
                                                                  768.6506167997169,
                                                                  773.8601029525583,
                                                                  779.0750387101673,
                                                                  784.2953945352457,
                                                                  789.5211412089589,
                                                                  794.7522498258135,
                                                                  799.9886917886435,
                                                                  805.230438803703,
                                                                  810.4774628758636,
                                                                  815.7297363039102,
                                                                  820.9872316759379,
                                                                  826.2499218648428,
                                                                  831.5177800239062,
                                                                  836.7907795824699,
                                                                  842.0688942417004,
                                                                  847.3520979704384,
                                                                  852.640365001133,
                                                                  857.9336698258575,
                                                                  863.2319871924054,
                                                                  868.5352921004645,
                                                                  873.8435597978657,
                                                                  879.1567657769075,
                                                                  884.4748857707517,
                                                                  889.7978957498901,
                                                                  895.1257719186798,
                                                                  900.4584907119452,
                                                                  905.7960287916464,
                                                                  911.1383630436112,
                                                                  916.4854705743287,
                                                                  921.8373287078048,
                                                                  927.1939149824768,
                                                                  932.5552071481862,
                                                                  937.9211831632081,
                                                                  943.2918211913358,
                                                                  948.6670995990199,
                                                                  954.0469969525603,
                                                                  959.4314920153495,
                                                                  964.8205637451659,
                                                                  970.2141912915183,
                                                                  975.6123539930361,
                                                                  981.0150313749083,
                                                                  986.4222031463685,
                                                                  991.8338491982234,
                                                                  997.249949600428,
                                                                  1002.6704845997002,
                                                                  1008.0954346171816,
                                                                  1013.5247802461361,
                                                                  1018.9585022496902,
                                                                  1024.3965815586134,
                                                                  1029.8389992691352,
                                                                  1035.2857366408016,
                                                                  1040.7367750943672,
                                                                  1046.192096209725,
                                                                  1051.6516817238692,
                                                                  1057.1155135288948,
                                                                  1062.5835736700299,
                                                                  1068.0558443437014,
                                                                  1073.5323078956328,
                                                                  1079.0129468189748,
                                                                  1084.4977437524656,
                                                                  1089.9866814786221,
                                                                  1095.4797429219627,
                                                                  1100.976911147256,
                                                                  1106.4781693578007,
                                                                  1111.983500893733,
                                                                  1117.492889230361,
                                                                  1123.006317976526,
                                                                  1128.5237708729908,
                                                                  1134.045231790853,
                                                                  1139.5706847299848,
                                                                  1145.100113817496,
                                                                  1150.6335033062237,
                                                                  1156.1708375732421,
                                                                  1161.7121011184006};

// (x - 1/2)(ln x - 1) + ln(2 pi) / 2 - 1/2 + Stirling's series, for x of 16 or more: the first
// term of the series left out is below 1e-19 of the value.
double StirlingLogGamma(double x) {
  // The product below expands to (x - 1/2) ln x - x + 1/2, while the formula wants no such half,
  // so the constant is ln(2π) / 2 = 0.918938... less 0.5.
  constexpr double kLogRootTwoPiLessHalf = 0.41893853320467274178;
  // The series has only odd powers of 1/x: one factor z stands outside, and the bracket is a
  // polynomial in y = 1/x².
  const double z = 1.0 / x;
  const double y = z * z;
  // The nested minus signs produce the alternating signs of the series: 1/(12x) - 1/(360x³) +
  // 1/(1260x⁵) and so on, down to 1/(156x¹³). At x = 16 the first term is 0.0052083 and the second
  // about 6.8e-7, so the later ones matter only in the last digits.
  const double series =
      z *
      (1.0 / 12 - y * (1.0 / 360 -
                       y * (1.0 / 1260 -
                            y * (1.0 / 1680 - y * (1.0 / 1188 - y * (691.0 / 360360 - y / 156))))));
  // Joining ln x - 1 into one factor avoids forming x ln x and x apart and subtracting them. At x
  // = 16 the product is 15.5 · 1.7725887 = 27.475125; with the constant 0.418939 and the series
  // 0.005208 it comes to 27.89927, which agrees with the entry for 15! in the table. The small
  // terms are summed first, so that less of them is rounded away.
  return (x - 0.5) * (Log(x) - 1.0) + (kLogRootTwoPiLessHalf + series);
}

// The limit of a gamma distribution, for shapes beyond the reach of the series (Wilson-Hilferty).
double GammaNormalScore(double a, double x) {
  // For a gamma variable X of shape a, the cube root of X / a is nearly normal with mean 1 -
  // 1/(9a) and variance 1/(9a), and this is its standard score. At a = x = 1e6 it is 3000 ·
  // 1.11e-7 = 3.3e-4, so the lower ratio becomes 0.50013: a little above one half, because the
  // mean of a gamma distribution lies above its median. Needs a > 0, which the callers have
  // checked.
  return 3.0 * std::sqrt(a) * (std::cbrt(x / a) + 1.0 / (9.0 * a) - 1.0);
}

// The limits of a beta distribution: gamma when one shape dwarfs the other, and otherwise normal.
double LimitOfBetaRatio(double x, double a, double b) {
  // Sets how far apart the shapes must be for a gamma limit to be used. Past both tests, b / a
  // lies between 1e-5 and 1e5, so neither shape is negligible beside the other. The caller must
  // have x strictly inside (0, 1) and both shapes positive, or the logarithms and quotients below
  // would not be finite.
  constexpr double kDwarfs = 1e5;
  // When b is large, -b ln(1 - X) is close to a gamma variable of shape a, and it grows with X, so
  // the lower ratio applies. For a = 2, b = 1e6 and x = 1e-6 the argument is about 1 and the
  // result about 1 - 2/e = 0.264. log1p keeps the digits of a small x that 1 - x would round away.
  if (b > kDwarfs * a) return IncompleteGammaRatio(a, -b * std::log1p(-x));
  // The mirror case: -a ln X is close to a gamma variable of shape b, but it falls as X grows. X
  // below x therefore means the gamma variable is above its limit, which calls for the upper
  // ratio.
  if (a > kDwarfs * b) return UpperIncompleteGammaRatio(b, -a * std::log(x));
  // Equal to a / (a + b), but b / a is bounded here, so the mean is sound even where the sum of
  // two huge shapes would overflow.
  const double mean = 1.0 / (1.0 + b / a);
  // For enormous shapes the variance below can come out as 0, and at the mean the score would then
  // be 0 / 0. Away from the mean a zero variance does no harm: the score is infinite and the cdf
  // gives 0 or 1.
  if (x == mean) return 0.5;
  // The variance of the beta distribution is mean (1 - mean) / (a + b + 1). For a = b = 1e8 and x
  // = 0.50005 the standard deviation is about 3.54e-5, the score 1.414 and the result 0.921.
  return StandardNormalCdf((x - mean) / std::sqrt(mean * (1.0 - mean) / (a + b + 1.0)));
}

}  // namespace

// The order of the tests matters: arguments with no usable value leave first, and the huge ones
// must be caught before the Stirling branch, whose test they would also pass. Between 1e-9 and 16
// the library function does the work. A NaN fails each comparison and so reaches lgamma_r.
double LogGamma(double x) {
  constexpr double kSmallest = 1e-9;
  constexpr double kLargest = 1e10;
  // A finite marker instead of an infinity or NaN. It is returned for zero, for every negative
  // argument and for positive ones up to 1e-9, although lnΓ is defined between many of the
  // negative poles, so callers cannot use this function there.
  constexpr double kUndefined = -1e30;
  if (x <= kSmallest) return kUndefined;
  constexpr double kStirling = 16;
  // Keeps only x ln x - x. What is left out is about half of ln x, near 10.6 at x = 1e10, where
  // the value itself is about 2.2e11.
  if (x > kLargest) return x * (Log(x) - 1.0);
  if (x >= kStirling) return StirlingLogGamma(x);
  // lgamma_r reports the sign of Γ(x) here. It is not read, because Γ is positive for the positive
  // x that get this far.
  int sign = 0;
  return lgamma_r(x, &sign);  // std::lgamma writes a global, so threads cannot share it
}

// Accepts any real n, reading n! as Γ(n + 1). For n = 5 the table gives 4.7875 = ln 120; for n =
// 4.5 the conversion yields 4, which differs from n, so LogGamma(5.5) = 3.958 is returned. From n
// = 256 on LogGamma is called with at least 257, in the range of Stirling's series or beyond. A
// negative n also goes there, and n = -1 or less receives its marker -1e30.
double LogFactorial(double n) {
  // A whole number of the table is told by its conversion, which costs less than floor.
  if (n >= 0 && n < kTabulatedFactorials) {
    // The range test must come before this conversion, since turning a negative, NaN or oversized
    // double into an unsigned integer is undefined. A NaN fails the test and goes to LogGamma.
    const auto whole = static_cast<size_t>(n);
    if (static_cast<double>(whole) == n) return kLogFactorials[whole];
  }
  return LogGamma(n + 1);
}

// Zero stands for a missing result: x of 0 or less, NaN, or a failure in numlib. It is not
// distinct from a true value, as the digamma function itself passes through 0 near x = 1.4616; a
// caller that must tell the two apart has to check x itself or use GammaDigammaTrigamma.
double Digamma(double x) { return x > 0.0 ? numlib::Digamma(x).value_or(0.0) : 0.0; }

// Follows the same convention as Digamma, but here 0 does stand out, since the trigamma function
// is positive at every finite x > 0. A caller that divides by the result must still expect it.
double Trigamma(double x) { return x > 0.0 ? numlib::Trigamma(x).value_or(0.0) : 0.0; }

// Unlike the two functions above, this one takes negative arguments and reports failure as an
// empty result, so all three values are present together or not at all.
std::optional<GammaPoint> GammaDigammaTrigamma(double x) {
  // Γ and its logarithmic derivatives have poles at 0 and at the negative whole numbers. Arguments
  // within 1e-5 of 0 on either side are refused, and negative ones within 1e-9 of a whole number:
  // -2.0000000001 is turned away, while -2.5, half a unit from the nearest pole, goes on.
  if (std::abs(x) < 1e-5 || (x < 0.0 && std::abs(x - std::round(x)) < 1e-9)) return std::nullopt;
  // The qualified name is essential. A plain Digamma would find the function above, whose 0 for a
  // negative x would convert to a filled optional and pass the check below as a value.
  const std::optional<double> digamma = numlib::Digamma(x);
  const std::optional<double> trigamma = numlib::Trigamma(x);
  if (!digamma || !trigamma) return std::nullopt;
  // std::tgamma exceeds the range of a double for x above about 171.6 and gives infinity, which is
  // passed on while the other two values remain finite.
  return GammaPoint{std::tgamma(x), *digamma, *trigamma};
}

// The beta function is positive whenever both arguments are, so 0 marks an argument that is not
// positive, a NaN, or a failure in numlib. The negated test is what catches the NaN.
double BetaFunction(double a, double b) {
  if (!(a > 0.0 && b > 0.0)) return 0.0;
  return numlib::Beta(a, b).value_or(0.0);
}

// The share of a gamma distribution of shape a and scale 1 that lies below x. Its value and that
// of UpperIncompleteGammaRatio are meant to add up to 1, so an edge rule changed in one must be
// changed in the other.
double IncompleteGammaRatio(double a, double x) {
  // This test comes before the one on a, so an x of 0 or less gives 0 whatever the shape is. A NaN
  // in x is caught here too.
  if (!(x > 0.0)) return 0.0;
  // As the shape shrinks to 0 the distribution gathers at 0, so all of it lies below any positive
  // x. The upper ratio returns 0 for the same reason.
  if (!(a > 0.0)) return 1.0;
  if (const std::optional<double> p = numlib::GammaLower(a, x)) return *p;
  // Reached only when numlib returns no value. Both arguments are positive by now, so the
  // division, cube root and square root in the score are well defined.
  return StandardNormalCdf(GammaNormalScore(a, x));
}

// Computed in its own right and not as 1 minus the lower ratio, which would lose the digits of a
// small upper tail and round to 0 once that tail fell below about 1e-17.
double UpperIncompleteGammaRatio(double a, double x) {
  if (!(x > 0.0)) return 1.0;
  if (!(a > 0.0)) return 0.0;
  if (const std::optional<double> q = numlib::GammaUpper(a, x)) return *q;
  // Φ(-s) equals 1 - Φ(s) without the subtraction. For a score of 10 it gives about 7.6e-24, where
  // 1 - Φ(10) would come out as 0.
  return StandardNormalCdf(-GammaNormalScore(a, x));
}

// The share of a beta distribution with shapes a and b that lies below x. Here x comes first, but
// numlib::BetaLower takes it last; since all three are doubles, the compiler would not notice an
// exchange.
double IncompleteBetaRatio(double x, double a, double b) {
  // Tested before the shapes, so an x of 1 or more gives 1 even when a or b is not positive.
  if (x >= 1.0) return 1.0;
  // Returns 0 for an x of 0 or less, for a shape that is not positive and for a NaN in any
  // argument. What passes has x strictly between 0 and 1 and positive shapes, which is what
  // LimitOfBetaRatio relies on.
  if (!(x > 0.0 && a > 0.0 && b > 0.0)) return 0.0;
  if (const std::optional<double> p = numlib::BetaLower(a, b, x)) return *p;
  // Chooses by the ratio of the shapes, not by the reason for the failure. When it takes a gamma
  // limit, numlib is asked once more, for the gamma ratio, and only if that fails too does the
  // normal score decide.
  return LimitOfBetaRatio(x, a, b);
}

}  // namespace rorode
