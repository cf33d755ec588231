// The two commonest count models, with their derivatives written out for speed. The mean is
// exp(x'b) times the exposure, whose logarithms may be empty.
#pragma once

#include "criteria/density.h"
#include "numerics/probability/links.h"

namespace rorode {

class PoissonDensity : public Density {
 public:
  PoissonDensity(Series y, SeriesList x, Series log_exposure)
      : Density({std::move(x)}), y_(std::move(y)), log_exposure_(std::move(log_exposure)) {}

  bool has_hessian() const override { return true; }
  double LogDensity(DensityPoint& at) const override;
  // Whole blocks at once, each observation to the last bit as LogDensity gives it.
  void LogDensities(IndexBatch& batch, std::span<double> values, bool wants_second) const override;
  // exp(x'b) times the exposure of the observation.
  double Mean(DensityPoint& at) const override;
  void Means(IndexBatch& batch, std::span<double> values) const override;
  void MeansWithDerivatives(IndexBatch& batch, std::span<double> values,
                            bool wants_second) const override;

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
  void LogDensities(IndexBatch& batch, std::span<double> values, bool wants_second) const override;
  // That of the Poisson model: theta does not enter it.
  double Mean(DensityPoint& at) const override;
  void Means(IndexBatch& batch, std::span<double> values) const override;

 private:
  Series y_;
  Series log_exposure_;
};

// The Poisson model of one latent class (LatentClassLikelihood), ln lambda = x'b + w'b(c) + ln
// exposure, of the slopes common to the classes and the class's own; with variables z of a split, y
// is a Poisson count with probability F(z'g) and otherwise 0. Parameters: b, b(c), g.
class ClassPoissonDensity : public Density {
 public:
  ClassPoissonDensity(Series y, SeriesList common, SeriesList own, Series log_exposure,
                      SeriesList split = {}, LinkCdf link = LinkCdf::Normal);

  double LogDensity(DensityPoint& at) const override;
  // F(z'g) lambda.
  double Mean(DensityPoint& at) const override;
  double LogMean(const DensityPoint& at) const;

 private:
  Series y_;
  Series log_exposure_;
  bool has_split_ = false;
  LinkCdf link_ = LinkCdf::Normal;
};

}  // namespace rorode
