// What the random-parameters form (;RPM;Fcn=...) of a model asks for, read and checked before
// anything is fitted: which coefficients are random and how, what shifts their
// means and spreads, and where each parameter stands in the vector that is estimated.
//
// The vector of a random-parameters model, with K coefficients of which R are random (the random
// ones last, in the order of ;Fcn), H variables shifting the means and G the spreads:
//
//   K coefficients: the nonrandom, then the means of the random ones
//   R spreads (with ;Cor the diagonal of the Cholesky factor)
//   R(R-1)/2 elements below the diagonal of the Cholesky factor, row by row (;Cor)
//   H R shifts of the means, those of random parameter 1 first (;RPM=list)
//   G R shifts of the spreads, likewise (;Hfr=list)
//   E standard deviations of random effects, one for each item of ;REM=list
//   R first order autocorrelations (;AR1)
//   the model's own parameters (a sigma, a dispersion, thresholds)
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "common/term.h"

namespace rorode {

class Engine;
struct EstimationSample;
struct ModelOptions;

// How a random parameter varies over individuals: the letter of its ;Fcn item.
enum class RandomDistribution {
  Normal,              // N; C and * (with the spread held at 0); S once its form is noted
  Lognormal,           // L: the coefficient is exp(mean + spread z)
  Uniform,             // U: mean + spread (2u - 1)
  Triangular,          // T, O: mean + spread t, t triangular on [-1, 1]
  HalfNormal,          // H: mean - spread |z| (turned by the sign of a cost frontier)
  CentredExponential,  // E: mean + spread (exp(z) - exp(1/2))
  LogInverseGaussian,  // W: mean + spread (ln x + 0.359), x inverse Gaussian
  LogGamma,            // G: mean + spread (ln x + 0.577216), x exponential
  Logistic,            // A: mean + spread 0.5513289 ln(u / (1 - u))
  Rayleigh,            // R: mean - spread sqrt(-2 ln u)
};

struct RandomParameter {
  std::string name;      // of its variable
  size_t regressor = 0;  // its place among the model's right-hand-side variables as given
  size_t equation = 0;   // of a model of several equations: 0 for (x), 1 for [x], 2 for <x>
  RandomDistribution distribution = RandomDistribution::Normal;
  bool spread_held_at_zero = false;  // C or *: a member of the random block that does not vary
  std::optional<double> mean_held;   // name(t,value): the mean stays at the value
  bool spread_tied_to_mean = false;  // O, T,*: one parameter is both the mean and the spread
  // Which of the mean shifters enter its mean: all, unless the item gives a mask "|#0101".
  std::vector<bool> shifted_by;
  bool closed_skew_normal = false;  // S: the constant of a frontier

  // The implied standard deviation of its term per unit of spread: 1/sqrt(3) for the uniform,
  // 1/sqrt(6) for the triangular, 1 for the others.
  double deviation_per_spread() const;
};

struct RandomParameterSpecification {
  size_t coefficients = 0;              // K, all the right-hand-side variables
  std::vector<size_t> nonrandom;        // places of the others among them, in their order
  std::vector<RandomParameter> random;  // in the order of ;Fcn
  bool correlated = false;              // ;Cor, with more than one random parameter
  // Of the elements below the diagonal, row by row, those that ;Cor=list leaves free.
  std::vector<bool> free_correlations;
  TermList mean_shifters;    // ;RPM=list
  TermList spread_shifters;  // ;Hfr=list
  // ;REM=list: each item names the qualitative variables (a*b names two) whose combinations of
  // codes are the cells of a random effect within an individual.
  std::vector<TermList> effects;
  bool autocorrelated = false;  // ;AR1
  // ;Com or ;Mgt: one draw, the first random parameter's, moves every random parameter.
  bool same_effect = false;
  size_t draws = 100;  // ;Pts, ;Draws

  size_t random_count() const { return random.size(); }
  size_t correlation_count() const;
  // Where each block starts in the vector, and its elements.
  size_t mean(size_t r) const { return nonrandom.size() + r; }
  size_t spread(size_t r) const { return coefficients + r; }
  size_t correlation(size_t r, size_t m) const;  // m < r
  size_t mean_shift(size_t r, size_t h) const;
  size_t spread_shift(size_t r, size_t g) const;
  size_t effect(size_t e) const;
  size_t autocorrelation(size_t r) const;
  // The parameters before the model's own.
  size_t size() const;
  // The order of the coefficients in the vector: the places of the nonrandom variables among those
  // of the right-hand side, then those of the random ones.
  std::vector<size_t> CoefficientOrder() const;
};

// Where a model looks for the variables of ;Fcn. A model of one equation gives one list, which all
// three brackets search; the places of RandomParameter::regressor run over the lists in turn.
struct RandomParameterLists {
  std::vector<TermList> equations;  // RH1, RH2, a third list
  bool frontier = false;            // S is for ONE of a frontier only
};

// Reads ;Fcn, ;Cor, ;RPM=list, ;Hfr=list, ;REM=list and ;AR1 and refuses what cannot be fitted,
// with messages 215, 690, 693-695, 699 and 736; a model without ;Fcn has no random parameters.
// `own_parameters` counts the model's own, for the size of the vector.
RandomParameterSpecification ReadRandomParameterSpecification(Engine& engine,
                                                              const ModelOptions& options,
                                                              const RandomParameterLists& lists,
                                                              size_t own_parameters);

// The cells of the random effects of ;REM=list in each individual: for each effect, the cell of
// each row of the sample among those of its individual, numbered from 0 in the order in which they
// first occur. The effects' variables must hold codes 1 to 50000, each taking two codes or more,
// with no more than 40,000 codes over them all (message 699).
std::vector<std::vector<size_t>> CellsOfEffects(Engine& engine,
                                                const RandomParameterSpecification& specification,
                                                const EstimationSample& sample);

}  // namespace rorode
