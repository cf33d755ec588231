// Random coefficients that wander over the periods of an individual (;AR1): in period t,
//
//   b(j, t) = form(mean(j) + delta(j)'z(i) + s(j) v(j, t) + sum over m < j of l(j, m) v(m, t)),
//   v(j, 1) = w(j, 1) / sqrt(1 - rho(j)^2),   v(j, t) = rho(j) v(j, t - 1) + w(j, t),
//
// with w(j, t) a term of the coefficient's law drawn afresh for each period, so that v(j, .) is
// stationary and s(j) is the spread of its innovations; the l(j, m) are there with ;Cor. A
// coefficient whose spread is its mean is (mean(j) + delta(j)'z(i)) (1 + v(j, t)). The simulated
// likelihood of an individual is the mean over the draws of the product of its rows' densities,
// taken in logarithms.
#pragma once

#include <memory>
#include <vector>

#include "criteria/density.h"
#include "criteria/likelihood.h"
#include "criteria/mixed_likelihood.h"
#include "numerics/random/draws.h"

namespace rorode {

struct AutocorrelatedCoefficient {
  size_t regressor = 0;  // among those of the density's index of the random coefficients
  // Linear, Exponential, or Scaled for a spread that is the mean.
  CoefficientForm form = CoefficientForm::Linear;
};

struct AutocorrelatedMixing {
  // The density's index whose coefficients are mixed: a selected regression's follows the held
  // probit's, which has none.
  size_t index = 0;
  std::vector<AutocorrelatedCoefficient> coefficients;
  bool correlated = false;   // the l(j, m)
  SeriesList mean_shifters;  // z, read at the first row of each individual
  // Effects of the cells of an individual's rows, in that index, the same in every period.
  std::vector<Mixing::CellEffect> cell_effects;
  // Every coefficient's innovations w(j, t) are those of the first, w(1, t); each its own rho.
  bool same_effect = false;
};

// The parameters: the density's coefficients of the mixed index; the spread s(j) of each random
// coefficient; with ;Cor the l(j, m), row by row; the delta(j), those of coefficient 1 first; each
// standard deviation of each cell effect; each coefficient's rho(j); then the density's other
// parameters, in its order. The draws have a dimension for each coefficient in each period:
// period t, coefficient j is t R + j. A unit is mixed over its points by the loop of every mixture
// (MixUnit); only the coefficients at a point differ, one value in each period.
class AutocorrelatedLikelihood : public Likelihood {
 public:
  AutocorrelatedLikelihood(const EstimationSample& sample, std::shared_ptr<const Density> density,
                           AutocorrelatedMixing mixing, Draws draws);

  TileFunction At(VectorView b) const override;

 private:
  struct Scratch;
  // `model` holds the density's parameters, in its order.
  double UnitLogLikelihood(VectorView b, VectorView model, Unit& unit, Scratch& scratch) const;
  // The unit's coefficients at point p in each period, and the mixed index that they make.
  void PlaceCoefficients(VectorView b, size_t unit, size_t p, IndexBatch& batch,
                         Scratch& scratch) const;
  // Adds d ln L(i | p) / d b to the point's scores, from d ln L / d index of the unit's rows.
  void AddPointScores(VectorView b, size_t unit, size_t p, const IndexBatch& batch,
                      VectorView slopes, Scratch& scratch) const;
  size_t Cholesky(size_t j, size_t m) const { return first_cholesky_ + j * (j - 1) / 2 + m; }
  size_t MeanShift(size_t j, size_t h) const {
    return first_shift_ + j * mixing_.mean_shifters.size() + h;
  }

  std::shared_ptr<const Density> density_;
  std::shared_ptr<const UnitModel> rows_;  // the density, summed over a unit's rows
  AutocorrelatedMixing mixing_;
  Draws draws_;
  size_t coefficients_ = 0;      // of the mixed index
  size_t own_before_ = 0;        // the density's parameters ahead of them
  size_t own_ = 0;               // the density's other parameters
  std::vector<bool> is_random_;  // of each coefficient of the mixed index
  size_t first_cholesky_ = 0;
  size_t first_shift_ = 0;
  size_t first_cell_effect_ = 0;
  size_t first_rho_ = 0;
  size_t first_own_ = 0;
};

}  // namespace rorode
