// The Gompertz hazard P exp(LAMBDA t), with S(t) = exp(-(P / LAMBDA)(exp(LAMBDA t) - 1)), of spells
// that may be censored. Parameters: P, LAMBDA.
#pragma once

#include "criteria/density.h"

namespace rorode {

class LifeTableGompertzDensity : public Density {
 public:
  LifeTableGompertzDensity(Series durations, Series ended)
      : Density({LinearIndex::Scalar(), LinearIndex::Scalar()}),
        durations_(std::move(durations)),
        ended_(std::move(ended)) {}

  bool has_hessian() const override { return true; }
  void Check(VectorView b) const override {
    RequirePositiveScale(b[0]);
    RequirePositiveScale(b[1]);
  }
  double LogDensity(DensityPoint& at) const override;

 private:
  Series durations_;
  Series ended_;
};

}  // namespace rorode
