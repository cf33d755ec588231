// The two commonest count models, with their derivatives written out for speed. The mean is
// exp(x'b) times the exposure, whose logarithms may be empty.
#pragma once

#include "criteria/density.h"

namespace rorode {

class PoissonDensity : public Density {
 public:
  PoissonDensity(Series y, SeriesList x, Series log_exposure)
      : Density({std::move(x)}), y_(std::move(y)), log_exposure_(std::move(log_exposure)) {}

  bool has_hessian() const override { return true; }
  double LogDensity(DensityPoint& at) const override;
  // exp(x'b) times the exposure of the observation.
  double Mean(DensityPoint& at) const override;

 private:
  Series y_;
  Series log_exposure_;
};

// The variance is mean + mean^2 / theta. Parameters: b, theta.
class NegativeBinomialDensity : public Density {
 public:
  NegativeBinomialDensity(Series y, SeriesList x, Series log_exposure)
      : Density({std::move(x), LinearIndex::Scalar()}),
        y_(std::move(y)),
        log_exposure_(std::move(log_exposure)) {}

  bool has_hessian() const override { return true; }
  void Check(VectorView b) const override { RequirePositiveScale(b.back()); }
  double LogDensity(DensityPoint& at) const override;

 private:
  Series y_;
  Series log_exposure_;
};

}  // namespace rorode
