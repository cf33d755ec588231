// Dense matrix decompositions. Those that can fail do so on an element that is not finite, or when
// their iteration does not converge.
#pragma once

#include <optional>
#include <vector>

#include "numlib/matrix_view.h"

namespace rorode::numlib {

// The sizes of the diagonal of R in a QR factorisation with column pivoting. They do not increase,
// and the last reveal a loss of rank.
std::vector<double> PivotedQrDiagonal(MatrixView a);

struct Svd {
  std::vector<double> values;         // decreasing
  std::vector<double> right_vectors;  // the square matrix V, row by row
};
std::optional<Svd> SingularValueDecomposition(MatrixView a);

// In decreasing order.
std::optional<std::vector<double>> SymmetricEigenvalues(MatrixView a);

struct ComplexValues {
  std::vector<double> real;
  std::vector<double> imaginary;
};
// In no order, except that a conjugate pair stands together with its positive member first.
std::optional<ComplexValues> GeneralEigenvalues(MatrixView a);

}  // namespace rorode::numlib
