/*
 * Forms sums of products over columns of data. The functions for all rows hand blocks of rows to
 * ParallelSum or ParallelBlocks, and each block goes through the functions that also serve callers
 * with a block of their own. Matrix products are made tile by tile: a few rows of the columns are
 * copied side by side, centred and weighted on the way, and multiplied a patch of sums at a time.
 * Centred moments are taken about a sampled centre and then moved to the means, with a second pass
 * only where the move cancels too much.
 */
#include "numerics/cross_products.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>

#include "numerics/lanes.h"
#include "numerics/linear_algebra.h"

namespace rorode {
namespace {

// Each lane keeps a sum of its own.

// A tile of some twenty columns stays in the first-level cache while all its products are formed.
constexpr size_t kTileRows = 192;
// The sums that are kept in registers together.
constexpr size_t kPatchRows = 4;
// MultiplyPatch spells out its four by two sums one by one, so neither size can change without
// rewriting it.
constexpr size_t kPatchColumns = 2;
using Patch = std::array<std::array<double, kPatchColumns>, kPatchRows>;

// The division drops the remainder: 5 in units of 4 gives (5 + 3) / 4 * 4 = 8, while 8 gives 11 /
// 4 * 4 = 8.
constexpr size_t RoundUp(size_t count, size_t unit) { return (count + unit - 1) / unit * unit; }

// The brackets are part of the result, since another order of addition may round differently.
inline double Total(const Lanes& sums) { return (sums[0] + sums[1]) + (sums[2] + sums[3]); }

// to = (from - centre) * weights, where no weights are all 1.
RORODE_WIDE_VECTORS void CopyCentred(double* to, const double* from, double centre,
                                     const double* weights, size_t count) {
  size_t i = 0;
  if (weights == nullptr) {
    for (; i + kLanes <= count; i += kLanes) LanesAt(to + i) = LanesAt(from + i) - centre;
    for (; i < count; ++i) to[i] = from[i] - centre;
    return;
  }
  for (; i + kLanes <= count; i += kLanes) {
    LanesAt(to + i) = (LanesAt(from + i) - centre) * LanesAt(weights + i);
  }
  for (; i < count; ++i) to[i] = (from[i] - centre) * weights[i];
}

// The same as CopyCentred of a column that holds 1 in every row, without reading it.
RORODE_WIDE_VECTORS void CopyCentredOnes(double* to, double centre, const double* weights,
                                         size_t count) {
  // The weighted branch multiplies 1 - centre by the weight, just as CopyCentred does for a value
  // of 1, so a caller may switch between the two.
  const double deviation = 1.0 - centre;
  size_t i = 0;
  if (weights == nullptr) {
    for (; i + kLanes <= count; i += kLanes) LanesAt(to + i) = Broadcast(deviation);
    for (; i < count; ++i) to[i] = deviation;
    return;
  }
  for (; i + kLanes <= count; i += kLanes) LanesAt(to + i) = deviation * LanesAt(weights + i);
  for (; i < count; ++i) to[i] = deviation * weights[i];
}

// to[i] += factors[0] columns[0][i] + factors[1] columns[1][i] + ..., added to each row in the
// order of the columns, with eight rows at a time kept in registers while the columns are added.
// With kOnes, a null column holds 1 in every row: factors[j] times 1 is factors[j].
template <bool kOnes>
RORODE_WIDE_VECTORS void AddCombination(double* to, const double* const* columns,
                                        const double* factors, size_t count, size_t rows) {
  size_t i = 0;
  // Each group of rows loads and stores `to` once, however many columns there are. The loop
  // further down takes the rows left over, at most 2 * kLanes - 1 of them.
  for (; i + 2 * kLanes <= rows; i += 2 * kLanes) {
    Lanes first = LanesAt(to + i);
    Lanes second = LanesAt(to + i + kLanes);
    for (size_t j = 0; j < count; ++j) {
      // With kOnes false the test is false at compile time and costs nothing in this loop, but a
      // null column would then be read.
      if (kOnes && columns[j] == nullptr) {
        first += factors[j];
        second += factors[j];
        continue;
      }
      first += factors[j] * LanesAt(columns[j] + i);
      second += factors[j] * LanesAt(columns[j] + i + kLanes);
    }
    LanesAt(to + i) = first;
    LanesAt(to + i + kLanes) = second;
  }
  for (; i < rows; ++i) {
    double sum = to[i];
    for (size_t j = 0; j < count; ++j) {
      sum += kOnes && columns[j] == nullptr ? factors[j] : factors[j] * columns[j][i];
    }
    to[i] = sum;
  }
}

// Four groups of sums run side by side, so that one addition need not wait for the last. This
// gives another order of summation than a plain loop, and hence other last bits. Fewer than 4 *
// kLanes elements are added by the final loop alone, and a count of 0 gives 0.
RORODE_WIDE_VECTORS double SumOfProducts(const double* a, const double* b, size_t count) {
  Lanes s0{}, s1{}, s2{}, s3{};
  size_t i = 0;
  for (; i + 4 * kLanes <= count; i += 4 * kLanes) {
    s0 += LanesAt(a + i) * LanesAt(b + i);
    s1 += LanesAt(a + i + kLanes) * LanesAt(b + i + kLanes);
    s2 += LanesAt(a + i + 2 * kLanes) * LanesAt(b + i + 2 * kLanes);
    s3 += LanesAt(a + i + 3 * kLanes) * LanesAt(b + i + 3 * kLanes);
  }
  double sum = Total((s0 + s1) + (s2 + s3));
  for (; i < count; ++i) sum += a[i] * b[i];
  return sum;
}

// SumOfProducts(w, c) of c = a * b.
RORODE_WIDE_VECTORS double SumOfProducts(const double* w, const double* a, const double* b,
                                         size_t count) {
  Lanes s0{}, s1{}, s2{}, s3{};
  size_t i = 0;
  for (; i + 4 * kLanes <= count; i += 4 * kLanes) {
    // a * b is rounded before the weight comes in, as it would be if the product had been stored
    // first. Written as (w * a) * b, the sum could differ in the last bits.
    s0 += LanesAt(w + i) * (LanesAt(a + i) * LanesAt(b + i));
    s1 += LanesAt(w + i + kLanes) * (LanesAt(a + i + kLanes) * LanesAt(b + i + kLanes));
    s2 += LanesAt(w + i + 2 * kLanes) * (LanesAt(a + i + 2 * kLanes) * LanesAt(b + i + 2 * kLanes));
    s3 += LanesAt(w + i + 3 * kLanes) * (LanesAt(a + i + 3 * kLanes) * LanesAt(b + i + 3 * kLanes));
  }
  double sum = Total((s0 + s1) + (s2 + s3));
  for (; i < count; ++i) sum += w[i] * (a[i] * b[i]);
  return sum;
}

// The products of four columns with two others, each `rows` long and following the last.
RORODE_WIDE_VECTORS Patch MultiplyPatch(const double* four, const double* two, size_t rows) {
  // `rows` must be a multiple of kLanes, or the last step would run past the end of a column. It
  // is also the distance between columns, so both tiles must have the same padded row count.
  Lanes s00{}, s01{}, s10{}, s11{}, s20{}, s21{}, s30{}, s31{};
  for (size_t i = 0; i < rows; i += kLanes) {
    const Lanes b0 = LanesAt(two + i);
    const Lanes b1 = LanesAt(two + rows + i);
    const Lanes a0 = LanesAt(four + i);
    s00 += a0 * b0;
    s01 += a0 * b1;
    const Lanes a1 = LanesAt(four + rows + i);
    s10 += a1 * b0;
    s11 += a1 * b1;
    const Lanes a2 = LanesAt(four + 2 * rows + i);
    s20 += a2 * b0;
    s21 += a2 * b1;
    const Lanes a3 = LanesAt(four + 3 * rows + i);
    s30 += a3 * b0;
    s31 += a3 * b1;
  }
  return {{{Total(s00), Total(s01)},
           {Total(s10), Total(s11)},
           {Total(s20), Total(s21)},
           {Total(s30), Total(s31)}}};
}

// A copy of some rows of the columns, padded with zeros to whole lanes and patches.
class Tile {
 public:
  // The column at `ones`, if any, holds 1 in every row, and is not read.
  Tile(size_t columns, size_t most_rows, std::optional<size_t> ones = std::nullopt)
      : columns_(columns),
        ones_(ones),
        storage_(new Aligned[RoundUp(columns, kPatchRows) *
                             RoundUp(std::min(most_rows, kTileRows), kLanes) / kLanes]) {}

