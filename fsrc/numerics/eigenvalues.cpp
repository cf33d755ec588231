/*
 * Finds eigenvalues and singular values, and rebuilds symmetric matrices from altered eigenvalues.
 * JacobiIteration gives the values of a symmetric matrix with its eigenvectors as rows, and
 * WithEigenvalues turns such a system back into a matrix, which is how the matrix powers and
 * MadePositiveDefinite get their results. General matrices, singular values and symmetric
 * eigenvalues without vectors go to numlib, with Jacobi to fall back on in the last case.
 */
#include "numerics/eigenvalues.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

#include "numerics/linear_algebra.h"
#include "numerics/series.h"
#include "numlib/decompositions.h"

namespace rorode {
namespace {

constexpr double kEpsilon = std::numeric_limits<double>::epsilon();

// The view borrows the elements, so the matrix must live for as long as the view is used.
numlib::MatrixView ViewOf(const Matrix& a) { return {a.rows(), a.columns(), a.elements()}; }

void RotatePair(std::span<double> first, std::span<double> second, double cosine, double sine) {
  for (size_t i = 0; i < first.size(); ++i) {
    const double old_first = first[i];
    first[i] = old_first * cosine - second[i] * sine;
    second[i] = old_first * sine + second[i] * cosine;
  }
}

// The cyclic threshold method: large elements are rotated away before small ones.
class JacobiIteration {
 public:
  explicit JacobiIteration(const SymmetricMatrix& a)
      : a_(a.ToFull()), vectors_(Matrix::Identity(a.order())) {}

  void Diagonalize() {
    const double order = static_cast<double>(a_.rows());
    const double norm = OffDiagonalNorm();
    // Orders 0 and 1 have a norm of 0 and leave here, so the division by the order below at least
    // halves the threshold each time and the loop ends.
    if (norm == 0.0 || !std::isfinite(norm)) return;
    for (double threshold = norm; threshold > norm * 1e-12 / order;) {
      threshold /= order;
      SweepUntilBelow(threshold);
    }
    // At a threshold of 0 only the relative test in Sweep passes over an element, so this clears
    // whatever still counts beside the diagonal.
    SweepUntilBelow(0.0);
  }

  SymmetricEigensystem Sorted() const {
    const Vector values = Diagonal(a_);
    // The values are negated to put the largest first; MadePositiveDefinite takes back() as the
    // least.
    const std::vector<size_t> order = SortOrder(-values);
    SymmetricEigensystem system{Gather(values, order), Matrix(order.size(), order.size())};
    for (size_t i = 0; i < order.size(); ++i) {
      const VectorView vector = vectors_.row(order[i]);
      // The row starts at zero, so this copies the vector, scaled to unit length to remove the
      // rounding of many rotations.
      AddScaled(system.vectors.row(i), 1.0 / Norm(vector), vector);
    }
    return system;
  }

 private:
  double OffDiagonalNorm() const {
    double norm = 0.0;
    for (size_t l = 0; l < a_.rows(); ++l) {
      for (size_t m = 0; m < l; ++m) norm = std::hypot(norm, a_(l, m));
    }
    // Only one triangle was summed; each element occurs twice in the matrix, hence the factor of
    // sqrt(2).
    return std::sqrt(2.0) * norm;
  }

  // The limit on sweeps ends the loop even if rounding keeps some element from settling.
  void SweepUntilBelow(double threshold) {
    constexpr int kMostSweeps = 50;
    int sweeps = 0;
    while (Sweep(threshold) && ++sweeps < kMostSweeps) continue;
  }

  // Returns whether anything was rotated.
  bool Sweep(double threshold) {
    bool rotated = false;
    for (size_t l = 0; l < a_.rows(); ++l) {
      for (size_t m = l + 1; m < a_.rows(); ++m) {
        const double size = std::abs(a_(l, m));
        if (size < threshold) continue;
        // Two roots are multiplied, because the product of the two diagonal elements could
        // overflow or underflow before its root was taken. An element of 0 always stops here, so
        // Rotate never divides by 0.
        if (size <= kEpsilon * std::sqrt(std::abs(a_(l, l))) * std::sqrt(std::abs(a_(m, m))))
          continue;
        Rotate(l, m);
        rotated = true;
      }
    }
    return rotated;
  }

