// The ordered model with random thresholds (Greene and Hensher, 2010), by simulation. With standard
// normal e(j), v(k) and h that the observations of a group share:
//
//   b(k)  = beta(k) + Delta(k)'m + sigma_beta(k) v(k)
//   mu(j) = mu(j - 1) + exp(alpha(j) + delta'r + sigma_mu(j) e(j))
//   scale = exp(gamma'z + tau h)
#pragma once

#include "criteria/likelihood.h"
#include "criteria/parameter_layout.h"
#include "likelihoods/ordered/thresholds.h"
#include "numerics/random/draws.h"

namespace rorode {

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

 private:
  // The draw r of a group, one term for each random element.
  void FillDraw(size_t group, size_t r, Vector& draw) const;
  double GroupLogLikelihood(VectorView b, Unit& group) const;

  RandomThresholdsModel model_;
  ParameterLayout layout_;
  Draws draws_;
};

}  // namespace rorode