  // `weights` belongs to these rows and is indexed from 0, while the columns of `x` are whole and
  // are cut here. A tile may be loaded again with fewer rows than it was made for, but never with
  // more.
  void Load(Columns x, Block rows, VectorView weights, VectorView centres) {
    // column() multiplies by rows_, so this has to be set before any column is written.
    rows_ = RoundUp(rows.size(), kLanes);
    for (size_t j = 0; j < columns_; ++j) {
      const double centre = centres.empty() ? 0.0 : centres[j];
      const double* const w = weights.empty() ? nullptr : weights.data();
      if (j == ones_) {
        CopyCentredOnes(column(j), centre, w, rows.size());
      } else {
        CopyCentred(column(j), RowsOf(x[j], rows).data(), centre, w, rows.size());
      }
      // The zeros add nothing to a product and let MultiplyPatch run over whole lanes: with lanes
      // of 4, a piece of 190 rows is padded to 192.
      std::fill(column(j) + rows.size(), column(j + 1), 0.0);
    }
    // MultiplyPatch reads four columns even where fewer remain: with 6 columns, columns 6 and 7
    // are filled with zeros here.
    std::fill(column(columns_), column(RoundUp(columns_, kPatchRows)), 0.0);
  }

  // The rows of `plain`, weighted, from the copy at hand in place of the columns again.
  void LoadWeighted(const Tile& plain, VectorView weights) {
    // Multiply passes one row count for both tiles, so this tile takes over the spacing of
    // `plain`.
    rows_ = plain.rows_;
    for (size_t j = 0; j < columns_; ++j) {
      // The copy in `plain` is centred already, hence the centre of 0. The size of `weights` is
      // the row count without padding.
      CopyCentred(column(j), plain.column(j), 0.0, weights.data(), weights.size());
      std::fill(column(j) + weights.size(), column(j + 1), 0.0);
    }
    std::fill(column(columns_), column(RoundUp(columns_, kPatchRows)), 0.0);
  }

