// Models of a binary outcome y, or of a share between 0 and 1.
#pragma once

#include "criteria/density.h"
#include "criteria/dual.h"
#include "criteria/link.h"

namespace rorode {

// P(y = 1) = F(x'b).
class BinaryDensity final : public Density {
 public:
  BinaryDensity(Series y, SeriesList x, LinkCdf link)
      : Density({std::move(x)}), y_(std::move(y)), link_(link) {}

  bool has_hessian() const override { return true; }
  double LogDensity(DensityPoint& at) const override;
  void LogDensities(IndexBatch& batch, std::span<double> values, bool wants_second) const override;
  double TotalLogDensity(IndexBatch& batch, double effect, bool wants_second,
                         double start) const override;
  double Mean(DensityPoint& at) const override;
  void Means(IndexBatch& batch, std::span<double> values) const override;
  void MeansWithDerivatives(IndexBatch& batch, std::span<double> values,
                            bool wants_second) const override;

 private:
  Series y_;
  LinkCdf link_;
};

// The variance index z'g is held within this distance of 0.
inline constexpr double kLargestLogScale = 10;

// x'b / exp(z'g), the index of a model with a multiplicative variance (Harvey, 1976).
template <class T>
T HeteroscedasticIndex(T xb, T zg) {
  return xb * Exp(-Clamp(zg, -kLargestLogScale, kLargestLogScale));
}

// P(y = 1) = F(x'b / exp(z'g)). Parameters: b, g.
class HeteroscedasticBinaryDensity : public Density {
 public:
  HeteroscedasticBinaryDensity(Series y, SeriesList x, SeriesList z, LinkCdf link)
      : Density({std::move(x), std::move(z)}), y_(std::move(y)), link_(link) {}

  bool has_hessian() const override { return true; }
  double LogDensity(DensityPoint& at) const override;
  void LogDensities(IndexBatch& batch, std::span<double> values, bool wants_second) const override;
  double Mean(DensityPoint& at) const override;
  void Means(IndexBatch& batch, std::span<double> values) const override;
  void MeansWithDerivatives(IndexBatch& batch, std::span<double> values,
                            bool wants_second) const override;

 private:
  Series y_;
  LinkCdf link_;
};

// One observation of a binary model whose latent variable has a normal individual effect, of share
// rho in its variance, integrated out alone: P(y = 1) = E[F(x'b + s z)] with s^2 = rho / (1 - rho),
// which is F(x'b sqrt(1 - rho)) for the probit. Parameters: b, rho. The panel's likelihood
// integrates BinaryDensity over the effect; this is what the fitted model predicts.
class RandomEffectsBinaryDensity : public Density {
 public:
  RandomEffectsBinaryDensity(Series y, SeriesList x, LinkCdf link)
      : Density({std::move(x), LinearIndex::Scalar()}), y_(std::move(y)), link_(link) {}

  bool has_hessian() const override { return true; }
  double LogDensity(DensityPoint& at) const override;
  double Mean(DensityPoint& at) const override;

 private:
  Series y_;
  LinkCdf link_;
};

// y = 1 only when two latent probit indexes are both positive (Poirier, 1980). Parameters: b, g
// and, unless the errors are independent, their correlation, or 2 atanh of it.
class PartialObservabilityDensity : public Density {
 public:
  enum class Errors { Independent, Correlated, CorrelatedUnbounded };
  // Bounded holds P(y = 1) within [kLeastProbability, kMostProbability] and the correlation within
  // kMostCorrelation of 0, beyond which they have no slope, so that no row's ln f is infinite at a
  // point of a mixture far out in the tails, nor at a correlation of 1.
  enum class Probabilities { Exact, Bounded };
  static constexpr double kLeastProbability = 1e-10;
  static constexpr double kMostProbability = 0.99999999;
  static constexpr double kMostCorrelation = 0.99999999;

  PartialObservabilityDensity(Series y, SeriesList x, SeriesList z, Errors errors,
                              Probabilities probabilities = Probabilities::Exact);

  bool has_hessian() const override { return true; }
  void Check(VectorView b) const override;
  double LogDensity(DensityPoint& at) const override;

 private:
  Series y_;
  Errors errors_;
  Probabilities probabilities_;
};

// A probit of y on x, jointly with the regression w = z'd + u whose error is correlated with the
// probit's. Parameters: b, d / sigma, ln(1 / sigma), and 2 atanh(rho).
class EndogenousProbitDensity : public Density {
 public:
  EndogenousProbitDensity(Series y, SeriesList x, Series w, SeriesList z)
      : Density({std::move(x), std::move(z), LinearIndex::Scalar(), LinearIndex::Scalar()}),
        y_(std::move(y)),
        w_(std::move(w)) {}

  bool has_hessian() const override { return true; }
  double LogDensity(DensityPoint& at) const override;

 private:
  Series y_;
  Series w_;
};

}  // namespace rorode
