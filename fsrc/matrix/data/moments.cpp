#include "matrix/data/moments.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "numerics/cross_products.h"
#include "numerics/linear_algebra.h"

namespace rorode::matrix {
namespace {

template <class Function>
DataColumns EachColumn(const DataColumns& x, Function function) {
  DataColumns result;
  for (const SharedColumn& column : x) result.emplace_back(function(column));
  return result;
}

template <class Values>
auto Kept(const Values& values, const std::vector<bool>& rows) {
  std::vector<std::decay_t<decltype(values[0])>> kept;
  kept.reserve(values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    if (rows[i]) kept.push_back(values[i]);
  }
  return kept;
}

double WeightOf(VectorView weights, size_t row) { return weights.empty() ? 1 : weights[row]; }

// Taken about the first value, so that a constant is its own mean exactly.
double Mean(VectorView x, VectorView weights) {
  double sum = 0;
  double total_weight = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    sum += WeightOf(weights, i) * (x[i] - x[0]);
    total_weight += WeightOf(weights, i);
  }
  return x.empty() ? 0 : x[0] + sum / total_weight;
}

}  // namespace

DataColumns GatherColumns(Engine& engine, const TermList& terms, const Sample& sample) {
  DataColumns columns;
  for (const Term& term : terms) columns.push_back(GatherTerm(engine, term, sample));
  return columns;
}

DataColumns ColumnsOf(const Matrix& a) {
  DataColumns columns;
  for (size_t j = 0; j < a.columns(); ++j) columns.emplace_back(a.column(j));
  return columns;
}

Matrix SideBySide(const DataColumns& columns) {
  Matrix a(columns.front().size(), columns.size());
  for (size_t j = 0; j < columns.size(); ++j) SetColumn(a, j, columns[j]);
  return a;
}

bool SharesValues(const DataColumns& x, const DataColumns& z) {
  return std::ranges::equal(x, z, {}, &SharedColumn::data, &SharedColumn::data);
}

std::vector<bool> DropIncompleteRows(MissingValue missing,
                                     std::initializer_list<DataColumns*> lists) {
  std::map<const double*, SharedColumn> distinct;
  for (const DataColumns* list : lists) {
    for (const SharedColumn& column : *list) distinct.emplace(column.data(), column);
  }
  std::vector<bool> complete(distinct.begin()->second.size(), true);
  bool any_missing = false;
  for (const auto& [address, column] : distinct) {
    for (size_t i = 0; i < column.size(); ++i) {
      if (!missing.Matches(column[i])) continue;
      complete[i] = false;
      any_missing = true;
    }
  }
  if (!any_missing) return complete;
  for (auto& [address, column] : distinct) column = Kept(column, complete);
  for (DataColumns* list : lists) {
    for (SharedColumn& column : *list) column = distinct.at(column.data());
  }
  return complete;
}

DataColumns Combined(const DataColumns& x, const Matrix& weights) {
  DataColumns result;
  for (size_t j = 0; j < weights.columns(); ++j) {
    result.emplace_back(LinearCombination(Views(x), weights.column(j)));
  }
  return result;
}

Matrix CrossMoments(const DataColumns& x, const DataColumns& z, VectorView weights) {
  if (SharesValues(x, z)) return CrossProducts(Views(x), weights).ToFull();
  return CrossProducts(Views(x), Views(z), weights);
}

Vector Means(const DataColumns& x, VectorView weights) {
  Vector means;
  for (const SharedColumn& column : x) means.push_back(Mean(column, weights));
  return means;
}

DataColumns Centred(const DataColumns& x, VectorView weights) {
  return EachColumn(x, [&](VectorView column) {
    Vector deviations = ToVector(column);
    const double mean = Mean(column, weights);
    for (double& value : deviations) value -= mean;
    return deviations;
  });
}

Vector StandardDeviations(const DataColumns& centred, double divisor, VectorView weights) {
  Vector variances;
  for (const SharedColumn& column : centred) {
    variances.push_back(CrossMoments({column}, {column}, weights)(0, 0) / divisor);
  }
  return SquareRoots(variances);
}

double DegreesOfFreedom(const DataColumns& x) {
  return std::max(static_cast<double>(x.front().size()) - 1, 1.0);
}

DataColumns Weighted(const DataColumns& x, VectorView weights) {
  if (weights.empty()) return x;
  return EachColumn(x, [&](VectorView column) { return ElementProduct(column, weights); });
}

Grouping Grouping::Keeping(const std::vector<bool>& rows) const {
  return {Kept(group_of_row, rows), count};
}

Vector Grouping::sizes() const {
  Vector sizes(count);
  for (const size_t group : group_of_row) ++sizes[group];
  return sizes;
}

DataColumns GroupSums(const DataColumns& x, const Grouping& groups, VectorView weights) {
  return EachColumn(x, [&](VectorView column) {
    Vector sums(groups.count);
    for (size_t i = 0; i < column.size(); ++i) {
      sums[groups.group_of_row[i]] += WeightOf(weights, i) * column[i];
    }
    return sums;
  });
}

DataColumns GroupMeans(const DataColumns& x, const Grouping& groups, VectorView weights) {
  const Vector sizes = groups.sizes();
  return EachColumn(GroupSums(x, groups, weights), [&](VectorView sums) {
    Vector means = ToVector(sums);
    for (size_t g = 0; g < means.size(); ++g) means[g] /= std::max(sizes[g], 1.0);
    return means;
  });
}

DataColumns SpreadOverRows(const DataColumns& by_group, const Grouping& groups) {
  return EachColumn(by_group,
                    [&](VectorView column) { return Gather(column, groups.group_of_row); });
}

DataColumns LessGroupValues(const DataColumns& x, const DataColumns& by_group,
                            const Grouping& groups) {
  DataColumns result;
  for (size_t j = 0; j < x.size(); ++j) {
    result.emplace_back(VectorView(x[j]) - Gather(by_group[j], groups.group_of_row));
  }
  return result;
}

}  // namespace rorode::matrix
