// Sums of products over data stored by column: the passes that least squares and Hessians live on.
// The order of summation is fixed, so results are the same on every processor and thread count.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "numerics/matrix.h"
#include "numerics/parallel.h"

namespace rorode {

// The columns of a data matrix, all of one length.
using Columns = std::span<const VectorView>;

std::vector<VectorView> ViewsOf(std::span<const Vector> columns);

// ---- One block of rows, on the calling thread. The columns are whole; `weights`, `v` and `result`
// belong to the block and have rows.size() elements. Empty weights are all 1.

// sum += X'WX. A larger `sum` has its leading block updated. With centres, X is the deviations
// from them.
void AddCrossProducts(SymmetricMatrix& sum, Columns x, Block rows, VectorView weights = {},
                      VectorView centres = {});
// sum += X'WZ
void AddCrossProducts(Matrix& sum, Columns x, Columns z, Block rows, VectorView weights = {});
// sum += X'v
void AddColumnProducts(std::span<double> sum, Columns x, Block rows, VectorView v);
// result += Xb. The column of x at `ones`, if any, holds 1 in every row, and is not read.
void AddLinearCombination(std::span<double> result, Columns x, Block rows, VectorView b,
                          std::optional<size_t> ones = std::nullopt);

// product = a b, element by element.
void MultiplyElements(VectorView a, VectorView b, std::span<double> product);

// A dot product for long vectors.
double LongDot(VectorView a, VectorView b);
// LongDot(weights, product) of the product that MultiplyElements(a, b, product) makes, without
// making it; the same to the last bit.
double LongDotOfProduct(VectorView weights, VectorView a, VectorView b);

// ---- All rows, on all cores.

SymmetricMatrix CrossProducts(Columns x, VectorView weights = {});        // X'WX
Matrix CrossProducts(Columns x, Columns z, VectorView weights);           // X'WZ
Vector ColumnProducts(Columns x, VectorView y, VectorView weights = {});  // X'Wy
Vector LinearCombination(Columns x, VectorView b);                        // Xb
Vector Residuals(VectorView y, Columns x, VectorView b);                  // y - Xb
// The same, written over `residuals`, whose values are not read: an UnsetVector is first written
// on the threads that make its rows.
void WriteResiduals(std::span<double> residuals, VectorView y, Columns x, VectorView b);

struct CentredMoments {
  double sum_of_weights = 0.0;
  Vector means;
  SymmetricMatrix products;  // of the deviations from the means; exactly 0 for a constant column
};
// As accurate as two passes over the data, and nearly always done in one.
CentredMoments ComputeCentredMoments(Columns x, VectorView weights = {});
// The same, calling look(rows) for each piece of the rows in the first pass, on the thread that has
// just read them: what else is to be learnt of the columns costs no pass of its own. The column at
// `ones`, if any, holds 1 in every row, and is not read.
CentredMoments ComputeCentredMoments(Columns x, VectorView weights,
                                     const std::function<void(Block)>& look,
                                     std::optional<size_t> ones = std::nullopt);

// The part of a column that lies in a block. An empty column stays empty.
inline VectorView RowsOf(VectorView column, Block rows) {
  return column.empty() ? column : column.subspan(rows.begin, rows.size());
}

// Calls visit(tile) for consecutive pieces of a block, of at most `most` rows.
template <class Visit>
void ForEachTile(Block rows, size_t most, Visit visit) {
  for (size_t begin = rows.begin; begin < rows.end; begin += most) {
    visit(Block{begin, rows.end - begin < most ? rows.end : begin + most});
  }
}

}  // namespace rorode
