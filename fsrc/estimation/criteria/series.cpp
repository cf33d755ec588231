/*
 * Joins lists of named columns, cuts them down to chosen observations and reads them by row, or
 * through views of their values when IndexesOf combines whole columns with coefficients.
 */
#include "criteria/series.h"

#include "numerics/cross_products.h"

namespace rorode {

SeriesList Joined(SeriesList first, const SeriesList& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

std::vector<std::string> NamesOf(const SeriesList& list) {
  std::vector<std::string> names;
  for (const Series& series : list) names.push_back(series.name());
  return names;
}

std::vector<VectorView> ViewsOf(const SeriesList& list) {
  std::vector<VectorView> views;
  for (const Series& series : list) views.push_back(series.values());
  return views;
}

Series Select(const Series& series, std::span<const size_t> observations) {
  // An empty series stays empty whatever observations are asked for, as it has no elements to
  // read. Otherwise order and repeats are kept: observations 4, 0, 0 give elements 4, 0 and 0.
  if (series.empty()) return series;
  Vector values(observations.size());
  for (size_t i = 0; i < values.size(); ++i) values[i] = series[observations[i]];
  return {series.name(), std::move(values)};
}

SeriesList Select(const SeriesList& list, std::span<const size_t> observations) {
  SeriesList selected;
  for (const Series& series : list) selected.push_back(Select(series, observations));
  return selected;
}

Vector ObservationOf(const SeriesList& x, size_t i) {
  Vector values(x.size());
  for (size_t j = 0; j < x.size(); ++j) values[j] = x[j][i];
  return values;
}

Vector IndexesOf(const SeriesList& x, VectorView b) { return LinearCombination(ViewsOf(x), b); }

}  // namespace rorode