  // Takes the smaller of the two angles that clear a(l, m), so the tangent is at most 1 in size.
  // For a diagonal of 2 and 2 with 1 beside it, the half gap is 0, the tangent -1, and the new
  // diagonal 2 + 1 = 3 and 2 - 1 = 1.
  void Rotate(size_t l, size_t m) {
    const double off = a_(l, m);
    const double half_gap = (a_(l, l) - a_(m, m)) / 2.0;
    const double tangent =
        (half_gap < 0.0 ? off : -off) / (std::abs(half_gap) + std::hypot(off, half_gap));
    const double cosine = 1.0 / std::sqrt(1.0 + tangent * tangent);
    const double first = a_(l, l) - tangent * off;
    const double second = a_(m, m) + tangent * off;
    RotatePair(a_.row(l), a_.row(m), cosine, tangent * cosine);
    RotatePair(vectors_.row(l), vectors_.row(m), cosine, tangent * cosine);
    // RotatePair has turned only the rows. The four elements where l and m cross are set from the
    // formulas, and after that the rows are copied to the columns to make the matrix symmetric
    // again.
    a_(l, l) = first;
    a_(m, m) = second;
    a_(l, m) = a_(m, l) = 0.0;
    SetColumn(a_, l, a_.row(l));
    SetColumn(a_, m, a_.row(m));
  }

