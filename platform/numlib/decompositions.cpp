#include "numlib/decompositions.h"

#include <cmath>

// Without hand-written vector code the figures are the same on every processor.
#define EIGEN_DONT_VECTORIZE
#include <Eigen/Eigenvalues>
#include <Eigen/QR>
#include <Eigen/SVD>

namespace rorode::numlib {
namespace {

Eigen::MatrixXd Copy(MatrixView a) {
  Eigen::MatrixXd copy(a.rows, a.columns);
  const double* element = a.elements.data();
  for (Eigen::Index i = 0; i < copy.rows(); ++i) {
    for (Eigen::Index j = 0; j < copy.cols(); ++j) copy(i, j) = *element++;
  }
  return copy;
}

bool IsUsable(const Eigen::MatrixXd& a) { return a.size() > 0 && a.allFinite(); }

// Householder reflections square the elements, which overflow beyond about 1e154 and lose digits
// below about 1e-154. Such a matrix is scaled by a power of 4, which changes no digit of it or of
// the square roots taken, to bring its largest element near 1. The result is the power of 2.
int ScaleIntoRange(Eigen::MatrixXd& a) {
  constexpr double kLargestSafe = 0x1p500;
  constexpr double kSmallestSafe = 0x1p-500;
  const double largest = a.cwiseAbs().maxCoeff();
  if (largest == 0 || (largest >= kSmallestSafe && largest <= kLargestSafe)) return 0;
  const int exponent = -2 * (std::ilogb(largest) / 2);
  a *= std::ldexp(1.0, exponent);
  return exponent;
}

}  // namespace

std::vector<double> PivotedQrDiagonal(MatrixView a) {
  if (a.elements.empty()) return {};
  const Eigen::ColPivHouseholderQR<Eigen::MatrixXd> qr(Copy(a));
  std::vector<double> diagonal;
  for (Eigen::Index i = 0; i < std::min(qr.rows(), qr.cols()); ++i) {
    diagonal.push_back(std::abs(qr.matrixQR()(i, i)));
  }
  return diagonal;
}

std::optional<Svd> SingularValueDecomposition(MatrixView a) {
  Eigen::MatrixXd matrix = Copy(a);
  if (!IsUsable(matrix)) return std::nullopt;
  const int exponent = ScaleIntoRange(matrix);

  // With AP = QR, the square matrix RP' has the singular values and right vectors of A.
  const Eigen::ColPivHouseholderQR<Eigen::MatrixXd> qr(matrix);
  matrix.setZero(qr.cols(), qr.cols());
  for (Eigen::Index j = 0; j < qr.cols(); ++j) {
    const Eigen::Index source = qr.colsPermutation().indices()(j);
    for (Eigen::Index i = 0; i <= j && i < qr.rows(); ++i) matrix(i, source) = qr.matrixQR()(i, j);
  }
  const Eigen::JacobiSVD<Eigen::MatrixXd, Eigen::NoQRPreconditioner> svd(matrix,
                                                                         Eigen::ComputeFullV);
  if (svd.info() != Eigen::Success) return std::nullopt;

  Svd result{{svd.singularValues().begin(), svd.singularValues().end()}, {}};
  for (double& value : result.values) value = std::ldexp(value, -exponent);
  for (Eigen::Index i = 0; i < matrix.cols(); ++i) {
    for (Eigen::Index j = 0; j < matrix.cols(); ++j) {
      result.right_vectors.push_back(svd.matrixV()(i, j));
    }
  }
  return result;
}

std::optional<std::vector<double>> SymmetricEigenvalues(MatrixView a) {
  const Eigen::MatrixXd matrix = Copy(a);
  if (!IsUsable(matrix)) return std::nullopt;
  const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(matrix, Eigen::EigenvaluesOnly);
  if (solver.info() != Eigen::Success) return std::nullopt;
  std::vector<double> values(solver.eigenvalues().begin(), solver.eigenvalues().end());
  std::reverse(values.begin(), values.end());
  return values;
}

std::optional<ComplexValues> GeneralEigenvalues(MatrixView a) {
  const Eigen::MatrixXd matrix = Copy(a);
  if (!IsUsable(matrix)) return std::nullopt;
  const Eigen::EigenSolver<Eigen::MatrixXd> solver(matrix, /*computeEigenvectors=*/false);
  if (solver.info() != Eigen::Success) return std::nullopt;
  ComplexValues values;
  for (const std::complex<double>& value : solver.eigenvalues()) {
    values.real.push_back(value.real());
    values.imaginary.push_back(value.imag());
  }
  return values;
}

}  // namespace rorode::numlib
