// A tobit of an individual's rows whose positive outcomes are transformed, asinh(theta y) / theta,
// with an exponential scale and a normal effect of the individual, integrated over by Halton draws:
//
//   L(i) = (1/R) sum over r of prod over t of f(y(t) | x(t)'b + sigma u(r), s(t) = exp(w(t)'d)),
//
// f being Phi(-m/s) at y = 0, and phi((g(y) - m)/s) / s times the Jacobian 1/sqrt(1 + (theta y)^2)
// of the transform g at y > 0 (g(y) = y where |theta| is below 1e-6). The standardised residual is
// held to +-10 and ln s to +-15. The latent-class form of the transformed tobit has a model of
// this kind for each class, with draws of its own.
#pragma once

#include <cstdint>
#include <vector>

#include "criteria/group_layout.h"
#include "criteria/mixed_likelihood.h"

namespace rorode {

class TransformedTobitWithEffect : public UnitModel {
 public:
  // The draws of individual i (from 0) are the normal quantiles of the Halton points of `base` at
  // i R + r + 11, r = 0 ... R - 1. Without groups each row is an individual.
  TransformedTobitWithEffect(Series y, SeriesList x, SeriesList w, const GroupLayout& groups,
                             size_t draws, std::int64_t base);

  // b, the d of ln s, the effect's sigma and theta.
  const std::vector<LinearIndex>& indexes() const override { return indexes_; }
  double LogLikelihood(IndexBatch& batch, double effect, Workspace* workspace) const override;

  size_t draw_count() const { return draws_; }

 private:
  Series y_;
  std::vector<LinearIndex> indexes_;
  size_t draws_ = 0;
  Matrix normal_draws_;                // a row for each individual
  std::vector<size_t> individual_of_;  // of each row
};

}  // namespace rorode
