/*
 * Supplies the matrix functions that draw from the normal distribution or evaluate it. Each
 * receives the bare text between its parentheses and reads its own arguments, by name, as numbers
 * or through the expression evaluator. RNDM and WHCI advance the random generator kept in the
 * engine, so the order of calls affects what they return. A covariance matrix is accepted only if
 * LowerFactor can factor it.
 */
#include "matrix/language/simulation.h"

#include <algorithm>

#include "common/engine.h"
#include "common/estimation_settings.h"
#include "common/run_control.h"
#include "common/scalar_table.h"
#include "common/scanning.h"
#include "common/text.h"
#include "matrix/algebra/shapes.h"
#include "matrix/data/moments.h"
#include "matrix/fault.h"
#include "matrix/language/constructors.h"
#include "matrix/language/expression.h"
#include "numerics/factorization.h"
#include "numerics/linear_algebra.h"
#include "numerics/probability/distributions.h"
#include "numerics/probability/multivariate_normal.h"
#include "numerics/random/deviates.h"

namespace rorode::matrix {
namespace {

using Text = std::string_view;

// Takes one deviate per element in storage order; a change in the order or number of draws alters
// the results that follow for the same starting state.
Matrix StandardNormals(Engine& engine, long rows, long columns) {
  Matrix draws = Filled(rows, columns, 0);
  RandomGenerator& random = engine.table<RandomGenerator>();
  for (double& draw : draws.elements()) draw = random.DrawStandardNormal();
  return draws;
}

// Only the lower triangle is used. Nothing is returned if the factorization fails, and each caller
// reports that in its own words.
std::optional<Matrix> LowerFactor(const Matrix& covariance) {
  return FactorSymmetricMatrix(SymmetricMatrix::FromLowerTriangle(covariance));
}

// RNDM(mu), RNDM(sigma) or RNDM(mu,sigma).
Matrix NormalVector(Engine& engine, const std::vector<Matrix>& a) {
  // A single argument is a mean if it is a vector and a covariance matrix otherwise. A mean alone
  // goes with the identity matrix.
  const bool has_mean = a.size() > 1 || IsVector(a[0]);
  const size_t n = has_mean ? a[0].size() : a[0].rows();
  // Room for the n by n matrix is checked before the identity is built.
  RequireRoom(n, n);
  Matrix covariance = Matrix::Identity(n);
  if (a.size() > 1) {
    Require(IsVector(a[0]) && SameShape(a[1], covariance), Message::MatrixRandomMismatch);
    covariance = a[1];
  } else if (!has_mean) {
    Require(a[0].is_square(), Message::MatrixDiagonalNotSquare);
    covariance = a[0];
  }
  const std::optional<Matrix> lower = LowerFactor(covariance);
  Require(lower.has_value(), Message::MatrixSingular);
  return Matrix::Column(DrawMultivariateNormal(
      engine.table<RandomGenerator>(), has_mean ? ToVector(a[0].elements()) : Vector(n), *lower));
}

Matrix RandomNormals(Context& context, Text text) {
  // A name of a matrix settles the reading before any number is sought. Without one, RNDM(3,2) is
  // 3 by 2 and RNDM(3) a column of 3; text that yields no numbers is evaluated as matrices.
  const bool names_matrix = std::ranges::any_of(
      Split(text, ','), [&](Text item) { return FindMatrix(context.engine, item) != nullptr; });
  const Vector size = names_matrix ? Vector() : ReadNumbers(context.engine, text);
  if (size.empty())
    return NormalVector(context.engine,
                        EvaluateArguments(context, text, Message::MatrixUnknownOperand));
  const long rows = WholeNumber(size[0]);
  const long columns = size.size() > 1 ? WholeNumber(size[1]) : 1;
  Require(rows >= 1 && columns >= 1, Message::MatrixBadValueInList);
  return StandardNormals(context.engine, rows, columns);
}

// Filled by ReadEllipsoidRequest after its checks, so the drawing step relies on conforming sizes,
// at least one draw and an alpha from 0.01 to 0.25.
struct EllipsoidRequest {
  Vector centre;
  Matrix lower;  // the Cholesky factor of the covariance matrix
  size_t draws;
  double alpha;
};

EllipsoidRequest ReadEllipsoidRequest(Engine& engine, Text text) {
  constexpr double kSmallestAlpha = 0.01;
  constexpr double kLargestAlpha = 0.25;
  const auto require = [](bool condition, Text complaint) {
    Require(condition, Message::MatrixSimulationRefused, complaint);
  };
  const std::vector<Text> items = SplitOutsideBrackets(text, ',');
  require(items.size() >= 4, "List of parameters for WHCI function is incorrect.");
  const Matrix* b = FindMatrix(engine, items[0]);
  const Matrix* v = FindMatrix(engine, items[1]);
  require(b && v, "WHCI list must begin with vector,covar.matrix.");
  const Vector numbers = ReadNumbers(engine, After(After(text, ','), ','));
  // Adding 0.1 lifts a count held slightly below a whole number, 99.9999 to 100.0999, before
  // conversion. Unless exactly two numbers were read the count is 0, and the next check stops
  // before numbers[1] is touched.
  const long draws = numbers.size() == 2 ? WholeNumber(numbers[0] + 0.1) : 0;
  require(draws >= 1, "Expected M,alpha after matrix in WHCI list");
  require(numbers[1] >= kSmallestAlpha && numbers[1] <= kLargestAlpha,
          "Alpha must be in [0.25,0.01] for WHCI function.");
  require(IsVector(*b), "First entry in WHCI(.) list must be a vector.");
  require(v->is_square() && v->rows() == b->size(),
          "Second entry in WHCI list is not a conformable VC matrix");
  require(Fits(static_cast<size_t>(draws), b->size()),
          "K*M is too large to store. Cannot compute WHCI matrix");
  const std::optional<Matrix> lower = LowerFactor(*v);
  require(lower.has_value(), "Unable to obtain Cholesky decomposition of Var.Matrix");
  return {ToVector(b->elements()), *lower, static_cast<size_t>(draws), numbers[1]};
}

// With s = Lz, the quadratic form s'V⁻¹s is z'z.
Matrix DrawWithinEllipsoid(Engine& engine, const EllipsoidRequest& request) {
  // Draws by rejection: z'z has a chi-squared distribution with k degrees of freedom, so a share
  // of 1 - alpha falls within the critical value.
  const size_t k = request.centre.size();
  const double critical = ChiSquaredQuantile(1 - request.alpha, static_cast<double>(k));
  Matrix rows(request.draws, k);
  size_t attempts = 0;
  for (size_t accepted = 0; accepted < request.draws; ++attempts) {
    // At the largest alpha, 0.25, about 1.33 attempts are needed per accepted row, so twice the
    // number of draws normally suffices. For 100 draws the loop allows 201 attempts.
    Require(attempts <= 2 * request.draws, Message::MatrixSimulationRefused,
            "Unable to draw sufficient reasonable values");
    const Matrix z = StandardNormals(engine, static_cast<long>(k), 1);
    // A rejected draw still counts, because the loop header increments attempts; the row index
    // moves only on acceptance.
    if (SumOfSquares(z.elements()) > critical) continue;
    SetBlock(rows, accepted++, 0, RowVector(request.centre + request.lower * z.elements()));
  }
  // Leaves the number of attempts, accepted and rejected, in a scalar that later statements can
  // read.
  Require(engine.scalars().SetResultScalar("WHCI_MS", static_cast<double>(attempts)).has_value(),
          Message::NoRoomForScalar);
  return rows;
}

Matrix DrawsInConfidenceRegion(Context& context, Text text) {
  Require(context.has_matrix_target, Message::MatrixOperandRefused,
          "Command did notdid not specify a target matrix for WHCI(.)");
  try {
    // The request is read and checked in full before the first draw, so a refused one leaves the
    // random generator as it was.
    return DrawWithinEllipsoid(context.engine, ReadEllipsoidRequest(context.engine, text));
  } catch (Fault& fault) {
    throw fault.Add(Message::MatrixOperandRefused,
                    "Unable to complete computation of WHCI(.) matrix.");
  }
}

// A column of f(case, R) for the arguments (X,R). An incomplete observation has a missing result.
template <class OfCase>
Matrix OfEachCase(Engine& engine, Text text, OfCase f) {
  constexpr size_t kLargestCovariance = 5000;
  constexpr size_t kMostCases = 22'650;
  Require(Contains(text, ","), Message::MatrixNoTerminator);
  // A namelist takes precedence over a matrix of the same name. R has to be the name of a stored
  // matrix, not an expression.
  const std::optional<TermList> list = FindNamelist(engine, Before(text, ','));
  const Matrix* named = list ? nullptr : FindMatrix(engine, Before(text, ','));
  const Matrix* r = FindMatrix(engine, After(text, ','));
  Require((list || named) && r, Message::MatrixNotInTable);
  // The limit counts elements, so R can be at most 70 by 70, which has 4,900.
  Require(r->size() <= kLargestCovariance, Message::MatrixNoRoom,
          "Matrix being moved is too large for target.");
  Require(r->is_square() && r->rows() == (list ? list->size() : named->columns()),
          Message::MatrixNotConformable);
  const size_t count = list ? engine.sample().size() : named->rows();
  Require(count >= 1 && count <= kMostCases, Message::MatrixResultTooLarge);
  // Tested once before the cases, so that an unusable R is refused before any are computed;
  // NormalDensities takes its result with value() on the strength of this.
  Require(LowerFactor(*r).has_value(), Message::MatrixNotConformable);

  const Matrix cases = list ? SideBySide(GatherTerms(engine, *list)) : *named;
  const SymmetricMatrix covariance = SymmetricMatrix::FromLowerTriangle(*r);
  const MissingValue missing = engine.data().missing();
  // Results start as missing, so skipping an incomplete observation is enough to mark it.
  Matrix results(count, 1, missing.code);
  for (size_t i = 0; i < count; ++i) {
    engine.run().ThrowIfStopped();
    // Only data from a namelist are tested for missing values; the rows of a matrix are used as
    // they are.
    if (list && std::ranges::any_of(cases.row(i), [&](double x) { return missing.Matches(x); })) {
      continue;
    }
    results(i, 0) = f(cases.row(i), covariance);
  }
  return results;
}

Matrix NormalProbabilities(Context& context, Text text) {
  constexpr double kMinusInfinity = -1e10;
  const size_t draws = context.engine.table<DefaultSettings>().values.draws;
  // Held as const, so the simulated probabilities do not advance the sequence that RNDM and WHCI
  // draw from.
  const RandomGenerator& random = context.engine.table<RandomGenerator>();
  return OfEachCase(context.engine, text, [&](VectorView upper, const SymmetricMatrix& r) {
    // The row of a case gives the upper limits, and the lower limits are set so far out that they
    // act as minus infinity.
    return GhkRectangleProbability(r, Vector(upper.size(), kMinusInfinity), upper, draws, random);
  });
}

Matrix NormalDensities(Context& context, Text text) {
  return OfEachCase(context.engine, text, [](VectorView x, const SymmetricMatrix& covariance) {
    return MultivariateNormalDensity(x, covariance).value().density;
  });
}

constexpr Function kFunctions[] = {
    {"RNDM", RandomNormals},
    {"WHCI", DrawsInConfidenceRegion},
    {"MVNP", NormalProbabilities},
    {"MVND", NormalDensities},
};

}  // namespace

FunctionTable SimulationFunctions() { return kFunctions; }

}  // namespace rorode::matrix
