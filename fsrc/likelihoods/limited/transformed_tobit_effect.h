// A tobit whose positive outcomes are transformed, asinh(theta y) / theta, with an exponential
// scale s = exp(w'd):
//
//   f = Phi(-m/s) at y = 0, and phi((g(y) - m)/s) / s times the Jacobian 1/sqrt(1 + (theta y)^2)
//
// of the transform g at y > 0, the density of TOBIT;Model=IHS with ln s for its ln sigma + w'g. ln
// s is held to +-15, where it has no slope. The latent-class form of the transformed tobit gives
// each class these rows with a random effect of the individual in m.
#pragma once

#include <memory>
#include <vector>

#include "criteria/density.h"
#include "criteria/mixed_likelihood.h"

namespace rorode {

// The rows of an individual. Its indexes are m = x'b, ln s = w'd and theta; its workspace keeps
// the transformed outcomes from one call to the next at the same theta.
class TransformedTobitRows : public UnitModel {
 public:
  // ln s is held to this bound.
  static constexpr double kLargestLogScale = 15;

  TransformedTobitRows(Series y, SeriesList x, SeriesList w);

  std::unique_ptr<Workspace> MakeWorkspace() const override;
  const std::vector<LinearIndex>& indexes() const override { return indexes_; }
  double LogLikelihood(IndexBatch& batch, double effect, Workspace* workspace) const override;

 private:
  Series y_;
  std::vector<LinearIndex> indexes_;
};

}  // namespace rorode
