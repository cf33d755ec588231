/*
 * Builds matrices from the argument text of the functions named in kFunctions. A function reads
 * numbers or operands from its text, checks them, and returns a new matrix or throws a Fault. A
 * list of numbers that cannot be read comes back empty from ReadNumbers, and the count checks of
 * the callers turn that into a fault. INIT, IDEN and others that start from sizes allocate through
 * Filled, which tests the capacity first.
 */
#include "matrix/language/constructors.h"

#include <algorithm>
#include <cmath>

#include "common/engine.h"
#include "common/scanning.h"
#include "common/text.h"
#include "matrix/algebra/parts.h"
#include "matrix/algebra/shapes.h"
#include "matrix/data/moments.h"
#include "matrix/fault.h"
#include "matrix/language/expression.h"
#include "numerics/linear_algebra.h"
#include "numerics/quadrature.h"
#include "numerics/random/halton.h"

namespace rorode::matrix {
namespace {

using Text = std::string_view;

Vector RequireNumbers(Engine& engine, Text text, size_t least) {
  Vector numbers = ReadNumbers(engine, text);
  Require(numbers.size() >= least, Message::MatrixInitBadList);
  return numbers;
}

Matrix Initialised(Context& context, Text text) {
  const Vector a = RequireNumbers(context.engine, text, 3);
  return Filled(WholeNumber(a[0]), WholeNumber(a[1]), a[2]);
}

// The design of a polynomial distributed lag: the powers 0 to c of the lags 0 to r.
Matrix PolynomialLags(Context& context, Text text) {
  const Vector a = RequireNumbers(context.engine, text, 2);
  // The sign of the lag length is dropped. IPDL(3,2) gives 4 rows, for lags 0 to 3, and 3 columns;
  // the row of lag 3 is 1, 3, 9.
  const long lags = std::abs(WholeNumber(a[0]));
  const long degree = WholeNumber(a[1]);
  Require(lags >= 1 && degree >= 1, Message::MatrixInitDimensions);
  Matrix design = Filled(lags + 1, degree + 1, 1);
  for (size_t i = 0; i < design.rows(); ++i) {
    for (size_t j = 1; j < design.columns(); ++j) {
      design(i, j) = design(i, j - 1) * static_cast<double>(i);
    }
  }
  return design;
}

Matrix FilledColumn(double length, double value) {
  const long n = WholeNumber(length);
  // Filled would take a negative length as its size, so it is refused here. A length above the
  // capacity gets this message too.
  Require(n >= 1 && Fits(static_cast<size_t>(n), 1), Message::MatrixInitBadList);
  return Filled(n, 1, value);
}

Matrix UnitVector(Context& context, Text text) {
  const Vector a = RequireNumbers(context.engine, text, 2);
  Matrix unit = FilledColumn(a[0], 0);
  // A position of 0 or less wraps to a huge unsigned number, so the one test below catches both
  // ends. EVEC(4,2) is 0, 1, 0, 0.
  const auto row = static_cast<size_t>(WholeNumber(a[1]) - 1);
  Require(row < unit.rows(), Message::MatrixInitBadList);
  unit(row, 0) = 1;
  return unit;
}

long NextPrime(long n) {
  const auto is_prime = [](long candidate) {
    for (long divisor = 2; divisor * divisor <= candidate; ++divisor) {
      if (candidate % divisor == 0) return false;
    }
    return true;
  };
  // The step comes before the test, so the answer is above `n`: 2 after 1, 11 after 7. The test
  // would pass 0 and 1, so `n` must be at least 1.
  while (!is_prime(++n)) {
  }
  return n;
}

Matrix HaltonPoints(Context& context, Text text) {
  constexpr long kMostDimensions = 98;
  const Vector a = RequireNumbers(context.engine, text, 2);
  Require(WholeNumber(a[1]) <= kMostDimensions, Message::MatrixInitBadList);
  Matrix points = Filled(WholeNumber(a[0]), WholeNumber(a[1]), 0);
  long base = 1;
  for (size_t j = 0; j < points.columns(); ++j) {
    base = NextPrime(base);
    for (size_t i = 0; i < points.rows(); ++i) {
      // Counting starts at 1, because index 0 would put 0 in each column. In the first column, of
      // base 2, indexes 1, 2 and 3 give 0.5, 0.25 and 0.75.
      points(i, j) = MirrorDigits(static_cast<long>(i) + 1, base);
    }
  }
  return points;
}

Matrix Quadrature(Context&, Text text) {
  constexpr int kLaguerrePoints[] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 15, 20, 40, 68};
  constexpr int kHermitePoints[] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 16, 20, 32, 64, 96};
  const std::optional<int> points = ParseDigitString(Before(text, ','));
  Require(points.has_value(), Message::MatrixQuadratureBadSetup,
          "Expected number in Quad(points,type) not found");
  const bool laguerre = After(text, ',').starts_with('L');
  Require(laguerre || After(text, ',').starts_with('H'), Message::MatrixQuadratureBadSetup,
          "Expected L or H in Quad(points,type) not found");
  // The binary search needs both lists in ascending order. 20 points exist for both types, 40 just
  // for Laguerre and 64 just for Hermite.
  const auto offered = laguerre ? std::span<const int>(kLaguerrePoints) : kHermitePoints;
  Require(std::ranges::binary_search(offered, *points), Message::MatrixQuadratureBadSetup,
          "Quad points not one of the available set.");
  const QuadratureRule rule =
      (laguerre ? GaussLaguerre : GaussHermite)(static_cast<size_t>(*points));
  return SideBySide({rule.nodes, rule.weights});
}

