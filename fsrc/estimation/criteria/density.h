// The density of one observation as a function of a few indexes: x'b, z'g, or a bare parameter such
// as a scale, a correlation or a threshold. It is all that most models have to write.
// IndexLikelihood and MixedLikelihood apply the chain rule and make a likelihood of it.
#pragma once

#include <memory>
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

// The number of parameters of a list of indexes.
size_t ParameterCount(std::span<const LinearIndex> indexes);

// One observation's indexes, and the places for the derivatives of its ln f, which start at zero.
class DensityPoint {
 public:
  size_t observation() const { return observation_; }
  double index(size_t m = 0) const { return indexes_[m * stride_]; }
  // The term of the first dimension at the point of a mixture (mixed_likelihood.h) that is being
  // integrated out.
  double effect() const { return effect_; }

  double& first(size_t m = 0) { return first_[m * stride_]; }
  // (m, n) and (n, m) are one place. It may be written even when it is not wanted.
  double& second(size_t m = 0, size_t n = 0) { return second_[PackedPlace(m, n) * stride_]; }
  bool wants_second() const { return wants_second_; }

 private:
  friend class IndexBatch;
  friend class FreePoint;

  static size_t PackedPlace(size_t m, size_t n) {
    return m < n ? n * (n + 1) / 2 + m : m * (m + 1) / 2 + n;
  }
  void Advance() { ++observation_, ++indexes_, ++first_, ++second_; }

  size_t observation_ = 0;
  size_t stride_ = 0;
  const double* indexes_ = nullptr;
  double* first_ = nullptr;
  double* second_ = nullptr;
  double effect_ = 0;
  bool wants_second_ = false;
};

// A point whose indexes the caller sets, for a function of indexes away from the data: the mixture
// of a prediction evaluates it at shifted indexes.
class FreePoint {
 public:
  FreePoint(size_t index_count, size_t observation, bool wants_second);
  FreePoint(const FreePoint&) = delete;
  FreePoint& operator=(const FreePoint&) = delete;

  double& index(size_t m) { return indexes_[m]; }
  // The point, with its derivatives set to zero.
  DensityPoint& Clear();
  // The observation whose data other than the indexes (an exposure, a limit) the point takes.
  void MoveTo(size_t observation) { point_.observation_ = observation; }
  double first(size_t m) const { return first_[m]; }
  double second(size_t m, size_t n) const { return second_[DensityPoint::PackedPlace(m, n)]; }

 private:
  Vector indexes_;
  Vector first_;
  Vector second_;
  DensityPoint point_;
};

class IndexBatch;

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
  double operator()(DensityPoint& at) const { return LogDensity(at); }
  // ln f of each observation of the batch into `values`, and its derivatives into the batch, as
  // LogDensity gives them one at a time. A density may give whole blocks at once.
  virtual void LogDensities(IndexBatch& batch, std::span<double> values, bool wants_second) const;
  // `start` plus the ln f of the observations of the batch in turn, with the derivatives in the
  // batch, as IndexBatch::Total gives them one at a time. A density may give whole blocks at once.
  virtual double TotalLogDensity(IndexBatch& batch, double effect, bool wants_second,
                                 double start) const;

  // What the model predicts of y at these indexes: its mean, which for a binary outcome is
  // P(y = 1), with its derivatives in the indexes as LogDensity gives those of ln f. It reads no
  // outcome, so a density made for predictions may have an empty one. Throws for a density that has
  // none.
  virtual double Mean(DensityPoint& at) const;
  // The mean of each observation of the batch into `values`, as Mean gives them one at a time,
  // without derivatives. A density may give whole blocks at once.
  virtual void Means(IndexBatch& batch, std::span<double> values) const;
  // The same with the derivatives into the batch, as Mean gives them.
  virtual void MeansWithDerivatives(IndexBatch& batch, std::span<double> values,
                                    bool wants_second) const;

 private:
  std::vector<LinearIndex> indexes_;
};

// Clears the places of the derivatives at the point, for a function that adds to them.
void ClearDerivatives(DensityPoint& at, size_t index_count);
// Turns the derivatives of ln p at the point into those of p, and returns p.
double FromLogarithm(DensityPoint& at, size_t index_count, double log_p);

// A function of indexes, evaluated over consecutive observations. Each row and span has an element
// for each of them.
class IndexBatch {
 public:
  IndexBatch(std::span<const LinearIndex> indexes, VectorView b, Block observations);

  // A row for each index.
  Matrix& indexes() { return indexes_; }
  size_t index_count() const { return regressors_.size(); }

  // Writes function(point) into `values`, and replaces the derivatives.
  template <class Function>
  void Evaluate(const Function& function, std::span<double> values, bool wants_second,
                double effect = 0) {
    DensityPoint point = FirstPoint(wants_second, effect);
    for (double& value : values) {
      value = function(point);
      point.Advance();
    }
  }
  // The same, returning the sum of the values, which are added to `start` in turn.
  template <class Function>
  double Total(const Function& function, double effect = 0, bool wants_second = false,
               double start = 0) {
    DensityPoint point = FirstPoint(wants_second, effect);
    double total = start;
    for (size_t t = 0; t < observations_.size(); ++t) {
      total += function(point);
      point.Advance();
    }
    return total;
  }
  const Matrix& first() const { return first_; }
  // For a model of several rows at once, which writes d ln L / d index of each row here itself.
  Matrix& first() { return first_; }
  size_t size() const { return observations_.size(); }
  Block observations() const { return observations_; }
  VectorView second(size_t m, size_t n) const {
    return second_.row(DensityPoint::PackedPlace(m, n));
  }
  // For a density that writes whole rows itself (Density::LogDensities).
  std::span<double> second(size_t m, size_t n) {
    return second_.row(DensityPoint::PackedPlace(m, n));
  }

  // The derivatives of index m with respect to its parameters, and the first of those.
  const std::vector<VectorView>& regressors(size_t m) const { return regressors_[m]; }
  size_t first_parameter(size_t m) const { return first_parameters_[m]; }

 private:
  DensityPoint FirstPoint(bool wants_second, double effect);

  Block observations_;
  SharedColumn ones_;
  std::vector<std::vector<VectorView>> regressors_;
  std::vector<size_t> first_parameters_;
  Matrix indexes_;
  Matrix first_;
  Matrix second_;
};

// hessian += the sum over the batch's observations of w d2 ln f / d index_m d index_n x_m x_n'
// for every pair of indexes: the second derivatives in the parameters of the indexes, from those
// in the indexes that the batch holds. Empty weights are all 1.
void AddIndexHessian(const IndexBatch& batch, VectorView weights, SymmetricMatrix& hessian);

}  // namespace rorode
