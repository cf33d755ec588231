/*
 * Builds the matrices of a linear map between full and free parameters, and applies them to
 * points, derivatives and covariances. Without a basis there are no restrictions, and the
 * conversions return their input as it is. Points and covariances expand through T', while
 * gradients and curvatures reduce through T; points reduce through a matrix of their own. For
 * linear restrictions the rows of T are orthonormal, so T serves as that matrix too.
 */
#include "criteria/parameter_map.h"

#include <algorithm>
#include <cmath>

#include "numerics/factorization.h"
#include "numerics/linear_algebra.h"

namespace rorode {
namespace {

// Orthonormal rows that span the range of a projection matrix, by Gram-Schmidt with pivoting.
Matrix BasisOfProjection(SymmetricMatrix projection, size_t rank) {
  // Rounding must not give a variance to a parameter that the restrictions determine.
  constexpr double kRoundingError = 1e-13;
  Matrix basis(rank, projection.order());
  for (size_t row = 0; row < rank; ++row) {
    const Vector diagonal = Diagonal(projection);
    // A row of a projection matrix over the root of its diagonal element has unit length. The
    // largest diagonal keeps the divisor away from zero.
    const auto pivot = static_cast<size_t>(std::ranges::max_element(diagonal) - diagonal.begin());
    for (size_t j = 0; j < projection.order(); ++j) {
      const double element = projection(pivot, j) / std::sqrt(diagonal[pivot]);
      basis(row, j) = std::abs(element) < kRoundingError ? 0.0 : element;
    }
    // What remains is a projection of rank one less, so the next row comes out orthogonal to this
    // one.
    AddOuterProduct(projection, -1.0, basis.row(row));
  }
  return basis;
}

}  // namespace

ParameterMap::ParameterMap(std::span<const ParameterRule> rules) : offset_(rules.size()) {
  // Each distinct label makes one free parameter, in order of first appearance. Labels a, a, none
  // (fixed at 2), c give T the rows (1, 1, 0, 0) and (0, 0, 0, 1), and the offset (0, 0, 2, 0).
  std::vector<size_t> first_with_label;
  for (size_t j = 0; j < rules.size(); ++j) {
    const auto same_label = [&](size_t k) { return rules[k].label == rules[j].label; };
    if (rules[j].label.empty()) {
      offset_[j] = rules[j].fixed_value;
    } else if (std::ranges::none_of(first_with_label, same_label)) {
      first_with_label.push_back(j);
    }
  }
  basis_ = reduction_ = Matrix(first_with_label.size(), rules.size());
  for (size_t free = 0; free < first_with_label.size(); ++free) {
    reduction_(free, first_with_label[free]) = 1;
    for (size_t j = 0; j < rules.size(); ++j) {
      if (rules[j].label == rules[first_with_label[free]].label) (*basis_)(free, j) = 1;
    }
  }
}

std::optional<ParameterMap> ParameterMap::Linear(const Matrix& r, VectorView q) {
  const auto inverse = InvertSymmetricMatrix(OuterProduct(r), kSingularTolerance);
  if (!inverse || r.rows() > r.columns()) return std::nullopt;
  ParameterMap map(r.columns());
  // The point of Rb = q nearest the origin. It is orthogonal to the rows of T, so T b gives back
  // f. For R = (1, 1) and q = 2 it is (1, 1).
  map.offset_ = TransposeTimes(r, *inverse * q);
  map.basis_ = map.reduction_ = BasisOfProjection(
      SymmetricMatrix::Identity(r.columns()) - SandwichProduct(Transpose(r), *inverse),
      r.columns() - r.rows());
  return map;
}

ParameterMap ParameterMap::Fixing(size_t parameter, double value) const {
  // The parameter's axis projected on the directions still free. Its own element is its squared
  // length, near 0 if the restrictions determine the parameter; `value` is then ignored. This
  // needs a basis with orthonormal rows.
  const Vector direction = TransposeTimes(*basis_, basis_->column(parameter));
  const double freedom = direction[parameter];
  if (freedom < kSingularTolerance) return *this;
  ParameterMap map = *this;
  // Moves only along a free direction, so Rb = q still holds. From the offset (1, 1) above, fixing
  // the first parameter at 3 has direction (0.5, -0.5) and freedom 0.5, and gives (3, -1).
  AddScaled(map.offset_, (value - offset_[parameter]) / freedom, direction);
  // Set outright, so that rounding in the step above does not show in the fixed value.
  map.offset_[parameter] = value;
  SymmetricMatrix projection = OuterProduct(Transpose(*basis_));
  AddOuterProduct(projection, -1 / freedom, direction);
  map.basis_ = map.reduction_ = BasisOfProjection(std::move(projection), free_count() - 1);
  return map;
}

Vector ParameterMap::ExpandFreeParameters(VectorView free) const {
  return basis_ ? offset_ + TransposeTimes(*basis_, free) : ToVector(free);
}

SymmetricMatrix ParameterMap::ExpandCovariance(const SymmetricMatrix& free) const {
  return basis_ ? SandwichProduct(Transpose(*basis_), free) : free;
}

Vector ParameterMap::ReduceToFreeParameters(VectorView full) const {
  return basis_ ? reduction_ * full : ToVector(full);
}

CriterionValue ParameterMap::ReduceDerivatives(CriterionValue full) const {
  if (!basis_) return full;
  // The map is linear, so the chain rule gives Tg and THT' with no term from second derivatives of
  // the map.
  return {full.value, *basis_ * full.gradient, ReduceCurvature(std::move(full.curvature))};
}

SymmetricMatrix ParameterMap::ReduceCurvature(SymmetricMatrix full) const {
  if (!basis_ || full.empty()) return full;
  return SandwichProduct(*basis_, full);
}

}  // namespace rorode