struct MatrixAndNumbers {
  Matrix source;
  Vector numbers;
};

MatrixAndNumbers ReadMatrixAndNumbers(Context& context, Text text) {
  const std::vector<Text> items = SplitOutsideBrackets(text, ',');
  Require(items.size() > 1, Message::MatrixPartSyntax);
  // The numbers begin after the first item and its comma, so the item must have its full length in
  // the text.
  MatrixAndNumbers read{EvaluateArgument(context, items.front(), Message::MatrixUnknownOperand),
                        ReadNumbers(context.engine, text.substr(items.front().size() + 1))};
  Require(!read.numbers.empty(), Message::MatrixBadValueInList);
  return read;
}

Matrix Reshaped(Context& context, Text text) {
  const auto [source, size] = ReadMatrixAndNumbers(context, text);
  Require(size.size() == 2, Message::MatrixBadValueInList);
  const long rows = WholeNumber(size[0]);
  const long columns = WholeNumber(size[1]);
  const auto elements = static_cast<long>(source.size());
  // Two tests tell the cases apart. Twelve elements fit 3 by 4; 2 by 5 leaves two over, and 4 by 4
  // leaves four cells empty.
  Require(rows >= 0 && columns >= 0 && rows * columns >= elements, Message::MatrixReshapeTooMany);
  Require(rows * columns == elements, Message::MatrixReshapeTooFew);
  return Matrix(static_cast<size_t>(rows), static_cast<size_t>(columns),
                ToVector(source.elements()));
}

Matrix Part(Context& context, Text text) {
  const auto [source, bounds] = ReadMatrixAndNumbers(context, text);
  Require(bounds.size() == 2 || bounds.size() == 4, Message::MatrixPartCount);
  const auto range = [](double first, double last) {
    return Range{WholeNumber(std::round(first)), WholeNumber(std::round(last))};
  };
  Range rows = range(bounds[0], bounds[1]);
  Range columns = bounds.size() == 4 ? range(bounds[2], bounds[3]) : Range{1, 1};
  // Two bounds mean rows of the first column, but in a row vector they run along it: 2 and 4
  // select columns 2 to 4 of row 1.
  if (bounds.size() == 2 && source.rows() == 1) std::swap(rows, columns);
  const std::optional<Matrix> block = SelectBlock(source, rows, columns);
  Require(block.has_value(), Message::MatrixPartRange);
  return *block;
}

Matrix BlockDiagonalOfList(Context& context, Text text) {
  try {
    return JoinDiagonally(EvaluateArguments(context, text, Message::MatrixUnknownOperand));
  } catch (const Fault& fault) {
    // Replaces the general message for an operand that was not found with one that names BLKD.
    // Other faults go on with their messages unchanged.
    Require(!fault.EndsWith(Message::MatrixUnknownOperand), Message::MatrixOperandRefused,
            "Matrix in BLKD list is not in matrix table.");
    throw;
  }
}

Matrix ReadPeriods(Engine& engine, Text name) {
  constexpr size_t kMostPeriods = 50;
  constexpr size_t kMostInstruments = 25;
  // A namelist is looked for first, and its periods are the observations of the current sample.
  // Both limits are tested before the data are gathered.
  const std::optional<TermList> list = FindNamelist(engine, name);
  const Matrix* named = list ? nullptr : FindMatrix(engine, name);
  Require(list || named, Message::MatrixOperandRefused,
          "ABND(matrix,type). Did not find matrix or namelist.");
  Require((list ? engine.sample().size() : named->rows()) <= kMostPeriods,
          Message::MatrixOperandRefused, "ABND(matrix,type). Limit is 50 periods in instruments.");
  Require((list ? list->size() : named->columns()) <= kMostInstruments,
          Message::MatrixOperandRefused, "ABND(matrix,type). Limit is 25 basic instruments");
  return list ? SideBySide(GatherTerms(engine, *list)) : *named;
}

