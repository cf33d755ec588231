// LIST=RMN(mu,V): normal draws, adjusted so that their sample mean and covariance are mu and V.
#include <cmath>
#include <string>

#include "common/data_area.h"
#include "common/engine.h"
#include "common/list_tables.h"
#include "common/matrix_table.h"
#include "common/names.h"
#include "common/output.h"
#include "common/report_lines.h"
#include "common/run_control.h"
#include "common/sample.h"
#include "common/scanning.h"
#include "common/text.h"
#include "expressions/create/errors.h"
#include "expressions/create/forms.h"
#include "expressions/create/targets.h"
#include "numerics/cross_products.h"
#include "numerics/eigenvalues.h"
#include "numerics/factorization.h"
#include "numerics/linear_algebra.h"
#include "numerics/random/deviates.h"

namespace rorode {
namespace {

constexpr size_t kMostVariables = 100;

// The mean has as many elements as the covariance has rows and columns. The names serve the
// report, and their defaults stand for a part that the user did not give.
struct Population {
  std::string mean_name = "ZERO";
  std::string covariance_name = "IDENTITY";
  Vector mean;
  Matrix covariance;
};

// Gives the specific reason first and then fails the statement. As it does not return, code after
// a check may rely on what was checked.
[[noreturn]] void Refuse(Engine& engine, std::string_view reason) {
  ReportNumberedMessage(engine, Message::SampleNotComputable, reason);
  FailCreate(engine, "Could not compute sample. See preceding diagnostic");
}

// Compares while n is still a double, because converting a negative or huge value to size_t would
// be undefined.
size_t CheckedDimension(Engine& engine, double n) {
  if (n < 1.0 || n > kMostVariables) {
    Refuse(engine, "Maximum size of created sample in RMN is 100 variables.");
  }
  return static_cast<size_t>(n);
}

// A 1 by 1 matrix counts as a vector, so given alone it is read as the mean and the covariance
// becomes the identity.
bool IsVector(const Matrix& matrix) { return matrix.rows() == 1 || matrix.columns() == 1; }

// (n), (mu), (V) or (mu,V)
Population ReadPopulation(Engine& engine, std::string_view arguments) {
  // A number is tried before names: 3, or 2.6 after rounding, gives a zero mean of three elements
  // and a 3 by 3 identity.
  if (const std::optional<double> number = ResolveExpressionOperand(engine, arguments)) {
    const size_t n = CheckedDimension(engine, std::round(*number));
    return {.mean = Vector(n), .covariance = Matrix::Identity(n)};
  }
  const MatrixTable& matrices = engine.matrices();
  std::vector<MatrixId> given;
  for (const std::string_view name : Split(arguments, ',')) {
    const std::optional<MatrixId> id = LookupName(engine, matrices, name);
    if (!id) Refuse(engine, "RMN(mu,V), unrecognized name given for mu and/or V");
    given.push_back(*id);
  }
  if (given.size() > 2) Refuse(engine, "RNM(mu,V), more than 2 matrices given in the list");
  // With one name given, first and last are the same matrix, which lets the checks below serve
  // both forms.
  const Matrix& first = matrices[given.front()];
  const Matrix& last = matrices[given.back()];
  const bool has_mean = IsVector(first);
  // A lone matrix is the covariance unless it is a vector; of two, the second is the covariance
  // whatever its shape.
  const bool has_covariance = given.size() == 2 || !has_mean;
  if (given.size() == 2 && !has_mean) Refuse(engine, "You must give a vector for MU in RMN(mu,V)");
  if (!has_mean && !last.is_square()) Refuse(engine, "Nonsquare V matrix given for RMN function.");
  const size_t n =
      CheckedDimension(engine, static_cast<double>(has_mean ? first.size() : last.rows()));
  // A mean of 1 by 3 or 3 by 1 needs a 3 by 3 covariance; a 4 by 4 one is refused.
  if (has_covariance && (!last.is_square() || last.rows() != n)) {
    Refuse(engine, "Nonconformable vector MU and matrix V in RMN(MU,V)");
  }
  return {has_mean ? matrices.name(given.front()) : "ZERO",
          has_covariance ? matrices.name(given.back()) : "IDENTITY",
          has_mean ? ToVector(first.elements()) : Vector(n),
          has_covariance ? last : Matrix::Identity(n)};
}

// Returns L with LL' = V. The tolerance is absolute: opposite elements of 0.5 and 0.5000004 pass
// and are evened out before factoring, while 0.5 and 0.50001 are refused.
Matrix FactorCovariance(Engine& engine, const Matrix& covariance) {
  if (LargestMagnitude((covariance - Transpose(covariance)).elements()) > 1e-6) {
    Refuse(engine, "Matrix V given in RMN(mu,V) is not symmetric");
  }
  std::optional<Matrix> factor = FactorSymmetricMatrix(SymmetricPart(covariance));
  if (!factor) Refuse(engine, "Matrix V given in RMN(mu,V) has a negative root.");
  return *std::move(factor);
}

// An existing namelist keeps its members and must have exactly n of them. Otherwise n numbered
// variables are prepared, and the caller stores the namelist itself.
std::vector<VariableId> FindOrMakeMembers(Engine& engine, std::string_view list, size_t n) {
  if (const std::optional<NamelistId> id = engine.namelists().Find(list)) {
    if (engine.namelists()[*id].size() != n) {
      Refuse(engine, "Number of variables in list not = #rows in matrix");
    }
    return WritableMembers(engine, engine.namelists()[*id]);
  }
  if (engine.namelists().is_full()) {
    Refuse(engine, "You already have 25 namelists. Unable to create a new one.");
  }
  std::vector<VariableId> members;
  for (size_t k = 1; k <= n; ++k) {
    const std::string name = NumberedName(list, k, 2);
    // A numbered name that is already a variable needs no new column, so room is asked for just
    // when the name is new.
    if (!engine.data().Find(name) && !engine.data().HasRoomFor(1)) {
      Refuse(engine, "No room left in data for new variables from RMN");
    }
    members.push_back(CreateTarget(engine, name));
  }
  return members;
}

// Draws with the sample mean m and covariance S become mu + L S^(-1/2) (x - m), where LL' = V.
void DrawMatchingMoments(Engine& engine, VectorView mean, const Matrix& factor,
                         std::span<const VariableId> members) {
  const Sample& sample = engine.sample();
  // The covariance of N draws has a rank of at most N - 1, so three variables need at least four
  // observations before it can be inverted.
  if (sample.size() <= mean.size()) Refuse(engine, "RMN needs more observations than variables.");
  RandomGenerator& random = engine.table<RandomGenerator>();
  // The outer index is the variable, although the draws are made one observation at a time,
  // because the moments and combinations below work on columns.
  std::vector<Vector> draws(mean.size(), Vector(sample.size()));
  for (size_t i = 0; i < sample.size(); ++i) {
    engine.run().ThrowIfStopped();
    const Vector x = DrawMultivariateNormal(random, Vector(mean.size()), factor);
    for (size_t j = 0; j < x.size(); ++j) draws[j][i] = x[j];
  }
  const std::vector<VectorView> columns(draws.begin(), draws.end());
  const CentredMoments moments = ComputeCentredMoments(columns);
  // The divisor N - 1 decides which sample covariance will equal V; with N the result would match
  // under that divisor instead.
  const auto whitening =
      MatrixInverseSquareRoot(moments.products / static_cast<double>(sample.size() - 1));
  if (!whitening) Refuse(engine, "The covariance matrix of the draws of RMN is singular.");
  // With T = L S^(-1/2), the covariance of the transformed draws is T S T' = LL' = V. For one
  // variable with V = 4 and S = 6.25, T is 2 * 0.4 = 0.8, and 0.64 * 6.25 = 4.
  const Matrix transform = factor * *whitening;
  for (size_t j = 0; j < members.size(); ++j) {
    Vector values = LinearCombination(columns, transform.row(j));
    // Folds the centring into one constant per variable. With T = 0.8, a draw mean of 0.5 and mu =
    // 10, the shift is 9.6, and the new mean is 0.4 + 9.6 = 10.
    const double shift = mean[j] - Dot(transform.row(j), moments.means);
    for (double& value : values) value += shift;
    engine.data().Scatter(members[j], sample, values);
  }
}

// Prints the requested moments, not ones recomputed from the data; the two agree up to rounding
// because the draws were adjusted to match. It needs at least one member, which the lower bound on
// the dimension ensures.
void ReportSample(Engine& engine, std::string_view list, const Population& population,
                  std::span<const VariableId> members, double seed) {
  const DataAreaState& data = engine.data();
  ReportLines box;
  box.AddLine("('+',48('-'))");
  box.AddLine("('| Multivariate Normal Sample,',I7,' observations')", engine.sample().size());
  box.AddLine("('| Created ',A8,' = ',A8,' ... ',A8)", list, data.name(members.front()),
              data.name(members.back()));
  box.AddText("| Summary of randomly sampled data");
  box.AddLine("('| RNG seed       =    ',F18.4)", seed);
  box.AddLine("('| Specified mean vector       = ',A8,' = MEAN_RMN')", population.mean_name);
  box.AddLine("('|           covariance matrix = ',A8,' = VAR_RMN ')", population.covariance_name);
  box.AddText("| Variable          Mean    Standard Deviation");
  for (size_t j = 0; j < members.size(); ++j) {
    box.AddLine("('| ',A8,F14.5,F17.5)", data.name(members[j]), population.mean[j],
                std::sqrt(population.covariance(j, j)));
  }
  box.AddLine("('+',48('-'))");
  engine.out().FlushReportLines(box);
}

}  // namespace

void CreateMultivariateNormalSample(Engine& engine, std::string_view target,
                                    std::string_view arguments) {
  const std::string list = NameForNewObject(engine, target);
  // The population is read first because its dimension tells how many members are needed, and so
  // that bad arguments are refused before a variable is created.
  const Population population = ReadPopulation(engine, arguments);
  const std::vector<VariableId> members = FindOrMakeMembers(engine, list, population.mean.size());
  // Taken before the first draw, so that the report shows the seed the generator held when this
  // sample began.
  const double seed = engine.table<RandomGenerator>().seed();
  DrawMatchingMoments(engine, population.mean, FactorCovariance(engine, population.covariance),
                      members);
  StoreNamelist(engine, list, TermList(members.begin(), members.end()));
  // The mean is kept as a column even when it was given as a row; for the form with a number,
  // zeros and an identity are stored.
  StoreNamedMatrix(engine, "MEAN_RMN", Matrix::Column(population.mean));
  StoreNamedMatrix(engine, "VAR_RMN", population.covariance);
  ReportSample(engine, list, population, members, seed);
}

}  // namespace rorode
