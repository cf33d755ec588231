// The source of all simulation. A generator is a value: a copy repeats the draws of its original.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace rorode {

// L'Ecuyer's combined multiple recursive generator (Operations Research 47, 1999).
class Mrg32k3a {
 public:
  using State = std::array<double, 6>;

  explicit Mrg32k3a(const State& state) : state_(state) {}

  // Strictly between 0 and 1.
  double Next();

  bool operator==(const Mrg32k3a&) const = default;

 private:
  State state_;
};

// Matsumoto and Nishimura's MT19937, with the seeding of 1998.
class MersenneTwister {
 public:
  explicit MersenneTwister(std::uint32_t seed = 4357);

  std::uint32_t NextWord();
  // Between 0 and 1, both included.
  double Next();

  bool operator==(const MersenneTwister&) const = default;

 private:
  static constexpr std::size_t kWords = 624;

  void Twist();

  std::array<std::uint32_t, kWords> words_;
  std::size_t next_ = kWords;
};

enum class GeneratorType { LEcuyer = 1, MersenneTwister = 2 };

class RandomGenerator {
 public:
  // The state of a new engine: seeded with 0, and 1,000 draws further on.
  RandomGenerator();

  GeneratorType type() const { return type_; }
  void set_type(GeneratorType type) { type_ = type; }

  // Seeds both generators and discards 100 draws of the one in use. A seed below 1 in size selects
  // a fixed state of L'Ecuyer's generator, and leaves the twister as it is.
  void SetRandomSeed(double seed);
  // The seed last given, 0 at the start: the seed in force, the base of the draws that are reseeded
  // for each unit and the seed that reports show.
  double seed() const { return seed_; }

  double DrawUniform() {
    return type_ == GeneratorType::LEcuyer ? combined_.Next() : twister_.Next();
  }
  // From L'Ecuyer's generator, whichever is in use.
  double DrawMrg32k3aUniform() { return combined_.Next(); }
  double DrawUniformBetween(double a, double b);
  double DrawStandardNormal();
  double DrawNormal(double mean, double standard_deviation);

  bool operator==(const RandomGenerator&) const = default;

 private:
  void Discard(int draws);

  GeneratorType type_ = GeneratorType::LEcuyer;
  Mrg32k3a combined_;
  MersenneTwister twister_;
  double seed_ = 0;
};

}  // namespace rorode
