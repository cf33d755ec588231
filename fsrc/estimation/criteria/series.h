// Columns of numbers with one value for each observation of an estimation sample.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "numerics/matrix.h"

namespace rorode {

// A named column whose values never change. Copies share the values.
class Series {
 public:
  Series() = default;
  Series(std::string name, Vector values);
  // Values that `owner` keeps alive.
  Series(std::string name, VectorView values, std::shared_ptr<const void> owner)
      : name_(std::move(name)), values_(values), owner_(std::move(owner)) {}

  const std::string& name() const { return name_; }
  VectorView values() const { return values_; }
  size_t size() const { return values_.size(); }
  bool empty() const { return values_.empty(); }
  double operator[](size_t i) const { return values_[i]; }
  auto begin() const { return values_.begin(); }
  auto end() const { return values_.end(); }

 private:
  std::string name_;
  VectorView values_;
  std::shared_ptr<const void> owner_;
};

// The regressors of an equation, or any other matrix with a row for each observation.
using SeriesList = std::vector<Series>;

SeriesList Joined(SeriesList first, const SeriesList& second);
std::vector<std::string> NamesOf(const SeriesList& list);
std::vector<VectorView> ViewsOf(const SeriesList& list);

// The given observations only, in the given order.
Series Select(const Series& series, std::span<const size_t> observations);
SeriesList Select(const SeriesList& list, std::span<const size_t> observations);

// x_i, the values of observation i.
Vector ObservationOf(const SeriesList& x, size_t i);

// x_i'b. Here and below b may go on with other parameters behind those of x.
inline double IndexOf(const SeriesList& x, VectorView b, size_t i) {
  double index = 0;
  for (size_t j = 0; j < x.size(); ++j) index += b[j] * x[j][i];
  return index;
}

// x_i'b for the observations from `first` on, as many as `indexes` holds.
void ComputeIndexes(const SeriesList& x, VectorView b, size_t first, std::span<double> indexes);

// x_i'b for every observation. x must not be empty.
Vector IndexesOf(const SeriesList& x, VectorView b);

}  // namespace rorode