// Arellano and Bond's instruments for a differenced equation. Row t has the first variable up to
// period t, and the others for all periods (type 1), for t and t + 1 (-1), or up to t + 1 (0).
Matrix DynamicPanelInstruments(Context& context, Text text) {
  constexpr size_t kMostColumns = 1000;
  Require(context.has_matrix_target, Message::MatrixNeedsDataMatrix);
  Require(Contains(text, ","), Message::MatrixOperandRefused,
          "ABND(matrix,type). Did not find comma in parens.");
  const Matrix x = ReadPeriods(context.engine, Before(text, ','));
  Require(x.rows() > 1, Message::MatrixInitDimensions);
  const bool strictly_exogenous = After(text, ',').starts_with('1');
  const bool current_only = After(text, ',').starts_with("-1");

  std::vector<Vector> rows(x.rows() - 1);
  size_t width = 0;
  for (size_t t = 0; t < rows.size(); ++t) {
    for (size_t s = 0; s <= t; ++s) rows[t].push_back(x(s, 0));
    // With four periods, row 1 takes the other variables for periods 0 to 3 in type 1, 1 to 2 in
    // type -1 and 0 to 2 in type 0. In the last row t + 2 equals the number of periods, so the
    // index stays inside.
    for (size_t s = current_only ? t : 0; s < (strictly_exogenous ? x.rows() : t + 2); ++s) {
      rows[t].insert(rows[t].end(), x.row(s).begin() + 1, x.row(s).end());
    }
    width += rows[t].size();
  }
  Require(width <= kMostColumns, Message::MatrixResultTooLarge);
  Matrix instruments(rows.size(), width);
  // Each row's block starts where the one before ended, so no two equations share a column: blocks
  // of 1, 2 and 3 elements start at columns 0, 1 and 3.
  for (size_t t = 0, left = 0; t < rows.size(); left += rows[t++].size()) {
    SetBlock(instruments, t, left, RowVector(rows[t]));
  }
  return instruments;
}

constexpr Function kFunctions[] = {
    {"INIT", Initialised},
    {"IDEN", IdentityOrUnitVector},
    {"IPDL", PolynomialLags},
    {"ONES", [](Context& c, Text t) { return FilledColumn(RequireNumbers(c.engine, t, 1)[0], 1); }},
    {"EVEC", UnitVector},
    {"HLTN", HaltonPoints},
    {"QUAD", Quadrature},
    {"MVEC", Reshaped},
    {"PART", Part},
    {"BLKD", BlockDiagonalOfList},
    {"ABND", DynamicPanelInstruments},
};

}  // namespace

FunctionTable Constructors() { return kFunctions; }

Matrix Filled(long rows, long columns, double value) {
  // A negative row count is taken as its size, but columns must be positive: Filled(-3, 2, 0) is 3
  // by 2.
  Require(rows != 0 && columns >= 1, Message::MatrixInitDimensions);
  const auto height = static_cast<size_t>(std::abs(rows));
  RequireRoom(height, static_cast<size_t>(columns));
  return Matrix(height, static_cast<size_t>(columns), value);
}

Matrix IdentityOrUnitVector(Context& context, Text arguments) {
  const Vector a = RequireNumbers(context.engine, arguments, 1);
  const long n = WholeNumber(a[0]);
  Require(n >= 1, Message::MatrixInitDimensions);
  // Filled is called for its checks on the size. The largest order that passes is 223, as 224
  // squared is 50,176 and the capacity 50,000.
  if (a.size() == 1) return Matrix::Identity(Filled(n, n, 0).rows());
  const long k = WholeNumber(a[1]);
  Matrix unit = k < 0 ? Filled(1, n, 0) : Filled(n, 1, 0);
  // The position is held between 1 and n. IDEN(4,-2) is the row 0, 1, 0, 0, IDEN(4,0) the column
  // 1, 0, 0, 0, and IDEN(4,9) has its 1 last.
  unit.elements()[static_cast<size_t>(std::clamp(std::abs(k), 1L, n) - 1)] = 1;
  return unit;
}

Vector ReadNumbers(Engine& engine, Text arguments) {
  return TryReadOptionValue(engine, arguments).value_or(OptionValues()).values;
}

}  // namespace rorode::matrix
