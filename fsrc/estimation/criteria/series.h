// Columns of numbers with one value for each observation of an estimation sample.
#pragma once

#include <string>
#include <vector>

#include "numerics/shared_column.h"

namespace rorode {

// A named column whose values never change. Copies share the values.
class Series : public SharedColumn {
 public:
  Series() = default;
  Series(std::string name, SharedColumn values)
      : SharedColumn(std::move(values)), name_(std::move(name)) {}

  const std::string& name() const { return name_; }
  VectorView values() const { return {data(), size()}; }

 private:
  std::string name_;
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

// x_i'b for every observation. x must not be empty.
Vector IndexesOf(const SeriesList& x, VectorView b);

}  // namespace rorode
