// A read-only run of values that keeps its storage alive, so that a column of the data can be
// handed to an estimator without a copy.
#pragma once

#include <memory>
#include <utility>

#include "numerics/matrix.h"

namespace rorode {

class SharedColumn {
 public:
  SharedColumn() = default;
  SharedColumn(Vector values) : SharedColumn(std::make_shared<const Vector>(std::move(values))) {}
  SharedColumn(UnsetVector values) {
    auto kept = std::make_shared<const UnsetVector>(std::move(values));
    values_ = *kept;
    storage_ = std::move(kept);
  }
  // Values that `storage` holds, whatever it is.
  SharedColumn(std::shared_ptr<const void> storage, VectorView values)
      : storage_(std::move(storage)), values_(values) {}

  size_t size() const { return values_.size(); }
  bool empty() const { return values_.empty(); }
  double operator[](size_t i) const { return values_[i]; }

  // These make it a contiguous range, so that it converts to VectorView.
  const double* data() const { return values_.data(); }
  const double* begin() const { return data(); }
  const double* end() const { return data() + size(); }

  Vector ToVector() const { return Vector(begin(), end()); }

 private:
  explicit SharedColumn(std::shared_ptr<const Vector> values) : SharedColumn(values, *values) {}

  std::shared_ptr<const void> storage_;
  VectorView values_;
};

}  // namespace rorode