  Matrix a_;
  Matrix vectors_;
};

std::optional<SymmetricMatrix> PositiveDefinitePower(const SymmetricMatrix& a, double power) {
  const SymmetricEigensystem system = EigenSymmetricJacobi(a);
  Vector powers = system.values;
  for (double& value : powers) {
    // Written as a negation so that a NaN is refused too.
    if (!(value > 0.0)) return std::nullopt;
    value = std::pow(value, power);
  }
  return WithEigenvalues(system, powers);
}

// Scales row i against column i by a power of 2 to bring their sizes together, which leaves the
// eigenvalues as they are and makes them less sensitive (Parlett and Reinsch, 1969).
bool BalanceRow(Matrix& a, size_t i) {
  double column = 0.0;
  double row = 0.0;
  for (size_t j = 0; j < a.rows(); ++j) {
    if (j == i) continue;
    column += std::abs(a(j, i));
    row += std::abs(a(i, j));
  }
  // Refuses sums that are zero, infinite or NaN, for which ilogb gives no usable exponent.
  if (!std::isnormal(column) || !std::isnormal(row)) return false;
  // For a row sum of 64 and a column sum of 1 the exponent is (6 - 0) / 2 = 3 and the factor 8,
  // which makes both sums 8.
  const double factor = std::ldexp(1.0, (std::ilogb(row) - std::ilogb(column)) / 2);
  // A rescaling must save more than 5 percent, or BalanceMatrix could go on for negligible gains.
  if (column * factor + row / factor >= 0.95 * (column + row)) return false;
  for (size_t j = 0; j < a.rows(); ++j) {
    if (j == i) continue;
    a(j, i) *= factor;
    a(i, j) /= factor;
  }
  return true;
}

void BalanceMatrix(Matrix& a) {
  for (bool rescaled = true; rescaled;) {
    rescaled = false;
    for (size_t i = 0; i < a.rows(); ++i) rescaled |= BalanceRow(a, i);
  }
}

}  // namespace

SymmetricEigensystem EigenSymmetricJacobi(const SymmetricMatrix& a) {
  JacobiIteration iteration(a);
  iteration.Diagonalize();
  return iteration.Sorted();
}

Vector SymmetricEigenvalues(const SymmetricMatrix& a) {
  std::optional<Vector> values = numlib::SymmetricEigenvalues(ViewOf(a.ToFull()));
  return values ? std::move(*values) : EigenSymmetricJacobi(a).values;
}

SymmetricMatrix WithEigenvalues(const SymmetricEigensystem& system, VectorView values) {
  SymmetricMatrix a(values.size());
  for (size_t i = 0; i < values.size(); ++i) AddOuterProduct(a, values[i], system.vectors.row(i));
  return a;
}

SymmetricMatrix MadePositiveDefinite(const SymmetricMatrix& a) {
  constexpr double kLeastEigenvalueShare = 1e-10;
  constexpr double kRaisedEigenvalueShare = 0.01;
  if (a.empty() || !std::ranges::all_of(a.packed(), [](double v) { return std::isfinite(v); })) {
    return a;
  }
  SymmetricMatrix turned = a;
  bool positive_diagonal = false;
  for (size_t i = 0; i < a.order(); ++i) positive_diagonal |= a(i, i) > 0;
  // With no positive element on the diagonal the matrix is taken with its sign reversed, and what
  // is returned then comes from the reversed matrix.
  if (!positive_diagonal) {
    for (double& element : turned.packed()) element = -element;
  }
  const SymmetricEigensystem system = EigenSymmetricJacobi(turned);
  if (system.values.back() > 0) return turned;
  Vector values(system.values.size());
  std::ranges::transform(system.values, values.begin(), [](double v) { return std::abs(v); });
  std::vector<size_t> order(values.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::ranges::sort(order, [&](size_t i, size_t j) { return values[i] > values[j]; });
  if (order.size() > 1) {
    double& least = values[order.back()];
    if (!(least > kLeastEigenvalueShare * values[order.front()])) {
      // Only the least value is raised, to a hundredth of the next one up: sizes 5, 2 and 0 become
      // 5, 2 and 0.02.
      least = kRaisedEigenvalueShare * values[order[order.size() - 2]];
    }
  }
  return WithEigenvalues(system, values);
}

std::optional<SymmetricMatrix> MatrixSquareRoot(const SymmetricMatrix& a) {
  return PositiveDefinitePower(a, 0.5);
}

std::optional<SymmetricMatrix> MatrixInverseSquareRoot(const SymmetricMatrix& a) {
  return PositiveDefinitePower(a, -0.5);
}

double ComplexEigenvalue::modulus() const { return std::hypot(real, imaginary); }

std::optional<std::vector<ComplexEigenvalue>> EigenvaluesOfGeneralMatrix(Matrix a) {
  assert(a.is_square());
  BalanceMatrix(a);
  const std::optional<numlib::ComplexValues> found = numlib::GeneralEigenvalues(ViewOf(a));
  if (!found) return std::nullopt;
  std::vector<ComplexEigenvalue> values;
  for (size_t i = 0; i < a.rows(); ++i) values.push_back({found->real[i], found->imaginary[i]});
  // Conjugate pairs have equal moduli, and a stable sort keeps their two members in the order
  // found.
  std::stable_sort(values.begin(), values.end(),
                   [](const auto& x, const auto& y) { return x.modulus() > y.modulus(); });
  return values;
}

std::optional<SingularValues> DecomposeSingularValues(const Matrix& a, double tolerance) {
  std::optional<numlib::Svd> svd = numlib::SingularValueDecomposition(ViewOf(a));
  if (!svd) return std::nullopt;
  SingularValues result{std::move(svd->values),
                        Matrix(a.columns(), a.columns(), std::move(svd->right_vectors))};
  // The rank counts values above both the caller's absolute tolerance and a rounding level
  // relative to the largest value. A matrix of zeros has rank 0, as the comparison is strict.
  const double rounding =
      std::max(kNegligibleRoot, kEpsilon * static_cast<double>(std::max(a.rows(), a.columns()))) *
      LargestMagnitude(result.values);
  for (const double value : result.values) result.rank += value > std::max(tolerance, rounding);
  return result;
}

}  // namespace rorode
