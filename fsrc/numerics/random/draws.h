// The points over which a mixture integrates: simulation draws, made once for an estimation, or the
// nodes of a quadrature rule. Each point has a term for each dimension and a weight, and the points
// of a unit are the same at every evaluation, so that the simulated likelihood is a smooth function
// of the parameters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "numerics/matrix.h"
#include "numerics/quadrature.h"

namespace rorode {

enum class DrawMethod {
  PseudoRandom,  // reseeded for each unit from the base seed
  Halton,        // by index: the points of a unit follow those of the unit before
  Shuffled,      // stratified uniforms, one in each of Q equal intervals, in random order
};

// How a uniform u, or the standard normal z = inverse normal cdf of u, becomes a random term. None
// has a parameter: the coefficient is formed from the term by its CoefficientForm.
enum class TermLaw {
  Normal,                      // z
  Uniform,                     // 2u - 1, on [-1, 1]
  UnitUniform,                 // u
  Triangular,                  // on [-1, 1], with its peak at 0
  HalfNormal,                  // |z|
  CentredExponentialOfNormal,  // exp(z) - exp(1/2), of mean 0
  LogInverseGaussian,          // ln x + 0.359, x inverse Gaussian of mean 1 and shape 1
  LogExponential,              // ln x + 0.577216, x exponential (gamma of shape 1)
  Logistic,                    // 0.5513289 ln(u / (1 - u)), of variance about 1
  Rayleigh,                    // sqrt(-2 ln u)
  Weibull,                     // 2 (-ln u)^(1/sqrt 2)
  Erlang,                      // g = -ln(u1 u2) - ln(u3 u4), gamma of shape 4
  CentredErlang,               // g - 4
  Beta,                        // 2q - 1, q = g1 / (g1 + g2), g1 = -ln(u1 u2), g2 = -ln(u3 u4)
  UnitBeta,                    // q
  Exponential,                 // -ln u
  CentredExponential,          // -ln u - 1
  TruncatedNormal,             // the normal quantile of 0.95u + 0.025
  Gumbel,                      // -ln(-ln u)
};

// One dimension of the draws: sign * law + shift. A one-sided law takes the sign of the model (a
// cost frontier turns it over); a shift of 1 moves a triangular or uniform term onto [0, 2].
struct DrawTerm {
  TermLaw law = TermLaw::Normal;
  double sign = 1;
  double shift = 0;
};

struct DrawPlan {
  DrawMethod method = DrawMethod::Halton;
  size_t draws = 100;  // for each unit
  std::vector<DrawTerm> terms;
  double seed = 0;  // of the pseudo-random draws, and of the order of the shuffled ones
  // Halton: the points left out at the start of each sequence and between one unit and the next,
  // and the points that each unit takes (0 means `draws`). With `common`, every unit has the points
  // of the first.
  size_t burn_in = 10;
  size_t skip = 0;
  size_t stride = 0;
  bool common = false;
  std::vector<std::int64_t> bases;  // of the sequences, a prime for each term; the first primes
                                    // if empty
};

class Draws {
 public:
  // The draws of `units` units. The laws of several uniforms and the inverse Gaussian one always
  // take pseudo-random numbers for all but the first uniform.
  static Draws Make(const DrawPlan& plan, size_t units);
  // The nodes of a rule in `dimensions` dimensions (the product rule), the same for every unit.
  static Draws Quadrature(const QuadratureRule& rule, size_t dimensions = 1);

  size_t points() const { return log_weights_.size(); }
  // The units that have points of their own; every unit has those of a common set.
  bool covers(size_t units) const { return common_ || values_.rows() >= units * dimensions_; }
  size_t dimensions() const { return dimensions_; }
  // The Q values of dimension d at the points of a unit.
  VectorView terms(size_t unit, size_t dimension) const {
    return values_.row((common_ ? 0 : unit) * dimensions_ + dimension);
  }
  // ln of the weight of each point: -ln Q for draws. They add to 1, unless the rule's do not.
  VectorView log_weights() const { return log_weights_; }
  bool is_quadrature() const { return quadrature_; }
  // Dimension d of every unit: a row for each unit and a column for each point.
  Matrix Table(size_t dimension, size_t units) const;

 private:
  Draws(Matrix values, Vector log_weights, size_t dimensions, bool common, bool quadrature)
      : values_(std::move(values)),
        log_weights_(std::move(log_weights)),
        dimensions_(dimensions),
        common_(common),
        quadrature_(quadrature) {}

  Matrix values_;  // a row for each dimension of each unit
  Vector log_weights_;
  size_t dimensions_ = 0;
  bool common_ = false;
  bool quadrature_ = false;
};

}  // namespace rorode
