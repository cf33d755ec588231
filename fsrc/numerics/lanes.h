// Four doubles at a time, for the loops over blocks of rows, and exp and log of our own for them.
// Every lane takes the same operations in the same order, rounded as IEEE arithmetic rounds them,
// with no fused multiply-add: a result is the same to the last bit on every processor, whichever
// version of a function runs, in whatever lane an element falls.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <limits>
#include <span>
#include <type_traits>

// Both versions of such a function do the same operations in the same order.
#if defined(__x86_64__) && defined(__ELF__)
#define RORODE_WIDE_VECTORS __attribute__((target_clones("avx2", "default")))
#else
#define RORODE_WIDE_VECTORS
#endif

// Functions of lanes are inlined into the loops of the file that includes this header, so how a
// call would pass lanes to a function of another file does not matter to it.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace rorode {

// Four consecutive rows of a column.
inline constexpr std::size_t kLanes = 4;
typedef double Lanes __attribute__((vector_size(kLanes * sizeof(double)), aligned(8), may_alias));
// The bits of each lane, and the masks that comparisons of lanes give.
typedef unsigned long long LaneBits
    __attribute__((vector_size(kLanes * sizeof(double)), aligned(8), may_alias));

// What a comparison of lanes gives: all bits set in the lanes where it holds, none in the others.
typedef long long LaneMask __attribute__((vector_size(kLanes * sizeof(long long))));

// Whether a comparison held in any lane.
[[gnu::always_inline]] inline bool AnyLane(const LaneMask& mask) {
  return (mask[0] | mask[1] | mask[2] | mask[3]) != 0;
}

inline const Lanes& LanesAt(const double* first) { return *reinterpret_cast<const Lanes*>(first); }

inline Lanes& LanesAt(double* first) { return *reinterpret_cast<Lanes*>(first); }

[[gnu::always_inline]] inline Lanes Broadcast(double value) { return Lanes{} + value; }

// The first `count` (at most kLanes) elements, the others 0.
[[gnu::always_inline]] inline Lanes LoadPartial(const double* first, std::size_t count) {
  if (count == kLanes) return LanesAt(first);
  double padded[kLanes] = {};
  std::copy_n(first, count, padded);
  return LanesAt(padded);
}

[[gnu::always_inline]] inline void StorePartial(double* first, const Lanes& lanes,
                                                std::size_t count) {
  if (count == kLanes) {
    LanesAt(first) = lanes;
    return;
  }
  double padded[kLanes];
  LanesAt(padded) = lanes;
  std::copy_n(padded, count, first);
}

