/*
 * Looks up matrix functions by a four-letter name and computes them. FindAlgebraFunction returns
 * an entry of a constant table, and calling that entry checks the number of operands before
 * passing them to a plain function or a captureless lambda. Those check shapes themselves, each
 * with the message that suits its function, and then combine helpers for products, quadratic
 * forms, decompositions and covariances. Nothing is kept between calls, and failures are thrown as
 * Faults. Correlations is shared by the covariance functions and by the test for negative roots.
 */
#include "matrix/algebra/functions.h"

#include <algorithm>
#include <cmath>

#include "matrix/algebra/inverses.h"
#include "matrix/algebra/operators.h"
#include "matrix/algebra/shapes.h"
#include "matrix/algebra/spectral.h"
#include "matrix/fault.h"
#include "numerics/eigenvalues.h"
#include "numerics/factorization.h"
#include "numerics/linear_algebra.h"
#include "numerics/singularity.h"

namespace rorode::matrix {
namespace {

// Returns its argument itself, so that the check can be nested in an expression. Given a
// temporary, the reference is good only until the end of that full expression.
const Matrix& Square(const Matrix& a, Message otherwise = Message::MatrixNotSquare) {
  Require(a.is_square(), otherwise);
  return a;
}

// ---- Sums and products.

Matrix SumOf(Operands a, double later_sign) {
  // The first operand is always added and later_sign applies to all the others, so three operands
  // with -1 give A - B - C. Shapes must agree exactly, as a 1 x 1 operand is not spread here,
  // unlike in Add.
  Matrix sum = a[0];
  for (const Matrix& term : a.subspan(1)) {
    Require(SameShape(sum, term), Message::MatrixSumMismatch);
    AddScaled(sum.elements(), later_sign, term.elements());
  }
  return sum;
}

Matrix DirectProduct(Operands a) {
  Matrix product = a[0];
  for (const Matrix& factor : a.subspan(1)) {
    // Checked ahead of MultiplyElements, which would report the same mismatch with a different
    // message.
    Require(SameShape(product, factor), Message::MatrixSumMismatch);
    product = MultiplyElements(product, factor);
  }
  return product;
}

Matrix Product(const Matrix& a, const Matrix& b,
               Message if_not_conformable = Message::MatrixProductMismatch) {
  // The shapes are compared first, so that operands that do not conform get their own message and
  // not one about room.
  Require(a.columns() == b.rows(), if_not_conformable);
  RequireRoom(a.rows(), b.columns());
  return a * b;
}

Matrix ProductOf(Operands a) {
  Matrix product = a[0];
  // Works from the left, so every intermediate product has to conform and to fit, not just the
  // last one.
  for (const Matrix& factor : a.subspan(1)) product = Product(product, factor);
  return product;
}

Matrix Inner(const Matrix& a) {
  RequireRoom(a.columns(), a.columns());
  return CrossProduct(a).ToFull();
}

Matrix Kronecker(Operands a) {
  // The orders multiply: a 3 x 2 and a 4 x 5 matrix give one of 12 x 10, so the room is checked
  // before anything is computed.
  RequireRoom(a[0].rows() * a[1].rows(), a[0].columns() * a[1].columns());
  return KroneckerProduct(a[0], a[1]);
}

Matrix Solution(Operands a) {
  // The inverse of A times B, so A must be square with as many rows as B: 3 x 3 and 3 x 2 give 3 x
  // 2.
  Require(Square(a[0], Message::MatrixProductNotSquare).rows() == a[1].rows(),
          Message::MatrixInverseProductMismatch);
  return Inverse(a[0], Message::MatrixFirstOperandSingular) * a[1];
}

// ---- Quadratic forms.

const Matrix& Middle(const Matrix& b, size_t order) {
  Require(b.rows() == order && b.columns() == order, Message::MatrixQuadraticFormMismatch);
  return b;
}

// A'BA, exactly symmetric when B is.
Matrix Form(const Matrix& a, const Matrix& b) {
  RequireRoom(a.columns(), a.columns());
  const Matrix form = TransposeTimes(a, Middle(b, a.rows()) * a);
  // Rounding can leave elements (i, j) and (j, i) of the product a digit apart. They are evened
  // out only when B equals its transpose exactly, as the form of any other B need not be
  // symmetric.
  return b == Transpose(b) ? SymmetricPart(form).ToFull() : form;
}

Matrix FormOfInverse(Operands a) {
  // DefiniteInverse reads the lower triangle of B alone, so elements above the diagonal have no
  // effect on the result.
  return Form(a[0], DefiniteInverse(Middle(a[1], a[0].rows()), Message::MatrixInnerFormSingular));
}

// The diagonal of ABA', found without forming the whole matrix. For a row (1, 2) and B with
// diagonal 3, 4 and zeros elsewhere, the weighted row is (3, 8) and its form 3 + 16 = 19.
Matrix FormsOfRows(Operands a) {
  const Matrix weighted = a[0] * Middle(a[1], a[0].columns());
  Matrix forms(a[0].rows(), 1);
  for (size_t i = 0; i < forms.rows(); ++i) forms(i, 0) = Dot(weighted.row(i), a[0].row(i));
  return forms;
}

Matrix Projection(Operands a) {
  // This is A(A'A)^-A'. The generalised inverse allows columns of A that depend on each other, and
  // taking its symmetric part makes Form return an exactly symmetric matrix.
  return Form(Transpose(a[0]), SymmetricPart(GeneralisedInverse(Inner(a[0]))).ToFull());
}

// ---- Decompositions.

Matrix Orthonormalised(Operands a) {
  // With fewer rows than columns A'A is singular and has no inverse square root.
  Require(a[0].rows() >= a[0].columns(), Message::MatrixNotSquare);
  return a[0] * InverseSquareRoot(Inner(a[0]), Message::MatrixNonpositiveRoot);
}

Matrix CholeskyFactor(Operands a) { return LowerFactor(Square(a[0]), Message::MatrixSingular); }

Matrix Roots(Operands a) {
  // The elements of a vector are taken as the coefficients of a polynomial. Any other matrix must
  // be square and gives its eigenvalues in a column.
  if (IsVector(a[0])) return LagPolynomialZeros(a[0].elements());
  return Matrix::Column(Eigenvalues(Square(a[0], Message::MatrixDiagonalNotSquare)));
}

// ---- Covariances and correlations.

// Of a covariance matrix, which may be singular. Its roots are taken in the units of its diagonal,
// so that one that is below 0 by rounding error alone counts as 0, whatever the units.
Vector StandardDeviations(const Matrix& covariances) {
  Vector units = Diagonal(Square(covariances, Message::MatrixNeedsTwo));
  // Diagonal elements 4, 9, 0 give units 2, 3, 1. The absolute value lets a negative variance
  // through as -1 on the scaled diagonal, where it shows as a negative root. The unit 1 keeps a
  // covariance beside a zero variance in the test, whereas Correlations would turn it into 0 for a
  // unit of 0.
  for (double& unit : units) unit = unit != 0 ? std::sqrt(std::abs(unit)) : 1;
  const Vector roots = Eigenvalues(Correlations(covariances, units, units));
  // Relies on the eigenvalues being in descending order, with the smallest last.
  Require(roots.back() >= -kNegligibleRoot * LargestMagnitude(roots),
          Message::MatrixNonpositiveRoot);
  return SquareRoots(Diagonal(covariances));
}

Matrix CorrelationsOfCovariances(Operands a) {
  // Has to come first, since it also checks that the matrix is square before the lower triangle is
  // read.
  const Vector deviations = StandardDeviations(a[0]);
  return Correlations(SymmetricMatrix::FromLowerTriangle(a[0]).ToFull(), deviations, deviations);
}

// Scaled so that A'B is the covariance matrix with divisor N.
Matrix ScaledDeviations(Matrix a) {
  const auto n = static_cast<double>(a.rows());
  for (size_t j = 0; j < a.columns(); ++j) {
    // Taken about the first value, a constant column is exactly zero.
    const Vector shifted = a.column(j) - Vector(a.rows(), a(0, j));
    // A column 1, 2, 3 is shifted to 0, 1, 2 and centred to -1, 0, 1. Divided by the root of 3,
    // its sum of squares is the variance 2/3.
    SetColumn(a, j, (shifted - Vector(a.rows(), Sum(shifted) / n)) / std::sqrt(n));
  }
  return a;
}

// With one operand, front and back are the same matrix and the result is its covariance matrix.
// With two, the columns of the first are the rows of the result and those of the last its columns,
// and both need the same number of rows.
Matrix CovariancesOfColumns(Operands a) {
  return Product(Transpose(ScaledDeviations(a.front())), ScaledDeviations(a.back()),
                 Message::MatrixJoinRows);
}

Vector DeviationsOfColumns(const Matrix& a) {
  const Matrix deviations = ScaledDeviations(a);
  Vector norms(a.columns());
  // The length of a scaled column is its standard deviation with divisor N. It is exactly 0 for a
  // constant column, which Correlations then gives correlations of 0 instead of a ratio of
  // rounding errors.
  for (size_t j = 0; j < norms.size(); ++j) norms[j] = Norm(deviations.column(j));
  return norms;
}

Matrix CorrelationsOfColumns(Operands a) {
  return Correlations(CovariancesOfColumns(a), DeviationsOfColumns(a.front()),
                      DeviationsOfColumns(a.back()));
}

// ---- Elements and their arrangement. An element outside a function's domain gives 0.

template <auto function>
Matrix OfEachElement(Operands a) {
  // The function is a template argument, so each instance has the plain signature that the table
  // stores.
  Matrix result = a[0];
  for (double& element : result.elements()) element = function(element);
  return result;
}

// A NaN fails the comparison and gives 0 too, as it does in Root and Sign.
double Logarithm(double x) { return x > 0 ? std::log(x) : 0; }
// Has no domain to check, but arguments above about 709.78 give infinity.
double Exponential(double x) { return std::exp(x); }
// Only an exact 0 gives 0, whereas ReciprocalsOfElements leaves every element up to
// kSmallestDivisor as it is.
double OneOver(double x) { return x != 0 ? 1 / x : 0; }
double Root(double x) { return x > 0 ? std::sqrt(x) : 0; }
double Sign(double x) { return (x > 0) - (x < 0); }

double SumOfDiagonal(const Matrix& a) {
  // A matrix that is not square is cut to its leading square block: of a 2 x 3 matrix, elements
  // (0, 0) and (1, 1) are added.
  const size_t order = std::min(a.rows(), a.columns());
  return Trace(SubMatrix(a, 0, 0, order, order));
}

// Works in two directions: a vector becomes the diagonal of a new matrix, and a square matrix
// keeps its diagonal and loses everything else.
Matrix DiagonalPart(Operands a) {
  return IsVector(a[0]) ? FullDiagonal(a[0].elements())
                        : FullDiagonal(Diagonal(Square(a[0], Message::MatrixNotVector)));
}

Matrix HalfVector(Operands a) {
  return Matrix::Column(
      SymmetricMatrix::FromLowerTriangle(Square(a[0], Message::MatrixNotConformable)).packed());
}

// The elements are stored by rows, so reading by columns takes a transpose first. With rows (1, 2)
// and (3, 4), this gives 1, 2, 3, 4 and ColumnsInAColumn 1, 3, 2, 4.
Matrix RowsInARow(Operands a) { return RowVector(a[0].elements()); }
Matrix ColumnsInAColumn(Operands a) { return Matrix::Column(Transpose(a[0]).elements()); }
// Names with this entry are found by FindAlgebraFunction, but calling them throws.
Matrix Reserved(Operands) { throw Fault(Message::MatrixUnknownFunction); }

// The number is the least count of operands, not the exact one. SumOf, DirectProduct and ProductOf
// use all they are given, while functions that index a[0] and a[1] ignore the rest. An entry may
// index only as far as its number guarantees.
constexpr AlgebraFunction kFunctions[] = {
    {"MSUM", 2, [](Operands a) { return SumOf(a, 1); }},
    {"MDIF", 2, [](Operands a) { return SumOf(a, -1); }},
    {"DIRP", 2, DirectProduct},
    {"MPRD", 2, ProductOf},
    {"MTPR", 2,
     [](Operands a) {
       return Product(Transpose(a[0]), a[1], Message::MatrixTransposeProductMismatch);
     }},
    {"MTTP", 2,
     [](Operands a) {
       // Multiplies both transposes: 2 x 3 and 4 x 2 operands become 3 x 2 and 2 x 4 and give a 3
       // x 4 result.
       return Product(Transpose(a[0]), Transpose(a[1]), Message::MatrixTransposeProductMismatch);
     }},
    {"KRON", 2, Kronecker},
    {"INNR", 1, [](Operands a) { return Inner(a[0]); }},
    {"OUTR", 1, [](Operands a) { return Inner(Transpose(a[0])); }},
    {"PROJ", 1, Projection},

    {"GINV", 1, [](Operands a) { return Inverse(Square(a[0]), Message::MatrixSingular); }},
    {"SINV", 1, [](Operands a) { return DefiniteInverse(Square(a[0]), Message::MatrixSingular); }},
    {"G2NV", 1, [](Operands a) { return GeneralisedInverse(Square(a[0])); }},
    {"MPNV", 1, [](Operands a) { return MoorePenroseInverse(Square(a[0])); }},
    {"NVSM", 2, [](Operands a) { return Inverse(Square(SumOf(a, 1)), Message::MatrixSingular); }},
    {"IPRD", 2,
     [](Operands a) {
       return Inverse(Square(ProductOf(a), Message::MatrixCrossProductNotSquare),
                      Message::MatrixSingular);
     }},
    {"MPRI", 2,
     [](Operands a) {
       // Computes the same as the entry before it and differs only in the message for a singular
       // product.
       return Inverse(Square(ProductOf(a), Message::MatrixCrossProductNotSquare),
                      Message::MatrixCrossProductSingular);
     }},
    {"MIPR", 2, Solution},

    {"QFRM", 2, [](Operands a) { return Form(a[0], a[1]); }},
    {"QFRI", 2, FormOfInverse},
    {"QFIM", 2,
     [](Operands a) {
       return DefiniteInverse(Form(a[0], a[1]), Message::MatrixQuadraticFormSingular);
     }},
    {"QFII", 2,
     [](Operands a) {
       // Two inverses with separate messages: B failing is reported by FormOfInverse, and the
       // finished form failing is reported here.
       return DefiniteInverse(FormOfInverse(a), Message::MatrixQuadraticFormSingular);
     }},
    {"QROW", 2, FormsOfRows},

    {"DTRM", 1,
     [](Operands a) {
       return OneByOne(Determinant(Square(a[0], Message::MatrixDiagonalNotSquare)));
     }},
    {"LOGD", 1,
     [](Operands a) {
       return OneByOne(LogDeterminant(Square(a[0], Message::MatrixDiagonalNotSquare)));
     }},
    {"NORM", 1, [](Operands a) { return OneByOne(Norm(a[0].elements())); }},
    {"TRCE", 1, [](Operands a) { return OneByOne(SumOfDiagonal(a[0])); }},
    {"RANK", 1, [](Operands a) { return OneByOne(static_cast<double>(Rank(a[0]))); }},

    {"CVEC", 1, [](Operands a) { return Eigenvectors(Square(a[0])); }},
    {"SQRT", 1, [](Operands a) { return SquareRoot(Square(a[0])); }},
    {"ISQR", 1,
     [](Operands a) { return InverseSquareRoot(Square(a[0]), Message::MatrixNonpositiveRoot); }},
    {"ORTH", 1, Orthonormalised},
    {"CHOL", 1, CholeskyFactor},
    {"ROOT", 1, Roots},
    {"CXRT", 1, [](Operands a) { return ComplexEigenvalues(Square(a[0])); }},

    {"MCOR", 1, CorrelationsOfCovariances},
    {"VSDV", 1, [](Operands a) { return Matrix::Column(StandardDeviations(a[0])); }},
    {"MSDV", 1, [](Operands a) { return FullDiagonal(StandardDeviations(a[0])); }},
    {"MDVC", 1, CovariancesOfColumns},
    {"MDCR", 1, CorrelationsOfColumns},

    {"LOGE", 1, OfEachElement<Logarithm>},
    {"EXPN", 1, OfEachElement<Exponential>},
    {"DIRI", 1, OfEachElement<OneOver>},
    {"ESQR", 1, OfEachElement<Root>},
    {"SIGN", 1, OfEachElement<Sign>},

    {"VECD", 1,
     [](Operands a) {
       return Matrix::Column(Diagonal(Square(a[0], Message::MatrixDiagonalNotSquare)));
     }},
    {"DIAG", 1, DiagonalPart},
    {"VCTR", 1, RowsInARow},
    {"RUNR", 1, RowsInARow},
    {"RUNC", 1, [](Operands a) { return RowVector(Transpose(a[0]).elements()); }},
    {"STKR", 1, [](Operands a) { return Matrix::Column(a[0].elements()); }},
    {"STKC", 1, ColumnsInAColumn},
    {"VECM", 1, ColumnsInAColumn},
    {"VECH", 1, HalfVector},

    {"MSUB", 1, Reserved},
    {"ROWS", 1, Reserved},
    {"COLS", 1, Reserved},
};

}  // namespace

Matrix AlgebraFunction::operator()(Operands operands) const {
  // Guards the unchecked indexing in the table's functions, so compute should be reached through
  // this operator.
  Require(operands.size() >= least_operands, Message::MatrixNeedsTwo);
  return compute(operands);
}

const AlgebraFunction* FindAlgebraFunction(std::string_view name) {
  const auto found = std::ranges::find(kFunctions, name, &AlgebraFunction::name);
  // The match is exact, including case. The pointer refers to the constant table, so it stays
  // valid and must not be freed.
  return found == std::end(kFunctions) ? nullptr : found;
}

// Works on its own copy of the covariances. The deviations must be at least as many as the rows
// and the columns, which is not checked here.
Matrix Correlations(Matrix covariances, VectorView row_deviations, VectorView column_deviations) {
  for (size_t i = 0; i < covariances.rows(); ++i) {
    for (size_t j = 0; j < covariances.columns(); ++j) {
      const double scale = row_deviations[i] * column_deviations[j];
      // A covariance of 6 with deviations 2 and 3 gives 1. The comparison also sends a NaN scale
      // to 0.
      covariances(i, j) = scale > 0 ? covariances(i, j) / scale : 0;
    }
  }
  return covariances;
}

}  // namespace rorode::matrix
