// The likelihood of independent observations that have a Density.
#pragma once

#include <concepts>
#include <memory>

#include "criteria/density.h"
#include "criteria/likelihood.h"

namespace rorode {

class IndexLikelihood : public Likelihood {
 public:
  // Takes the density by value and shares it as const through the constructor below.
  template <std::derived_from<Density> SomeDensity>
  IndexLikelihood(const EstimationSample& sample, SomeDensity density)
      : IndexLikelihood(sample, std::make_shared<const SomeDensity>(std::move(density))) {}
  // The base is built before the member, so the density's parameter count is read before the
  // pointer is moved from. The pointer must not be null.
  IndexLikelihood(const EstimationSample& sample, std::shared_ptr<const Density> density)
      : Likelihood(Units::Observations(sample), density->parameter_count()),
        density_(std::move(density)) {}

  bool has_hessian() const override { return density_->has_hessian(); }
  TileFunction At(VectorView b) const override;

 private:
  std::shared_ptr<const Density> density_;
};

}  // namespace rorode
