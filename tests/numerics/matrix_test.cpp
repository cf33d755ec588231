/*
 * Checks matrix, factorization, eigenvalue, cross-product and summation routines against answers
 * reached another way: whole-number cases worked by hand, plain loops and products, or identities
 * such as a matrix times its inverse. Inputs come mostly from RandomMatrix, whose seed depends on
 * the shape alone, so two matrices of one shape are equal. Rounded results go through Distance,
 * the norm of the difference, under a tolerance; exact equality is asked where the arithmetic is
 * exact or where the order of the additions is itself promised. The memory tests work on raw
 * addresses instead and look at which bytes or pages were touched.
 */
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "format/pages.h"
#include "near.h"
#include "numerics/blockwise_sum.h"
#include "numerics/cross_products.h"
#include "numerics/eigenvalues.h"
#include "numerics/factorization.h"
#include "numerics/parallel.h"
#include "numerics/random/generator.h"
#include "numerics/series.h"

namespace rorode {
namespace {

// The seed is rows * 100 + columns, so a 3 by 5 matrix is drawn from seed 305 each time. Matrices
// that must differ within a test therefore need different shapes, and shapes whose seeds coincide,
// such as 1 by 193 and 2 by 93, draw from the same stream.
Matrix RandomMatrix(size_t rows, size_t columns) {
  RandomGenerator random;
  random.SetRandomSeed(static_cast<double>(rows * 100 + columns));
  Matrix a(rows, columns);
  for (double& element : a.elements()) element = random.DrawStandardNormal();
  return a;
}

// Row j of the matrix plays the part of column j of the data, so observation i of that column is
// a(j, i). The views refer to the elements of the matrix, which has to outlive them.
std::vector<VectorView> RowsAsColumns(const Matrix& a) {
  std::vector<VectorView> columns;
  for (size_t i = 0; i < a.rows(); ++i) columns.push_back(a.row(i));
  return columns;
}

TEST(LinearAlgebra, PackedOperationsMatchFullOnes) {
  // By hand, the first row is 1*0 + 2*1 = 2, 1*1 + 2*0 = 1 and 1*2 + 2*1 = 4. Small whole numbers
  // multiply and add without rounding, so equality can be exact.
  EXPECT_EQ(Matrix::FromRows({{1, 2}, {3, 4}}) * Matrix::FromRows({{0, 1, 2}, {1, 0, 1}}),
            Matrix::FromRows({{2, 1, 4}, {4, 3, 10}}));
  const Matrix a = RandomMatrix(3, 5);
  const Matrix root = RandomMatrix(7, 5);
  const SymmetricMatrix v = CrossProduct(root);
  const Matrix full = Transpose(root) * root;
  const VectorView x = a.row(0);
  EXPECT_LT(Distance(SandwichProduct(a, v).ToFull(), a * full * Transpose(a)), 1e-12);
  EXPECT_LT(Distance(v * x, full * x), 1e-13);
  // With V = R'R, x'Vx is the squared length of Rx, which gives an expected value that does not
  // pass through the packed matrix.
  EXPECT_NEAR(QuadraticForm(v, x), SumOfSquares(root * x), 1e-12);
}

TEST(Factorization, CholeskySolvesAndInverts) {
  const SymmetricMatrix small =
      SymmetricMatrix::FromLowerTriangle(Matrix::FromRows({{4, 2}, {2, 5}}));
  // The lower factor multiplied by its transpose gives back 2*2 = 4, 2*1 = 2 and 1*1 + 2*2 = 5.
  // The determinant is the squared product of its diagonal, (2*2)² = 16.
  EXPECT_EQ(*FactorSymmetricMatrix(small), Matrix::FromRows({{2, 0}, {1, 2}}));
  EXPECT_DOUBLE_EQ(Cholesky::Of(small)->log_determinant(), std::log(16));

  // Twenty rows against six columns make the cross product positive definite, so the results below
  // can be dereferenced.
  const SymmetricMatrix a = CrossProduct(RandomMatrix(20, 6));
  const Vector b = {1, 2, 3, 4, 5, 6};
  EXPECT_LT(Distance(a * *InvertSymmetricMatrix(a), Matrix::Identity(6)), 1e-14);
  EXPECT_LT(Distance(a * Cholesky::Of(a)->Solve(b), b), 1e-13);
  // Two rows give a 3 by 3 cross product of rank two at most. Rounding can leave its last pivot
  // slightly above zero, so the refusal is asked for with an explicit tolerance.
  EXPECT_FALSE(InvertSymmetricMatrix(CrossProduct(RandomMatrix(2, 3)), kSingularTolerance));
  // A negative, a negligible and an undefined pivot must each be refused under the default
  // tolerance. NaN is the delicate one, since it fails every ordered comparison and would slip
  // past a check written as pivot <= 0.
  for (const double pivot : {-1.0, 1e-61, std::nan("")}) {
    EXPECT_FALSE(InvertSymmetricMatrix(DiagonalMatrix(Vector{1, pivot})));
  }
}

TEST(Factorization, LuGivesTheTrueDeterminant) {
  const Matrix a = RandomMatrix(6, 6);
  EXPECT_LT(Distance(a * *InvertMatrix(a), Matrix::Identity(6)), 1e-13);
  // The leading zero forces a row exchange, and the exchange must turn the sign of the
  // determinant.
  EXPECT_EQ(MatrixDeterminant(Matrix::FromRows({{0, 1}, {1, 0}})), -1.0);
  // The second row is twice the first, so elimination leaves an exact zero.
  EXPECT_EQ(MatrixDeterminant(Matrix::FromRows({{1, 2}, {2, 4}})), 0.0);
  // The result fits a double but 1e200 * 1e200 does not, so a plain running product from left to
  // right would already be infinite before the 1e-250 arrives.
  EXPECT_DOUBLE_EQ(MatrixDeterminant(DiagonalMatrix(Vector{1e200, 1e200, 1e-250}).ToFull()), 1e150);
}

TEST(Eigenvalues, JacobiDiagonalizes) {
  const SymmetricMatrix a = SymmetricPart(RandomMatrix(9, 9));
  const SymmetricEigensystem system = EigenSymmetricJacobi(a);
  EXPECT_LT(Distance(system.values, SymmetricEigenvalues(a)), 1e-13);
  // Rebuilding the matrix from its own eigenvalues and vectors checks that each value is paired
  // with its vector, which comparing the values alone would miss.
  EXPECT_LT(Distance(WithEigenvalues(system, system.values).ToFull(), a.ToFull()), 1e-13);
  EXPECT_LT(Distance(OuterProduct(system.vectors).ToFull(), Matrix::Identity(9)), 1e-14);
  // A symmetric part, unlike a cross product, can have negative eigenvalues, and then there is no
  // real symmetric square root to return.
  EXPECT_FALSE(MatrixSquareRoot(a));
}

TEST(Eigenvalues, RootsOfABadlyScaledMatrixAreAccurate) {
  // The scales enter on both sides, so diagonal elements are multiplied by 1e-12, 1, 1e16 and
  // 1e-10.
  const SymmetricMatrix a =
      SandwichProduct(DiagonalMatrix(Vector{1e-6, 1, 1e8, 1e-5}), CrossProduct(RandomMatrix(9, 4)));
  const Vector values = EigenSymmetricJacobi(a).values;
  // The sum of the logarithms is the log determinant. It weighs a relative error in the smallest
  // eigenvalue as heavily as one in the largest, so accuracy relative to the largest alone would
  // not pass.
  EXPECT_NEAR(Sum(Map([](double x) { return std::log(x); }, values)),
              Cholesky::Of(a)->log_determinant(), 1e-12);
  EXPECT_LT(Distance(SandwichProduct(*MatrixInverseSquareRoot(a), a).ToFull(), Matrix::Identity(4)),
            1e-9);
}

// A matrix that should be positive definite keeps its eigenvectors: a negative definite one is
// turned, an indefinite one takes the absolute values of its eigenvalues, and one that is singular
// but for rounding has its least raised to a hundredth of the next.
TEST(Eigenvalues, MadePositiveDefiniteKeepsTheEigenvectors) {
  // The rotation turns the first two axes and leaves the third, so the eigenvectors of each case
  // are known and the matrices are not diagonal.
  const double c = std::cos(0.3), s = std::sin(0.3);
  const Matrix rotation = Matrix::FromRows({{c, -s, 0}, {s, c, 0}, {0, 0, 1}});
  const auto with = [&](Vector values) {
    return SandwichProduct(rotation, DiagonalMatrix(values));
  };
  // The -2 is too large to be rounding and becomes 2, while -1e-12 counts as zero and is raised to
  // 1 / 100 = 0.01, not to 1e-12.
  const std::pair<Vector, Vector> cases[] = {
      {{4, 2, 1}, {4, 2, 1}},         {{-4, -2, -1}, {4, 2, 1}}, {{4, -2, 1}, {4, 2, 1}},
      {{4, 1, -1e-12}, {4, 1, 0.01}}, {{4, 1, 0}, {4, 1, 0.01}},
  };
  for (const auto& [given, made] : cases) {
    EXPECT_LT(Distance(MadePositiveDefinite(with(given)).ToFull(), with(made).ToFull()), 1e-13)
        << given[0] << " " << given[1] << " " << given[2];
  }
  SymmetricMatrix unknown = with({4, -2, 1});
  // An unknown element has to stay visible in the result rather than be replaced by a plausible
  // number.
  unknown(1, 0) = std::nan("");
  EXPECT_TRUE(std::isnan(MadePositiveDefinite(unknown)(1, 0)));
}

// The polynomial multiplies out to x⁴ + 2x³ + x² + 8x - 12, so the unscaled first row is -2, -1,
// -8, 12. The expected order is by falling modulus 3, 2, 2, 1, with the positive imaginary part
// first in the conjugate pair.
TEST(Eigenvalues, OfAGeneralMatrixComeByModulus) {
  // A companion matrix of (x + 3)(x² + 4)(x - 1), with its rows and columns scaled apart.
  const Matrix a = Matrix::FromRows(
      {{-2, -1e-8, -8e-16, 12e-24}, {1e8, 0, 0, 0}, {0, 1e8, 0, 0}, {0, 0, 1e8, 0}});
  Vector parts;
  const auto values = EigenvaluesOfGeneralMatrix(a);
  for (const ComplexEigenvalue& value : *values)
    parts.insert(parts.end(), {value.real, value.imaginary});
  EXPECT_LT(Distance(parts, Vector{-3, 0, 0, 2, 0, -2, 1, 0}), 1e-13);
  EXPECT_FALSE(EigenvaluesOfGeneralMatrix(Matrix(2, 2, std::nan(""))));
}

TEST(SingularValues, DiagonalizeTheCrossProductAndGiveTheRank) {
  // The product passes through three dimensions, so its rank is 2 for two rows and 3 for thirty.
  // In the second case two of the five directions are zero but for rounding, and the tolerance
  // must discard them.
  for (const size_t rows : {2, 30}) {
    const Matrix a = RandomMatrix(rows, 3) * RandomMatrix(3, 5);
    const SingularValues svd = *DecomposeSingularValues(a, 1e-7);
    EXPECT_EQ(svd.rank, std::min<size_t>(rows, 3));
    // With A = USV', the product AV is US, whose cross product is the diagonal matrix of squared
    // singular values.
    EXPECT_LT(Distance(CrossProduct(a * svd.right_vectors).ToFull(),
                       DiagonalMatrix(ElementProduct(svd.values, svd.values)).ToFull()),
              1e-11);
  }
}

// The sizes straddle the lanes, patches, tiles and blocks of the kernel.
TEST(CrossProducts, MatchPlainProductsAtEveryShape) {
  for (const size_t rows : {1, 7, 193, 9001}) {
    for (const size_t count : {1, 4, 7}) {
      const Matrix x = RandomMatrix(count, rows);
      const Matrix z = RandomMatrix(3, rows);
      const VectorView w = z.row(0);
      // The weights are folded into one factor only, because each product carries its weight once.
      // They are normal draws, so both signs occur.
      Matrix weighted = x;
      for (size_t j = 0; j < count; ++j) {
        for (size_t i = 0; i < rows; ++i) weighted(j, i) *= w[i];
      }
      const std::vector<VectorView> columns = RowsAsColumns(x);
      const Vector b = x.column(0);
      EXPECT_LT(Distance(CrossProducts(columns).ToFull(), TimesTranspose(x, x)), 1e-9);
      EXPECT_LT(Distance(CrossProducts(columns, w).ToFull(), TimesTranspose(weighted, x)), 1e-9);
      EXPECT_LT(Distance(CrossProducts(columns, RowsAsColumns(z), w), TimesTranspose(weighted, z)),
                1e-9);
      EXPECT_LT(Distance(ColumnProducts(columns, z.row(1), w), weighted * z.row(1)), 1e-9);
      EXPECT_LT(Distance(Residuals(w, columns, b), w - TransposeTimes(x, b)), 1e-9);

      // Each row adds its columns in their order, whatever lane or tail it falls in.
      Vector xb(rows), residuals(w.begin(), w.end());
      // The residuals start from w and take one column at a time. Subtracting the finished
      // combination from w would round differently and fail the exact comparison.
      for (size_t i = 0; i < rows; ++i) {
        for (size_t j = 0; j < count; ++j) {
          xb[i] += b[j] * x(j, i);
          residuals[i] += -b[j] * x(j, i);
        }
      }
      EXPECT_EQ(LinearCombination(columns, b), xb);
      EXPECT_EQ(Residuals(w, columns, b), residuals);
      Vector product(rows);
      MultiplyElements(z.row(1), z.row(2), product);
      // The product of the last two vectors is rounded to double before w multiplies it, and the
      // three-vector form must round at the same point to be equal.
      EXPECT_EQ(LongDotOfProduct(w, z.row(1), z.row(2)), LongDot(w, product));
    }
  }
}

// A column said to hold ones is never read: where it holds NaN, the moments and the combinations
// are those of a column of ones to the last bit, with and without weights, in any place.
TEST(CrossProducts, TakeAColumnOfOnesUnread) {
  for (const size_t rows : {3, 193, 9001}) {
    const Matrix x = RandomMatrix(4, rows);
    Vector weights = ToVector(RandomMatrix(1, rows).row(0));
    // Weights of at least 1 keep their sum away from zero.
    for (double& w : weights) w = 1.0 + std::abs(w);
    const Vector ones(rows, 1.0), unread(rows, std::nan(""));
    const Vector b = {0.3, -1.7, 2.9, 0.11, -0.5};
    // Four columns leave five places for the ones, from before the first to after the last, which
    // is why b has five elements.
    for (size_t place = 0; place < 5; ++place) {
      std::vector<VectorView> read = RowsAsColumns(x);
      read.insert(read.begin() + static_cast<std::ptrdiff_t>(place), ones);
      std::vector<VectorView> not_read = read;
      // One read of this column would carry NaN into the results, and NaN is unequal even to
      // itself, so the comparisons would fail.
      not_read[place] = unread;
      // The empty view stands for no weights.
      for (const VectorView w : {VectorView(), VectorView(weights)}) {
        const CentredMoments expected = ComputeCentredMoments(read, w);
        const CentredMoments moments = ComputeCentredMoments(not_read, w, {}, place);
        EXPECT_EQ(moments.sum_of_weights, expected.sum_of_weights) << rows << " " << place;
        EXPECT_EQ(moments.means, expected.means) << rows << " " << place;
        EXPECT_EQ(ToVector(moments.products.packed()), ToVector(expected.products.packed()))
            << rows << " " << place;
      }
      // Both targets start from the weights rather than zeros, so adding to what is there is
      // tested as well.
      Vector expected(weights.begin(), weights.end()), combined = expected;
      AddLinearCombination(expected, read, {0, rows}, b);
      AddLinearCombination(combined, not_read, {0, rows}, b, place);
      EXPECT_EQ(combined, expected) << rows << " " << place;
    }
  }
}

// The first value has weight 0 and must leave no trace. The mean is 1e9 + 2 and the centred sum of
// squares 1 + 0 + 1 = 2, whereas raw squares add up to about 4e18, where doubles lie 512 apart.
// Expected zeros leave Agree no tolerance, so the constant column must give exact zeros.
TEST(CrossProducts, CentredMomentsSurviveAHighLevelAndAWeightlessOutlier) {
  const std::vector<Vector> x = {{-1e15, 1e9 + 1, 1e9 + 2, 1e9 + 3}, Vector(4, 0.1)};
  const CentredMoments moments = ComputeCentredMoments(ViewsOf(x), Vector{0, 1, 2, 1});
  EXPECT_TRUE(Agree(moments.means, {1e9 + 2, 0.1}, 1e-15));
  EXPECT_TRUE(Agree(ToVector(moments.products.packed()), {2, 0, 0}));
}

// Pieces of the blocks, the blocks in any order, add up to the sum of a loop over each block.
TEST(BlockwiseSum, IsTheSumOfEachBlockInOrder) {
  for (const size_t rows : {1, 5000, 70001}) {
    Vector values = ToVector(RandomMatrix(1, rows).row(0));
    // Magnitudes from 1 to 1e8 make the rounding depend on the order of addition, so a wrong order
    // shows in the exact comparison.
    for (size_t i = 0; i < rows; ++i) values[i] *= std::pow(10.0, static_cast<double>(i % 9));
    const double of_blocks = ParallelSum(rows, 0.0, [&](Block block, double& sum) {
      for (size_t i = block.begin; i < block.end; ++i) sum += values[i];
    });
    BlockwiseSum in_pieces(rows);
    const std::vector<Block> blocks = CutIntoBlocks(rows);
    // The blocks are handed over last first, each cut into pieces, so the total may not depend on
    // the order in which blocks arrive.
    for (auto block = blocks.rbegin(); block != blocks.rend(); ++block) {
      ForEachTile(*block, 193, [&](Block piece) { in_pieces.Add(piece, &values[piece.begin]); });
    }
    EXPECT_EQ(in_pieces.Total(), of_blocks) << rows;
    EXPECT_EQ(BlockwiseSum::Of(values.data(), rows), of_blocks) << rows;
  }
}

// Readying memory that has its pages writes within it alone, at its start and at the large pages it
// runs into: the buffers are shorter than a page, unaligned or end in part of one.
TEST(PrepareParallelWrites, WritesNothingOutsideTheMemory) {
  constexpr size_t kLarge = size_t{2} << 20;
  constexpr unsigned char kMark = 0xAB;
  // Filling the vector writes every byte, so its pages exist. Aligning the base costs less than
  // one large page, leaving more than five for the cases, of which the longest ends at three.
  std::vector<unsigned char> area(6 * kLarge, kMark);
  const auto address = reinterpret_cast<std::uintptr_t>(area.data());
  // The outer remainder turns a step of a whole large page into zero when the address is already
  // aligned.
  unsigned char* const base = area.data() + (kLarge - address % kLarge) % kLarge;
  PrepareParallelWrites(nullptr, 0);
  // The third case spans a boundary with 16 bytes, so only its start and the byte at kLarge may
  // change. The fourth may change bytes at 12345, kLarge and 2 * kLarge.
  const struct {
    size_t offset, bytes;
  } cases[] = {{0, 0}, {100, 1}, {kLarge - 8, 16}, {12345, 2 * kLarge}, {0, 3 * kLarge}};
  for (const auto& [offset, bytes] : cases) {
    PrepareParallelWrites(base + offset, bytes);
    size_t outside = 0, misplaced = 0;
    for (size_t i = 0; i < area.size(); ++i) {
      if (area[i] == kMark) continue;
      const auto at = static_cast<size_t>(&area[i] - base);
      // For a byte before the base the difference wraps to a huge number; the pointer comparison
      // keeps such bytes outside.
      const bool within = &area[i] >= base + offset && at < offset + bytes;
      outside += !within;
      misplaced += within && (area[i] != 0 || (at != offset && at % kLarge != 0));
    }
    EXPECT_EQ(outside, 0u) << offset << " " << bytes;
    EXPECT_EQ(misplaced, 0u) << offset << " " << bytes;
    std::ranges::fill(area, kMark);
  }
}

// Memory that nothing has written gets no pages: each comes, small, when a thread writes it, though
// the memory was asked to take large pages, as the program's large blocks are.
TEST(PrepareParallelWrites, LeavesUnwrittenMemoryToItsWriters) {
  constexpr size_t kLarge = size_t{2} << 20;
  constexpr size_t kBytes = 4 * kLarge;
  const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  // One large page more than needed is mapped so that an aligned stretch of kBytes fits inside.
  char* const mapped = static_cast<char*>(
      mmap(nullptr, kBytes + kLarge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(mapped, MAP_FAILED);
  const auto address = reinterpret_cast<std::uintptr_t>(mapped);
  char* const memory = mapped + (kLarge - address % kLarge) % kLarge;
  madvise(memory, kBytes, MADV_HUGEPAGE);
  EXPECT_TRUE(format::LacksLargePages(memory, kBytes));
  PrepareParallelWrites(memory, kBytes);
  EXPECT_TRUE(format::LacksLargePages(memory, kBytes));
  char* const written = memory + kLarge + 12345;
  *written = 1;
  EXPECT_FALSE(format::LacksLargePages(memory, kBytes));
  // The small pages on either side of the one written have no memory yet.
  const std::uintptr_t own = reinterpret_cast<std::uintptr_t>(written) / page * page;
  // Unbacked neighbours show that the single write brought in one small page, not a large one.
  EXPECT_TRUE(format::LacksLargePages(reinterpret_cast<void*>(own - page), page));
  EXPECT_TRUE(format::LacksLargePages(reinterpret_cast<void*>(own + page), page));
  // The mapping is released by its original address and full length, not by the aligned pointer.
  munmap(mapped, kBytes + kLarge);
}

TEST(Series, SortsStablyAndSummarizes) {
  // The equal elements at 1 and 3 keep their order, which an unstable sort need not do.
  EXPECT_EQ(SortOrder(Vector{3, 1, 2, 1}), (std::vector<size_t>{1, 3, 2, 0}));
  EXPECT_EQ(SampleMeanAndVariance(Vector{1e9 + 1, 1e9 + 2, 1e9 + 3})->variance, 1.0);
  // The trapezoids have areas 1 * (0 + 2) / 2 = 1 and 2 * (2 + 1) / 2 = 3, so the running integral
  // 0, 1, 4 becomes 0, 0.25, 1.
  EXPECT_EQ(CumulativeIntegralNormalized(Vector{0, 1, 3}, Vector{0, 2, 1}), (Vector{0, 0.25, 1}));
}

}  // namespace
}  // namespace rorode
