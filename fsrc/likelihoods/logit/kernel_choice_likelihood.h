// The quasi-likelihood of Klein and Spady (1993): the probability of a one is the kernel regression
// of y on the index x'b over the other observations. Were an observation its own neighbour, the
// criterion would rise towards 0 as the index spreads out, each P_i tending to y_i. An evaluation
// takes N^2 steps.
#pragma once

#include <optional>

#include "criteria/likelihood.h"
#include "criteria/link.h"

namespace rorode {

class KernelChoiceLikelihood : public Likelihood {
 public:
  // The kernel is the density of `kernel`, which is normal or logistic.
  KernelChoiceLikelihood(const EstimationSample& sample, LinkCdf kernel, double bandwidth);

  TileFunction At(VectorView b) const override;

  // Those of the criterion; an observation with no neighbour in reach keeps its own outcome.
  Vector Probabilities(VectorView b) const;
  // dP / dx'b at the mean of the index.
  double SlopeAtMean(VectorView b) const;

 private:
  // Sums over the sample of the kernel and of its slope, at the distances from one point.
  struct KernelSums {
    double weight = 0;
    double weighted_y = 0;
    Vector slopes;

    double probability() const { return weighted_y / weight; }
  };

  Vector ScaledIndexes(VectorView b) const;
  // Without the observation `left_out`, if there is one.
  KernelSums SumsAround(double point, VectorView indexes,
                        std::optional<size_t> left_out = std::nullopt) const;
  double LogLikelihood(VectorView indexes, Unit& unit) const;

  Series y_;
  SeriesList x_;
  LinkCdf kernel_;
  double bandwidth_;
};

}  // namespace rorode
