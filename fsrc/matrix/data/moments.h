// Sums, means and cross products of columns of data. Every function of the data goes through these.
#pragma once

#include <initializer_list>
#include <vector>

#include "common/data_area.h"
#include "common/term.h"
#include "numerics/shared_column.h"

namespace rorode::matrix {

// At least one, all of one length. Copies share their values.
using DataColumns = std::vector<SharedColumn>;

DataColumns GatherColumns(Engine& engine, const TermList& terms, const Sample& sample);
DataColumns ColumnsOf(const Matrix& a);
Matrix SideBySide(const DataColumns& columns);
inline std::vector<VectorView> Views(const DataColumns& x) { return {x.begin(), x.end()}; }
bool SharesValues(const DataColumns& x, const DataColumns& z);

// Takes out of all the lists the rows in which any of them has a missing value, and says which rows
// were kept. Some lists may be empty.
std::vector<bool> DropIncompleteRows(MissingValue missing,
                                     std::initializer_list<DataColumns*> lists);

// The columns of XA.
DataColumns Combined(const DataColumns& x, const Matrix& weights);

// Wherever weights are taken, none means that all are 1.

// Σ w x z'. Exactly symmetric, in half the time, when x and z share their values.
Matrix CrossMoments(const DataColumns& x, const DataColumns& z, VectorView weights = {});
// Each column less its weighted mean. The weights must not sum to 0.
DataColumns Centred(const DataColumns& x, VectorView weights = {});
Vector Means(const DataColumns& x, VectorView weights = {});
// √(Σ w d² / divisor) of columns that have been centred.
Vector StandardDeviations(const DataColumns& centred, double divisor, VectorView weights = {});
// n - 1, and at least 1.
double DegreesOfFreedom(const DataColumns& x);
DataColumns Weighted(const DataColumns& x, VectorView weights);

// Groups are numbered from 0, and their rows need not be adjacent.
struct Grouping {
  std::vector<size_t> group_of_row;
  size_t count = 0;

  void AddRun(size_t size) { group_of_row.insert(group_of_row.end(), size, count++); }
  Grouping Keeping(const std::vector<bool>& rows) const;
  Vector sizes() const;
};

// These have a row for each group. The mean of an empty group is 0.
DataColumns GroupSums(const DataColumns& x, const Grouping& groups, VectorView weights = {});
DataColumns GroupMeans(const DataColumns& x, const Grouping& groups, VectorView weights = {});

// Gives each row the values of its group.
DataColumns SpreadOverRows(const DataColumns& by_group, const Grouping& groups);
DataColumns LessGroupValues(const DataColumns& x, const DataColumns& by_group,
                            const Grouping& groups);

}  // namespace rorode::matrix
