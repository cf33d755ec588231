// The density of one observation as a function of a few indexes: x'b, z'g, or a bare parameter such
// as a scale, a correlation or a threshold. It is all that most models have to write.
// IndexLikelihood and RandomEffectsLikelihood apply the chain rule and make a likelihood of it.
#pragma once

#include <vector>

#include "criteria/criterion.h"
#include "criteria/series.h"
#include "numerics/parallel.h"

namespace rorode {

class LinearIndex {
 public:
  // x'b. Without regressors the index has no parameters and is 0.
  LinearIndex(SeriesList regressors) : regressors_(std::move(regressors)) {}
  // One parameter, which is itself the index.
  static LinearIndex Scalar() { return {}; }

  bool is_scalar() const { return scalar_; }
  const SeriesList& regressors() const { return regressors_; }
  size_t parameter_count() const { return scalar_ ? 1 : regressors_.size(); }

 private:
  LinearIndex() : scalar_(true) {}

  SeriesList regressors_;
  bool scalar_ = false;
};

// One observation's indexes, and the places for the derivatives of its ln f, which start at zero.
class DensityPoint {
 public:
  size_t observation() const { return observation_; }
  double index(size_t m = 0) const { return indexes_[m * stride_]; }
  // The standard normal effect that is being integrated out, in a RandomEffectsLikelihood.
  double effect() const { return effect_; }

  double& first(size_t m = 0) { return first_[m * stride_]; }
  // (m, n) and (n, m) are one place. It may be written even when it is not wanted.
  double& second(size_t m = 0, size_t n = 0) {
    return second_[(m < n ? n * (n + 1) / 2 + m : m * (m + 1) / 2 + n) * stride_];
  }
  bool wants_second() const { return wants_second_; }

 private:
  friend class DensityBatch;

  size_t observation_ = 0;
  size_t stride_ = 0;
  const double* indexes_ = nullptr;
  double* first_ = nullptr;
  double* second_ = nullptr;
  double effect_ = 0;
  bool wants_second_ = false;
};

class Density {
 public:
  // The parameter vector is those of the indexes, in this order.
  explicit Density(std::vector<LinearIndex> indexes) : indexes_(std::move(indexes)) {}
  virtual ~Density() = default;

  const std::vector<LinearIndex>& indexes() const { return indexes_; }
  size_t parameter_count() const;

  // Whether LogDensity fills the second derivatives.
  virtual bool has_hessian() const { return false; }
  // Throws NotComputable for parameters outside the model's range.
  virtual void Check(VectorView /*b*/) const {}
  // Returns ln f, unweighted. It is called on several threads at once.
  virtual double LogDensity(DensityPoint& at) const = 0;

 private:
  std::vector<LinearIndex> indexes_;
};

// A density evaluated over consecutive observations. Each span has an element for each of them.
class DensityBatch {
 public:
  DensityBatch(const Density& density, VectorView b, Block observations);

  // A row for each index.
  Matrix& indexes() { return indexes_; }

  // Writes ln f into `log_density`, and replaces the derivatives.
  void Evaluate(std::span<double> log_density, bool wants_second, double effect = 0);
  const Matrix& first() const { return first_; }
  VectorView second(size_t m, size_t n) const {
    return second_.row(m * (m + 1) / 2 + n);
  }  // n <= m

  // The derivatives of index m with respect to its parameters.
  std::vector<VectorView> regressors(size_t m) const;

 private:
  const Density& density_;
  Block observations_;
  Vector ones_;
  Matrix indexes_;
  Matrix first_;
  Matrix second_;
};

}  // namespace rorode
