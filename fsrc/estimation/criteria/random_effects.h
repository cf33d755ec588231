// Any Density, mixed over a normal effect that the observations of a group share:
//
//   L = sum over nodes v of w(v) times the product over the group of f(indexes + loadings * v),
//
// computed in logarithms, so that no group is too long. In a sample without groups each observation
// has its own effect.
#pragma once

#include <concepts>
#include <memory>

#include "criteria/density.h"
#include "criteria/likelihood.h"
#include "numerics/quadrature.h"

namespace rorode {

// One more parameter s, which adds s * scale * v to an index. With scale 1 it is the standard
// deviation of the effect.
struct Loading {
  size_t index = 0;
  double scale = 1;
};

// The parameters are those of the density, then the loadings. A density may instead take v itself,
// from DensityPoint::effect(). `rule` gives expectations over a standard normal v.
class RandomEffectsLikelihood : public Likelihood {
 public:
  template <std::derived_from<Density> SomeDensity>
  RandomEffectsLikelihood(const EstimationSample& sample, SomeDensity density, QuadratureRule rule,
                          std::vector<Loading> loadings = {Loading{}})
      : RandomEffectsLikelihood(sample, std::make_shared<const SomeDensity>(std::move(density)),
                                std::move(rule), std::move(loadings)) {}
  RandomEffectsLikelihood(const EstimationSample& sample, std::shared_ptr<const Density> density,
                          QuadratureRule rule, std::vector<Loading> loadings = {Loading{}});

  TileFunction At(VectorView b) const override;

 private:
  double GroupLogLikelihood(VectorView b, Unit& group) const;

  std::shared_ptr<const Density> density_;
  Vector nodes_;
  Vector log_weights_;
  std::vector<Loading> loadings_;
};

// Turns the logarithms of positive terms into their shares of the sum, and returns ln of the sum.
double NormalizeLogTerms(std::span<double> terms);

}  // namespace rorode
