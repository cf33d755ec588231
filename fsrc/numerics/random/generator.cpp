/*
 * Implements two uniform generators and the RandomGenerator that chooses between them and builds
 * normal variates on top. Seeding derives one seed word for both and then discards draws of the
 * one in use. Everything else draws through DrawUniform, so a sequence depends only on the type,
 * the state and the order of calls.
 */
#include "numerics/random/generator.h"

#include <cmath>

namespace rorode {
namespace {

constexpr double kDefaultSeedWord = 485590201.0;
constexpr int kDrawsDiscardedBySeeding = 100;
constexpr int kDrawsDiscardedAtStart = 1000;

Mrg32k3a CombinedGenerator(double seed_word) {
  return Mrg32k3a({seed_word, 4231773.0, 1975.0, 137228743.0, 98426597.0, 142859843.0});
}

// x modulo m, in [0, m). Every product here is below 2^53, and so exact.
inline double Reduce(double x, double m) {
  constexpr double kRounder = 0x1.8p52;  // adding it rounds to a whole number
  // The quotient is rounded to the nearest whole number, so the remainder may be negative and m is
  // then added: x = 7, m = 4 gives 2, then -1, then 3. The compiler must not be allowed to cancel
  // the two uses of kRounder.
  const double quotient = (x * (1.0 / m) + kRounder) - kRounder;
  const double remainder = x - quotient * m;
  return remainder + m * static_cast<double>(remainder < 0.0);
}

}  // namespace

double Mrg32k3a::Next() {
  constexpr double kFirstModulus = 4294967087.0;
  constexpr double kSecondModulus = 4294944443.0;
  constexpr double kNorm = 2.328306549295728e-10;
  const double first = Reduce(1403580.0 * state_[1] - 810728.0 * state_[0], kFirstModulus);
  const double second = Reduce(527612.0 * state_[5] - 1370589.0 * state_[3], kSecondModulus);
  // Each half of the state holds the last three values of its recurrence, oldest first.
  state_ = {state_[1], state_[2], first, state_[4], state_[5], second};
  // The sum lies between 1 and kFirstModulus, and kNorm is 1 / (kFirstModulus + 1), so neither 0
  // nor 1 can come out.
  return (first - second + kFirstModulus * static_cast<double>(first <= second)) * kNorm;
}

MersenneTwister::MersenneTwister(std::uint32_t seed) {
  for (std::uint32_t& word : words_) {
    word = seed;
    seed *= 69069U;
  }
}

void MersenneTwister::Twist() {
  constexpr std::size_t kShift = 397;
  // Works in place and in ascending order: from i = 227 on, the shifted index wraps round to words
  // already renewed in this pass.
  for (std::size_t i = 0; i < kWords; ++i) {
    const std::uint32_t y = (words_[i] & 0x80000000U) | (words_[(i + 1) % kWords] & 0x7fffffffU);
    words_[i] = words_[(i + kShift) % kWords] ^ (y >> 1) ^ ((y & 1U) * 0x9908b0dfU);
  }
  next_ = 0;
}

std::uint32_t MersenneTwister::NextWord() {
  // next_ starts at kWords, so the first call after seeding twists before it reads a word.
  if (next_ == kWords) Twist();
  std::uint32_t y = words_[next_++];
  y ^= y >> 11;
  y ^= (y << 7) & 0x9d2c5680U;
  y ^= (y << 15) & 0xefc60000U;
  return y ^ (y >> 18);
}

double MersenneTwister::Next() { return NextWord() * 2.3283064370807974e-10; }

RandomGenerator::RandomGenerator() : combined_(CombinedGenerator(kDefaultSeedWord)) {
  // Only L'Ecuyer's generator advances here, as it is the type at the start.
  Discard(kDrawsDiscardedBySeeding + kDrawsDiscardedAtStart);
}

void RandomGenerator::SetRandomSeed(double seed) {
  seed_ = seed;
  // The remainder is below 2147483647 in size, so it fits the signed conversion below. An infinite
  // seed, or one whose product overflows, gives NaN and falls back to the default word.
  double seed_word = std::fmod(seed * 16807.0, 2147483647.0);
  if (std::abs(seed) >= 1.0 && std::isfinite(seed_word)) {
    // Seeded with 0, the twister would give nothing but zeros.
    const auto whole = static_cast<std::uint32_t>(static_cast<std::int32_t>(seed_word));
    twister_ = whole == 0 ? MersenneTwister() : MersenneTwister(whole);
  } else {
    seed_word = kDefaultSeedWord;
  }
  combined_ = CombinedGenerator(seed_word);
  Discard(kDrawsDiscardedBySeeding);
}

double RandomGenerator::DrawUniformBetween(double a, double b) {
  const double u = DrawUniform();
  return (1.0 - u) * a + u * b;
}

// Marsaglia's polar method. The second value of the pair is not kept, so the uniform generator
// holds the whole state.
double RandomGenerator::DrawStandardNormal() {
  while (true) {
    const double x = 2.0 * DrawUniform() - 1.0;
    const double y = 2.0 * DrawUniform() - 1.0;
    const double s = x * x + y * y;
    // About 79% of the pairs fall inside the circle, so the number of uniforms used varies from
    // call to call. Excluding s = 0 avoids the logarithm of 0 and a division by 0.
    if (s < 1.0 && s > 0.0) return x * std::sqrt(-2.0 * std::log(s) / s);
  }
}

double RandomGenerator::DrawNormal(double mean, double standard_deviation) {
  return mean + standard_deviation * DrawStandardNormal();
}

void RandomGenerator::Discard(int draws) {
  for (int i = 0; i < draws; ++i) DrawUniform();
}

}  // namespace rorode