  // Calls add(i, j, product) for column i of this tile and the first width(i) columns of `other`.
  template <class Width, class Add>
  void Multiply(const Tile& other, Width width, Add add) const {
    for (size_t top = 0; top < columns_; top += kPatchRows) {
      const size_t bottom = std::min(top + kPatchRows, columns_);
      // The last column of the patch decides how far to go, so width(i) must not decrease with i.
      // With width i + 1 and top = 0, `left` takes 0 and 2; at left = 2, column 0 has right =
      // min(4, 1) = 1 and the loop over j adds nothing.
      for (size_t left = 0; left < width(bottom - 1); left += kPatchColumns) {
        const Patch patch = MultiplyPatch(column(top), other.column(left), rows_);
        for (size_t i = top; i < bottom; ++i) {
          const size_t right = std::min(left + kPatchColumns, width(i));
          for (size_t j = left; j < right; ++j) add(i, j, patch[i - top][j - left]);
        }
      }
    }
  }

  // `rows` is the count without padding, because `weights` has no padding to read.
  double SumOfColumn(size_t j, const double* weights, size_t rows) const {
    return SumOfProducts(column(j), weights, rows);
  }

 private:
  // The alignment makes new[] return storage on a boundary of Lanes, and as rows_ is a multiple of
  // kLanes, each column starts on one too. The values are unset until Load or LoadWeighted writes
  // them.
  struct alignas(sizeof(Lanes)) Aligned {
    double lanes[kLanes];
  };

