// The logit models of outcomes 0 to J - 1. Each outcome but the first, or each stage, has a block
// of coefficients on the same regressors. The plain binary logit is in binary/binary_densities.h.
#pragma once

#include <optional>

#include "criteria/density.h"

namespace rorode {

// What was observed: the code of each observation's outcome, or the share of every outcome.
class ObservedOutcomes {
 public:
  ObservedOutcomes() = default;
  // The codes are whole numbers below `count`.
  static ObservedOutcomes Codes(Series codes, size_t count);
  static ObservedOutcomes Shares(SeriesList shares);

  size_t count() const { return count_; }
  bool are_shares() const { return !shares_.empty(); }
  // Of outcome j in observation i: with codes, 0 or 1.
  double share(size_t i, size_t j) const {
    return are_shares() ? shares_[j][i] : codes_[i] == static_cast<double>(j);
  }

 private:
  size_t count_ = 0;
  Series codes_;
  SeriesList shares_;
};

// P(j) = exp(x'b_j) / sum of exp(x'b_m), with b_0 = 0. Shares d give ln f = sum of d_j ln P(j).
class MultinomialLogitDensity : public Density {
 public:
  MultinomialLogitDensity(ObservedOutcomes outcomes, const SeriesList& x);

  bool has_hessian() const override { return true; }
  double LogDensity(DensityPoint& at) const override;
  // P(j), with its derivatives in the indexes. It reads no outcome.
  double Probability(DensityPoint& at, size_t j) const;

 private:
  ObservedOutcomes outcomes_;
};

// The outcome is the number of stages passed, each of which is a binary logit.
class SequentialLogitDensity : public Density {
 public:
  SequentialLogitDensity(ObservedOutcomes outcomes, const SeriesList& x);

  bool has_hessian() const override { return true; }
  double LogDensity(DensityPoint& at) const override;
  // P(j): the stages before j passed, and stage j, if there is one, not. It reads no outcome.
  double Probability(DensityPoint& at, size_t j) const;

 private:
  ObservedOutcomes outcomes_;
};

// The values that the noise of a share may take, with prior probabilities that sum to 1.
struct NoiseSupport {
  Vector points;
  Vector priors;
};

// The dual of the generalized maximum entropy problem (Golan, Judge and Perloff, 1996): the
// multinomial ln f less, for each outcome, ln of the prior mean of exp(noise * x'b_j).
class MaximumEntropyDensity : public MultinomialLogitDensity {
 public:
  MaximumEntropyDensity(ObservedOutcomes outcomes, const SeriesList& x, NoiseSupport support)
      : MultinomialLogitDensity(std::move(outcomes), x), support_(std::move(support)) {}

  double LogDensity(DensityPoint& at) const override;

 private:
  NoiseSupport support_;
};

// P(y = 1) is the logistic probability to the power gamma (Nagler, 1994). Parameters: b, gamma.
class ScobitDensity : public Density {
 public:
  ScobitDensity(Series y, SeriesList x)
      : Density({std::move(x), LinearIndex::Scalar()}), y_(std::move(y)) {}
  // With the shape held at gamma, so that the parameters are b alone.
  ScobitDensity(Series y, SeriesList x, double gamma)
      : Density({std::move(x)}), y_(std::move(y)), shape_(gamma) {}

  bool has_hessian() const override { return true; }
  void Check(VectorView b) const override;
  double LogDensity(DensityPoint& at) const override;
  double Mean(DensityPoint& at) const override;

 private:
  Series y_;
  std::optional<double> shape_;
};

}  // namespace rorode
