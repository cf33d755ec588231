// The ordered model with random thresholds (Greene and Hensher, 2010), by simulation. With standard
// normal e(j), v(k) and h that the observations of a group share:
//
//   b(k)  = beta(k) + Delta(k)'m + sigma_beta(k) v(k)
//   mu(j) = mu(j - 1) + exp(alpha(j) + delta'r + sigma_mu(j) e(j))
//   scale = exp(gamma'z + tau h)
#pragma once

#include <cmath>
#include <optional>

#include "criteria/likelihood.h"
#include "criteria/parameter_layout.h"
#include "likelihoods/ordered/thresholds.h"
#include "numerics/random/draws.h"

namespace rorode {

// mu(j) - mu(j - 1) = exp(alpha(j) + sigma_mu(j) e(j)) under the draw e(j).
inline double ThresholdStep(double alpha, double sigma, double e) {
  return std::exp(alpha + sigma * e);
}

// Where a threshold mu falls for the standardized error: (mu exp(delta'r) - b'x) / exp(gamma'z +
// tau h), given the stretch exp(delta'r) and the precision exp(-gamma'z - tau h).
template <class T>
T StandardizedLimit(const T& threshold, const T& stretch, const T& index, const T& precision) {
  return (threshold * stretch - index) * precision;
}

// The mean of coefficient k moves by Delta(k)'m, and so the index by x(k) Delta(k)'m: the products
// x(k) m(l), coefficient by coefficient, that multiply the elements of Delta in their order.
Vector MeanShiftTerms(VectorView x, VectorView m);
// The same as a series for each product.
SeriesList MeanShiftSeries(const SeriesList& x, const SeriesList& m);

struct RandomThresholdsModel {
  LinkCdf link = LinkCdf::Normal;
  OrderedOutcome outcome;
  SeriesList x;
  SeriesList threshold_variables;  // r
  SeriesList variance_variables;   // z
  SeriesList mean_variables;       // m
  bool random_coefficients = false;
  bool random_variance = false;
  bool common_effect = false;  // One e moves all the thresholds.

  size_t thresholds() const { return outcome.count - 2; }
  size_t threshold_elements() const { return common_effect ? 1 : thresholds(); }
  size_t random_elements() const {
    return threshold_elements() + (random_coefficients ? x.size() : 0) + random_variance;
  }
  // The blocks of the parameters, each present, if empty, in this order: beta (Index), alpha
  // (Thresholds), sigma_mu (ThresholdSpread), delta (ThresholdIndex), sigma_beta
  // (CoefficientSpread), gamma (Variance), tau (Heterogeneity) and Delta, regressor by regressor
  // (MeanShift). They have no names.
  ParameterLayout layout() const;

  // The elements of a draw: those of the thresholds, of the coefficients, and h.
  double ThresholdDraw(VectorView draw, size_t j) const { return draw[common_effect ? 0 : j]; }
  double CoefficientDraw(VectorView draw, size_t k) const { return draw[threshold_elements() + k]; }
  double VarianceDraw(VectorView draw) const { return random_variance ? draw.back() : 0; }
};

// P(y = j) of the model averaged over a set of draws that every observation shares, as a function
// of indexes that take the parameters in the order of the likelihood: x'b, alpha, sigma_mu,
// delta'r, then x(k) sigma_beta(k) for each coefficient, gamma'z, tau and the shift of the index by
// the means of the coefficients (MeanShiftTerms).
class RandomThresholdsProbabilities {
 public:
  // A row of `points` for each draw, a column for each random element.
  RandomThresholdsProbabilities(RandomThresholdsModel model, Matrix points);

  const std::vector<LinearIndex>& indexes() const { return indexes_; }
  // With its derivatives in the indexes.
  double Probability(DensityPoint& at, size_t j) const;

 private:
  // The place of each index after x'b and the alphas, if the model has it.
  struct Places {
    size_t sigma_mu = 1;
    std::optional<size_t> delta, spreads, gamma, tau, shifts;
  };
  static constexpr size_t kAlpha = 1;

  RandomThresholdsModel model_;
  Matrix points_;
  std::vector<LinearIndex> indexes_;
  Places at_;
};

class RandomThresholdsLikelihood : public Likelihood {
 public:
  // For each outcome: its probability, and the slopes of that in the index, in delta'r and in
  // gamma'z.
  struct Averages {
    Vector probability;
    Vector index;
    Vector thresholds;
    Vector scale;

    Averages& operator+=(const Averages& other);
  };

  // The plan's terms are the model's, standard normal.
  RandomThresholdsLikelihood(const EstimationSample& sample, RandomThresholdsModel model,
                             DrawPlan plan);

  TileFunction At(VectorView b) const override;

  // Over the draws and the observations.
  Averages AveragesAt(VectorView b) const;

  // The draws of the first group, a row for each: those over which a prediction averages.
  Matrix FirstGroupDraws() const;

 private:
  // The draw r of a group, one term for each random element.
  void FillDraw(size_t group, size_t r, Vector& draw) const;
  double GroupLogLikelihood(VectorView b, Unit& group) const;

  RandomThresholdsModel model_;
  ParameterLayout layout_;
  Draws draws_;
};

}  // namespace rorode
