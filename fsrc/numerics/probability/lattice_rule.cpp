#include "numerics/probability/lattice_rule.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "numerics/parallel.h"
#include "numerics/random/generator.h"
#include "numerics/series.h"

namespace rorode {
namespace {

// Primes, each about half as large again as the last. On a smaller lattice the estimate of the
// error is too often lucky.
constexpr std::array<size_t, 23> kLatticeSizes = {
    263,   397,   593,   907,    1361,   2053,   3079,   4621,   6947,   10427,   15641,  23473,
    35221, 52837, 79259, 118891, 178349, 267523, 401287, 601943, 902933, 1354471, 2031713};
constexpr size_t kShifts = 8;

// Walks the points k (1, a, a², ...) / size, modulo 1, for k = 0, 1, ...
class KorobovLattice {
 public:
  KorobovLattice(size_t size, size_t multiplier, size_t dimensions)
      : size_(size), spacing_(1.0 / static_cast<double>(size)), position_(dimensions) {
    for (size_t step = 1; steps_.size() < dimensions; step = step * multiplier % size) {
      steps_.push_back(step);
    }
  }

  size_t size() const { return size_; }
  size_t dimensions() const { return steps_.size(); }
  double coordinate(size_t j) const { return static_cast<double>(position_[j]) * spacing_; }

  void Advance() {
    for (size_t j = 0; j < steps_.size(); ++j) {
      position_[j] += steps_[j];
      position_[j] -= position_[j] >= size_ ? size_ : 0;
    }
  }

 private:
  size_t size_;
  double spacing_;
  std::vector<size_t> steps_;
  std::vector<size_t> position_;
};

// The lattice's worst error over smooth periodic functions (the criterion P2), but for a constant,
// with less weight on later coordinates. Half of the points mirror the other half.
double Roughness(KorobovLattice lattice) {
  double sum = 0.0;
  for (size_t k = 0; k < lattice.size() / 2; ++k) {
    lattice.Advance();
    double product = 1.0;
    double weight = 2.0;
    for (size_t j = 0; j < lattice.dimensions(); ++j, weight *= 0.85) {
      const double x = lattice.coordinate(j);
      product *= 1.0 + weight * (x * (x - 1.0) + 1.0 / 6.0);
    }
    sum += product;
  }
  return sum;
}

// The best of a few dozen multipliers, which cost far less to try than the integrand to evaluate.
KorobovLattice ChooseLattice(size_t size, size_t dimensions, RandomGenerator& random) {
  constexpr int kCandidates = 48;
  KorobovLattice best(size, 1, dimensions);
  double least_roughness = std::numeric_limits<double>::infinity();
  for (int i = 0; i < kCandidates; ++i) {
    const double multiplier = random.DrawUniformBetween(2.0, static_cast<double>(size) / 2.0 + 0.5);
    const KorobovLattice candidate(size, static_cast<size_t>(multiplier), dimensions);
    const double roughness = Roughness(candidate);
    if (roughness < least_roughness) {
      least_roughness = roughness;
      best = candidate;
    }
  }
  return best;
}

// Folding each coordinate makes the integrand periodic, and each point is paired with its opposite.
double ShiftedAverage(const std::function<double(std::span<double>)>& integrand,
                      KorobovLattice lattice, VectorView shift) {
  Vector point(shift.size());
  Vector opposite(shift.size());
  double sum = 0.0;
  for (size_t k = 0; k < lattice.size(); ++k, lattice.Advance()) {
    for (size_t j = 0; j < shift.size(); ++j) {
      const double x = lattice.coordinate(j) + shift[j];
      point[j] = std::abs(2.0 * (x < 1.0 ? x : x - 1.0) - 1.0);
      opposite[j] = 1.0 - point[j];
    }
    sum += integrand(point) + integrand(opposite);
  }
  return sum / (2.0 * static_cast<double>(lattice.size()));
}

// The estimate from one size of lattice, and the variance of that estimate.
MeanAndVariance ApplyRule(const std::function<double(std::span<double>)>& integrand, size_t size,
                          size_t dimensions, RandomGenerator& random) {
  const KorobovLattice lattice = ChooseLattice(size, dimensions, random);
  Matrix shifts(kShifts, dimensions);
  for (double& shift : shifts.elements()) shift = random.DrawUniform();
  Vector averages(kShifts);
  const auto average = [&](Block block) {
    for (size_t i = block.begin; i < block.end; ++i) {
      averages[i] = ShiftedAverage(integrand, lattice, shifts.row(i));
    }
  };
  ParallelBlocks(kShifts, average, size * dimensions < kDefaultGrain ? kShifts : 1);
  const MeanAndVariance moments = *SampleMeanAndVariance(averages);
  return {moments.mean, moments.variance / kShifts};
}

}  // namespace

IntegralEstimate IntegrateOnLattices(const std::function<double(std::span<double>)>& integrand,
                                     size_t dimensions, const LatticeSettings& settings) {
  RandomGenerator random;
  IntegralEstimate estimate{.accurate = false};
  double precision = 0.0;  // of the estimate so far; each rule is weighted by its own
  size_t evaluations = 0;
  for (size_t rule = 0; !estimate.accurate; ++rule) {
    const size_t size = kLatticeSizes[std::min(rule, kLatticeSizes.size() - 1)];
    evaluations += 2 * kShifts * size;
    if (rule > 0 && evaluations > settings.most_evaluations) break;
    if (settings.between_rules) settings.between_rules();

    const MeanAndVariance latest = ApplyRule(integrand, size, dimensions, random);
    const double share = 1.0 / (1.0 + precision * latest.variance);
    estimate.value += share * (latest.mean - estimate.value);
    estimate.error = 3.5 * std::sqrt(share * latest.variance);
    estimate.accurate = !(estimate.error > settings.tolerance);
    precision += 1.0 / latest.variance;
  }
  return estimate;
}

}  // namespace rorode