  double* column(size_t j) const { return reinterpret_cast<double*>(storage_.get()) + j * rows_; }

  size_t columns_;
  std::optional<size_t> ones_;
  size_t rows_ = 0;
  std::unique_ptr<Aligned[]> storage_;
};

// The block's own values for one of its tiles.
template <class Span>
Span PartFor(Block tile, Block rows, Span values) {
  // The block's values start at its first row: for a block that begins at row 1000, the tile that
  // begins at 1192 takes them from element 192.
  assert(values.empty() || values.size() == rows.size());
  return values.empty() ? values : values.subspan(tile.begin - rows.begin, tile.size());
}

size_t RowCount(Columns x) { return x.empty() ? 0 : x.front().size(); }

// Adds X'WX of the deviations to `sum`, and calls also(deviations, tile) while each tile is at
// hand.
template <class Also>
void AddProductsByTile(SymmetricMatrix& sum, Columns x, Block rows, VectorView weights,
                       VectorView centres, std::optional<size_t> ones, Also also) {
  // Without weights the second tile gets no storage and is never loaded, and `plain` is multiplied
  // by itself.
  Tile plain(x.size(), rows.size(), ones);
  Tile weighted(x.size(), weights.empty() ? 0 : rows.size());
  ForEachTile(rows, kTileRows, [&](Block tile) {
    plain.Load(x, tile, {}, centres);
    if (!weights.empty()) weighted.LoadWeighted(plain, PartFor(tile, rows, weights));
    // The weights are on one side only, or they would enter squared. Width i + 1 visits each pair
    // of columns once, with j <= i, which is all that a symmetric sum needs.
    plain.Multiply(
        weights.empty() ? plain : weighted, [](size_t i) { return i + 1; },
        [&](size_t i, size_t j, double product) { sum(i, j) += product; });
    also(plain, tile);
  });
}

// `start` is taken by value and returned, and the threads write to separate rows of it, so they
// need no lock.
Vector PlusLinearCombination(Vector start, Columns x, VectorView b) {
  ParallelBlocks(start.size(), [&](Block rows) {
    AddLinearCombination(std::span(start).subspan(rows.begin, rows.size()), x, rows, b);
  });
  return start;
}

// Sums of the deviations from provisional centres, and of their products.
struct ShiftedSums {
  // The number of rows when there are no weights.
  double weight = 0.0;
  Vector deviations;
  SymmetricMatrix products;