namespace lanes_detail {

// The double that an integer below 2^51 in magnitude plus this has that integer in its low bits.
inline constexpr double kIntegerShift = 0x1.8p52;

// The functions below are written once for a Number: a double, or four of them in lanes. Both take
// the same operations in the same order, so that a double gets the bits of a lane.

[[gnu::always_inline]] inline unsigned long long BitsOf(double x) {
  return std::bit_cast<unsigned long long>(x);
}
[[gnu::always_inline]] inline LaneBits BitsOf(Lanes x) { return (LaneBits)x; }
[[gnu::always_inline]] inline double FromBits(unsigned long long bits) {
  return std::bit_cast<double>(bits);
}
[[gnu::always_inline]] inline Lanes FromBits(LaneBits bits) { return (Lanes)bits; }

// a where the condition holds and b elsewhere, without a branch, for a condition that the data
// decide and a branch would guess wrong half of the time.
[[gnu::always_inline]] inline double Select(bool condition, double a, double b) {
  const unsigned long long mask = 0ULL - static_cast<unsigned long long>(condition);
  return FromBits((BitsOf(a) & mask) | (BitsOf(b) & ~mask));
}
template <class Mask>
[[gnu::always_inline]] inline Lanes Select(const Mask& condition, Lanes a, Lanes b) {
  return condition ? a : b;
}

template <class Number>
[[gnu::always_inline]] inline Number Splat(double value) {
  if constexpr (std::is_same_v<Number, double>) {
    return value;
  } else {
    return Broadcast(value);
  }
}

// 2^k for integers k held as doubles, -1022 <= k <= 1023.
template <class Number>
[[gnu::always_inline]] inline Number PowerOfTwo(Number k) {
  const auto biased = BitsOf(k + kIntegerShift) - BitsOf(Splat<Number>(kIntegerShift)) + 1023;
  return FromBits(biased << 52);
}

// c = r - r^2 (P1 + r^2 (P2 + ...)), by which e^r = 1 + 2r / (2 - c) for |r| <= ln 2 / 2: the
// rational form of fdlibm's e_exp.c.
template <class Number>
[[gnu::always_inline]] inline Number ExpCorrection(Number r) {
  constexpr double kP1 = 1.66666666666666019037e-01, kP2 = -2.77777777770155933842e-03,
                   kP3 = 6.61375632143793436117e-05, kP4 = -1.65339022054652515390e-06,
                   kP5 = 4.13813679705723846039e-08;
  const Number t = r * r;
  return r - t * (kP1 + t * (kP2 + t * (kP3 + t * (kP4 + t * kP5))));
}

// e^x within one unit in the last place: x = k ln 2 + r, |r| <= ln 2 / 2, and e^r by the
// rational form of fdlibm's e_exp.c. Large arguments give infinity, small ones 0, smoothly
// through the subnormal numbers.
template <class Number>
[[gnu::always_inline]] inline Number ExpOf(Number x) {
  constexpr double kLog2e = 1.44269504088896338700e+00;
  constexpr double kLn2High = 6.93147180369123816490e-01;  // 32 low bits zero: k ln2High is exact
  constexpr double kLn2Low = 1.90821492927058770002e-10;
  // Beyond these e^x is infinite or 0 in any case; a NaN stays one.
  x = x < -746.0 ? Splat<Number>(-746.0) : x;
  x = x > 710.0 ? Splat<Number>(710.0) : x;
  const Number k = (x * kLog2e + kIntegerShift) - kIntegerShift;
  const Number high = x - k * kLn2High;
  const Number low = k * kLn2Low;
  const Number r = high - low;
  const Number c = ExpCorrection(r);
  const Number y = 1.0 - ((low - (r * c) / (2.0 - c)) - high);
  // 2^k in two factors, each a normal number, so that a subnormal result is rounded once. Where the
  // result is normal, either factor is exact, and one number takes 2^k at once for the same bits.
  if constexpr (std::is_same_v<Number, double>) {
    if (k >= -1021.0 && k <= 1023.0) return y * PowerOfTwo(k);
  }
  const Number half = (k * 0.5 + kIntegerShift) - kIntegerShift;
  return y * PowerOfTwo(half) * PowerOfTwo(k - half);
}

// ln x within one unit in the last place: x = 2^k m with √½ <= m < √2, and ln m by the series
// of fdlibm's e_log.c in s = (m - 1) / (m + 1). ln 0 is -infinity; a negative x gives NaN.
template <class Number>
[[gnu::always_inline]] inline Number LogOf(Number x) {
  constexpr double kLn2High = 6.93147180369123816490e-01, kLn2Low = 1.90821492927058770002e-10;
  constexpr double kLg1 = 6.666666666666735130e-01, kLg2 = 3.999999999940941908e-01,
                   kLg3 = 2.857142874366239149e-01, kLg4 = 2.222219843214978396e-01,
                   kLg5 = 1.818357216161805012e-01, kLg6 = 1.531383769920937332e-01,
                   kLg7 = 1.479819860511658591e-01;
  constexpr double kSmallest = std::numeric_limits<double>::min();
  constexpr double kLargest = std::numeric_limits<double>::max();
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  const auto subnormal = x < kSmallest;
  const Number scaled = subnormal ? x * 0x1p54 : x;
  const auto bits = BitsOf(scaled);
  Number m = FromBits((bits & 0x000fffffffffffffULL) | 0x3ff0000000000000ULL);
  // The exponent, through the bits of a double that holds it.
  Number k = FromBits((bits >> 52) + BitsOf(Splat<Number>(kIntegerShift))) - (kIntegerShift + 1023);
  k = subnormal ? k - 54.0 : k;
  const auto above = m > 1.41421356237309504880;
  m = Select(above, m * 0.5, m);
  k = Select(above, k + 1.0, k);
  const Number f = m - 1.0;
  const Number half_square = 0.5 * f * f;
  const Number s = f / (2.0 + f);
  const Number z = s * s;
  const Number w = z * z;
  const Number even = w * (kLg2 + w * (kLg4 + w * kLg6));
  const Number odd = z * (kLg1 + w * (kLg3 + w * (kLg5 + w * kLg7)));
  const Number r = odd + even;
  Number log = k * kLn2High - ((half_square - (s * (half_square + r) + k * kLn2Low)) - f);
  log = x == 0.0 ? Splat<Number>(-kInfinity) : log;
  log = x > kLargest ? x : log;
  return x >= 0.0 ? log : Splat<Number>(std::numeric_limits<double>::quiet_NaN());
}

// ln(1 + x) for x >= -1: the logarithm of the rounded sum, and what the rounding took away.
template <class Number>
[[gnu::always_inline]] inline Number LogOnePlusOf(Number x) {
  const Number sum = 1.0 + x;
  const Number log = LogOf(sum);
  // At a sum of 0 or infinity the logarithm is the result, which the correction would make NaN.
  const auto finite = (sum > 0.0) & (sum < std::numeric_limits<double>::infinity());
  return finite ? log + (x - (sum - 1.0)) / sum : log;
}

// e^x - 1 within two and a half units in the last place. Near 0 by the rational form of e^x,
// 1 + 2x / (2 - c) with c as above, whose 1 is not added; a little further out as
// (e^(x/2) - 1)(e^(x/2) + 1); and beyond as e^x less 1, where that loses under two bits.
template <class Number>
[[gnu::always_inline]] inline Number ExpMinusOneOf(Number x) {
  constexpr double kNear = 0.34657359027997264;  // ln 2 / 2
  constexpr double kHalved = 0.45;
  constexpr double kTiny = 0x1p-54;  // below this e^x - 1 rounds to x
  const auto near = [](Number z) {
    const Number c = ExpCorrection(z);
    return z - (z * c) / (c - 2.0);
  };
  const auto halved = [&](Number z) {
    const Number half = near(0.5 * z);
    return half * (half + 2.0);
  };
  const Number magnitude = x < 0.0 ? -x : x;
  if constexpr (std::is_same_v<Number, double>) {
    if (magnitude >= kHalved) return ExpOf(x) - 1.0;
    if (magnitude >= kNear) return halved(x);
    return magnitude < kTiny ? x : near(x);
  } else {
    const Number result = magnitude >= kHalved ? ExpOf(x) - 1.0
                          : magnitude >= kNear ? halved(x)
                                               : near(x);
    return magnitude < kTiny ? x : result;
  }
}

}  // namespace lanes_detail

[[gnu::always_inline]] inline Lanes Exp(Lanes x) { return lanes_detail::ExpOf(x); }
[[gnu::always_inline]] inline Lanes Log(Lanes x) { return lanes_detail::LogOf(x); }
[[gnu::always_inline]] inline Lanes LogOnePlus(Lanes x) { return lanes_detail::LogOnePlusOf(x); }
[[gnu::always_inline]] inline Lanes ExpMinusOne(Lanes x) { return lanes_detail::ExpMinusOneOf(x); }

// e^x, ln x and ln(1 + x) of each element of x into `result`, which may be x itself, four at a
// time.
void ExpOfEach(std::span<const double> x, std::span<double> result);
void LogOfEach(std::span<const double> x, std::span<double> result);
void LogOnePlusOfEach(std::span<const double> x, std::span<double> result);

// The same functions of one number, to the last bit, for the places that take one row at a time
// beside the loops over blocks.
inline double Exp(double x) { return lanes_detail::ExpOf(x); }
inline double Log(double x) { return lanes_detail::LogOf(x); }
inline double LogOnePlus(double x) { return lanes_detail::LogOnePlusOf(x); }
inline double ExpMinusOne(double x) { return lanes_detail::ExpMinusOneOf(x); }

}  // namespace rorode
