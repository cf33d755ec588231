// The density of a multivariate normal vector with mean 0, and its probabilities by simulation.
#pragma once

#include <memory>
#include <optional>

#include "numerics/matrix.h"
#include "numerics/random/generator.h"

namespace rorode {

struct MultivariateNormalPoint {
  double density;
  Vector log_density_slopes;  // -Σ⁻¹x
};
// Fails unless the covariance matrix is positive definite.
std::optional<MultivariateNormalPoint> MultivariateNormalDensity(VectorView x,
                                                                 const SymmetricMatrix& covariance);

// The simulator of Geweke, Hajivassiliou and Keane. One simulator uses the same draws for every
// rectangle, so its probabilities are smooth in the limits, and threads can share it.
class GhkSimulator {
 public:
  // The draws are Halton points; above 25 dimensions they come from a copy of the generator. Fails
  // without draws, or unless the covariance matrix is positive definite.
  static std::optional<GhkSimulator> For(const SymmetricMatrix& covariance, size_t draws,
                                         const RandomGenerator& random);
  // The uniforms of `draws` points in `dimensions` dimensions, as For makes them: made once, they
  // serve simulators of many covariance matrices, of as many dimensions or fewer.
  using Uniforms = std::shared_ptr<const Matrix>;
  static Uniforms MakeUniforms(size_t draws, size_t dimensions, const RandomGenerator& random);
  static std::optional<GhkSimulator> For(const SymmetricMatrix& covariance, Uniforms uniforms);

  // P(lower < X < upper)
  double Probability(VectorView lower, VectorView upper) const;
  // Its slopes in the upper limits, by central differences.
  Vector UpperLimitSlopes(VectorView lower, VectorView upper) const;

  struct Orthant {
    double probability = 0;
    Vector limit_slopes;
    SymmetricMatrix factor_slopes;  // in the lower triangle of the Cholesky factor
  };
  // The probability that each of the first variables lies below its limit, where its side is 1, or
  // above it, where that is -1; with the exact slopes of the simulated value. Each `turn` shifts
  // the draws otherwise (Cranley and Patterson 1976), so that the errors of a sample's observations
  // cancel instead of adding up.
  Orthant OrthantWithSlopes(VectorView limits, VectorView sides, size_t turn = 0) const;
  // The same in logarithms: ln P, and the slopes of ln P. The draws are combined in logarithms, so
  // that a probability of many variables far below the smallest double keeps its digits.
  struct LogOrthant {
    double log_probability = 0;
    Vector limit_slopes;
    SymmetricMatrix factor_slopes;
  };
  LogOrthant LogOrthantWithSlopes(VectorView limits, VectorView sides, size_t turn = 0) const;
  const Matrix& factor() const { return factor_; }

 private:
  GhkSimulator(Matrix factor, Uniforms uniforms)
      : factor_(std::move(factor)), uniforms_(std::move(uniforms)) {}

  Matrix factor_;
  Uniforms uniforms_;  // a row for each draw
};

// One probability from a simulator; 0 where none can be made.
double GhkRectangleProbability(const SymmetricMatrix& covariance, VectorView lower,
                               VectorView upper, size_t draws, const RandomGenerator& random);

// P(X <= upper), ignoring what lies beyond six standard deviations. Fails if a variance is not
// positive, or a limit is six standard deviations or more below 0.
std::optional<double> ComputeMultivariateNormalProbability(const SymmetricMatrix& covariance,
                                                           VectorView upper, size_t draws,
                                                           const RandomGenerator& random);

}  // namespace rorode