  // Sums of two sets of rows can be joined like this only if both were taken about the same
  // centres.
  void operator+=(const ShiftedSums& other) {
    weight += other.weight;
    deviations += other.deviations;
    products += other.products;
  }
};

ShiftedSums SumAbout(VectorView centres, Columns x, VectorView weights,
                     std::optional<size_t> ones_column,
                     const std::function<void(Block)>& look = {}) {
  // Serves as the weights where there are none, and as the second factor when the weights are
  // summed. A tile has at most kTileRows rows, so this is long enough.
  const Vector ones(kTileRows, 1.0);
  const ShiftedSums zero{0.0, Vector(x.size()), SymmetricMatrix(x.size())};
  return ParallelSum(RowCount(x), zero, [&](Block rows, ShiftedSums& sums) {
    const auto add_first_moments = [&](const Tile& deviations, Block tile) {
      const double* w = weights.empty() ? ones.data() : RowsOf(weights, tile).data();
      sums.weight += SumOfProducts(w, ones.data(), tile.size());
      for (size_t j = 0; j < x.size(); ++j) {
        // The tile holds deviations without weights, so the weights are applied here.
        sums.deviations[j] += deviations.SumOfColumn(j, w, tile.size());
      }
      // Blocks run in parallel, so `look` must bear calls from several threads at once.
      if (look) look(tile);
    };
    AddProductsByTile(sums.products, x, rows, RowsOf(weights, rows), centres, ones_column,
                      add_first_moments);
  });
}

// The mean of rows spread over the column. It is exact for a constant.
double ProvisionalCentre(VectorView column) {
  constexpr size_t kRowsSampled = 61;
  if (column.empty()) return 0.0;
  const size_t count = std::min(kRowsSampled, column.size());
  double sum = 0.0;
  // Row i * size / count spreads the sample evenly: 610 rows give rows 0, 10, ..., 600. Summing
  // differences from the first value makes the sum exactly 0 for a constant column, where a plain
  // mean could be off by rounding.
  for (size_t i = 0; i < count; ++i) sum += column[i * column.size() / count] - column.front();
  return column.front() + sum / static_cast<double>(count);
}

// The mean is the centre plus shift = deviations / weight, and the products about it are smaller
// by weight * shift * shift'. For the values 1 and 3 about a centre of 1, the weight is 2, the
// deviations sum to 2 and the products to 4; the shift is 1, the mean 2, and the products 4 - 2 *
// 1 = 2.
CentredMoments MoveToMeans(VectorView centres, const ShiftedSums& sums) {
  CentredMoments moments{sums.weight, ToVector(centres), sums.products};
  // Without any weight there is no mean to divide out, and the centres are returned as the means.
  if (sums.weight == 0.0) return moments;
  const Vector shift = sums.deviations / sums.weight;
  moments.means += shift;
  AddOuterProduct(moments.products, -sums.weight, shift);
  return moments;
}

}  // namespace

// The views point into the vectors, which must outlive them and must not be resized meanwhile.
std::vector<VectorView> ViewsOf(std::span<const Vector> columns) {
  return {columns.begin(), columns.end()};
}

void AddCrossProducts(SymmetricMatrix& sum, Columns x, Block rows, VectorView weights,
                      VectorView centres) {
  AddProductsByTile(sum, x, rows, weights, centres, std::nullopt, [](const Tile&, Block) {});
}

void AddCrossProducts(Matrix& sum, Columns x, Columns z, Block rows, VectorView weights) {
  Tile left(x.size(), rows.size());
  Tile right(z.size(), rows.size());
  ForEachTile(rows, kTileRows, [&](Block tile) {
    left.Load(x, tile, {}, {});
    // Only the tile of z carries the weights, so each product is weighted once.
    right.Load(z, tile, PartFor(tile, rows, weights), {});
    left.Multiply(
        right, [&](size_t) { return z.size(); },
        [&](size_t i, size_t j, double product) { sum(i, j) += product; });
  });
}

void MultiplyElements(VectorView a, VectorView b, std::span<double> product) {
  const double* const x = a.data();
  const double* const y = b.data();
  double* const to = product.data();
#pragma omp simd
  for (size_t t = 0; t < product.size(); ++t) to[t] = x[t] * y[t];
}

void AddColumnProducts(std::span<double> sum, Columns x, Block rows, VectorView v) {
  for (size_t j = 0; j < x.size(); ++j) sum[j] += LongDot(RowsOf(x[j], rows), v);
}

void AddLinearCombination(std::span<double> result, Columns x, Block rows, VectorView b,
                          std::optional<size_t> ones) {
  std::vector<const double*> columns(x.size());
  for (size_t j = 0; j < x.size(); ++j) {
    // Null is the mark by which AddCombination<true> knows the column of ones.
    columns[j] = j == ones ? nullptr : RowsOf(x[j], rows).data();
  }
  if (ones)
    return AddCombination<true>(result.data(), columns.data(), b.data(), x.size(), rows.size());
  AddCombination<false>(result.data(), columns.data(), b.data(), x.size(), rows.size());
}

double LongDot(VectorView a, VectorView b) {
  assert(a.size() == b.size());
  return SumOfProducts(a.data(), b.data(), a.size());
}

double LongDotOfProduct(VectorView weights, VectorView a, VectorView b) {
  assert(weights.size() == a.size() && a.size() == b.size());
  return SumOfProducts(weights.data(), a.data(), b.data(), a.size());
}

SymmetricMatrix CrossProducts(Columns x, VectorView weights) {
  return ParallelSum(RowCount(x), SymmetricMatrix(x.size()), [&](Block rows, SymmetricMatrix& sum) {
    // RowsOf keeps empty weights empty, so the case without weights needs no branch here.
    AddCrossProducts(sum, x, rows, RowsOf(weights, rows));
  });
}

Matrix CrossProducts(Columns x, Columns z, VectorView weights) {
  return ParallelSum(RowCount(x), Matrix(x.size(), z.size()), [&](Block rows, Matrix& sum) {
    AddCrossProducts(sum, x, z, rows, RowsOf(weights, rows));
  });
}

Vector ColumnProducts(Columns x, VectorView y, VectorView weights) {
  return ParallelSum(y.size(), Vector(x.size()), [&](Block rows, Vector& sum) {
    if (weights.empty()) return AddColumnProducts(sum, x, rows, RowsOf(y, rows));
    // The weights are multiplied into y once per block, and all the columns then share that
    // product.
    AddColumnProducts(sum, x, rows, ElementProduct(RowsOf(weights, rows), RowsOf(y, rows)));
  });
}

Vector LinearCombination(Columns x, VectorView b) {
  return PlusLinearCombination(Vector(RowCount(x)), x, b);
}

void WriteResiduals(std::span<double> residuals, VectorView y, Columns x, VectorView b) {
  // y is copied block by block on the threads that go on to subtract Xb from it.
  const Vector minus_b = -b;
  ParallelBlocks(y.size(), [&](Block rows) {
    const std::span<double> part = residuals.subspan(rows.begin, rows.size());
    std::ranges::copy(RowsOf(y, rows), part.begin());
    AddLinearCombination(part, x, rows, minus_b);
  });
}

Vector Residuals(VectorView y, Columns x, VectorView b) {
  Vector residuals(y.size());
  WriteResiduals(residuals, y, x, b);
  return residuals;
}

CentredMoments ComputeCentredMoments(Columns x, VectorView weights) {
  return ComputeCentredMoments(x, weights, {});
}

CentredMoments ComputeCentredMoments(Columns x, VectorView weights,
                                     const std::function<void(Block)>& look,
                                     std::optional<size_t> ones) {
  Vector centres(x.size());
  std::transform(x.begin(), x.end(), centres.begin(), ProvisionalCentre);
  // What ProvisionalCentre finds of a column of ones.
  if (ones) centres[*ones] = 1.0;
  const ShiftedSums sums = SumAbout(centres, x, weights, ones, look);
  const CentredMoments moments = MoveToMeans(centres, sums);
  for (size_t j = 0; j < x.size(); ++j) {
    // A drop below a tenth means that the move to the means cancelled a decimal digit or more:
    // products of 4.0 that become 0.3 are below 0.4. The sums are then taken again about the means
    // just found, where the remaining shift is tiny. A constant column has 0 in both places, and 0
    // < 0 asks for no second pass.
    const bool lost_a_digit = moments.products(j, j) < 0.1 * sums.products(j, j);
    // `look` is left out here, as it has seen each tile in the first pass.
    if (lost_a_digit) return MoveToMeans(moments.means, SumAbout(moments.means, x, weights, ones));
  }
  return moments;
}

}  // namespace rorode
