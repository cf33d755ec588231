/*
 * Solves a linear program with Clp, whose functions are looked up by name at run time. The limits
 * and coefficients are checked before the library is touched, so a refused program needs no Clp at
 * all. Otherwise a fresh model is loaded column by column, solved by the dual and then the primal
 * method, and asked for its status; the solution is copied out while the model still exists.
 */
#include "numlib/linear_program.h"

#include <coin/Clp_C_Interface.h>
#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numeric>
#include <stdexcept>

namespace rorode::numlib {
namespace {

// Clp brings LAPACK and a pool of BLAS threads with it, which would slow the start of every run.
// So it is loaded by the first linear program.
template <class Function>
Function* FindInClp(const char* name) {
  // The handle is never closed, so the functions found stay valid. A failed load is kept as null,
  // and later calls for the same function type throw again without another attempt.
  static void* const kLibrary = dlopen("libClp.so.1", RTLD_LAZY | RTLD_LOCAL);
  void* const function = kLibrary == nullptr ? nullptr : dlsym(kLibrary, name);
  if (function == nullptr) throw std::runtime_error("libClp.so.1 could not be loaded");
  return reinterpret_cast<Function*>(function);
}
// decltype takes the signature from Clp's header without referring to the symbol itself, so the
// program need not link with Clp.
#define CLP(name) FindInClp<decltype(Clp_##name)>("Clp_" #name)

// Clp stops the process on a larger coefficient.
constexpr double kLargestCoefficient = 1e20;
constexpr double kNoLimit = 1e30;

// The comparison is false for NaN, so NaN is refused along with infinities.
bool AreWorkable(std::span<const double> coefficients) {
  return std::all_of(coefficients.begin(), coefficients.end(),
                     [](double c) { return std::abs(c) < kLargestCoefficient; });
}

// NaN fails here too. The last two tests refuse limits that no finite number meets, such as a
// lower limit of plus infinity, even where low <= high holds. The upper span must be at least as
// long as the lower.
bool AreConsistent(std::span<const double> lower, std::span<const double> upper) {
  return std::equal(lower.begin(), lower.end(), upper.begin(), [](double low, double high) {
    return low <= high && low < kLargestCoefficient && high > -kLargestCoefficient;
  });
}

// Clp takes the largest double, with either sign, for an absent limit. So 1e30 and infinity both
// become that, while 1e29 is passed on as it is.
std::vector<double> Limits(std::span<const double> given) {
  std::vector<double> limits(given.begin(), given.end());
  for (double& limit : limits) {
    if (std::abs(limit) >= kNoLimit)
      limit = std::copysign(std::numeric_limits<double>::max(), limit);
  }
  return limits;
}

// Turns the row-by-row matrix into compressed columns without zeros. The rows (1, 0) and (2, 3)
// give starts 0, 2, 3, row indices 0, 1, 1 and elements 1, 2, 3; the last start is the number of
// elements.
void Load(Clp_Simplex* model, const LinearProgram& program) {
  const MatrixView& a = program.constraints;
  std::vector<CoinBigIndex> column_starts{0};
  std::vector<int> rows;
  std::vector<double> elements;
  for (std::size_t j = 0; j < program.cost.size(); ++j) {
    for (std::size_t i = 0; i < a.rows; ++i) {
      if (a.elements[i * a.columns + j] == 0.0) continue;
      rows.push_back(static_cast<int>(i));
      elements.push_back(a.elements[i * a.columns + j]);
    }
    column_starts.push_back(static_cast<CoinBigIndex>(rows.size()));
  }
  const auto load = CLP(loadProblem);
  // The vectors from Limits last until this statement ends, so their pointers must not be taken
  // before the call.
  load(model, static_cast<int>(program.cost.size()), static_cast<int>(a.rows), column_starts.data(),
       rows.data(), elements.data(), Limits(program.lower).data(), Limits(program.upper).data(),
       program.cost.data(), Limits(program.row_lower).data(), Limits(program.row_upper).data());
}

// Primal infeasibility is asked about before dual infeasibility, as a problem can have both and is
// then infeasible, not unbounded.
LinearProgramStatus StatusOf(Clp_Simplex* model) {
  if (CLP(isProvenOptimal)(model)) return LinearProgramStatus::Optimal;
  if (CLP(isProvenPrimalInfeasible)(model)) return LinearProgramStatus::Infeasible;
  if (CLP(isProvenDualInfeasible)(model)) return LinearProgramStatus::Unbounded;
  if (CLP(isIterationLimitReached)(model)) return LinearProgramStatus::TooManyIterations;
  return LinearProgramStatus::Unstable;
}

}  // namespace

LinearProgramSolution MinimizeLinearProgram(const LinearProgram& program) {
  constexpr double kTolerance = 1e-9;
  constexpr int kMostIterations = 1'000'000;
  if (!AreConsistent(program.lower, program.upper) ||
      !AreConsistent(program.row_lower, program.row_upper)) {
    return {LinearProgramStatus::InconsistentLimits};
  }
  // The empty result has the status Unstable.
  if (!AreWorkable(program.cost) || !AreWorkable(program.constraints.elements)) return {};

  const std::unique_ptr<Clp_Simplex, void (*)(Clp_Simplex*)> owner(CLP(newModel)(),
                                                                   CLP(deleteModel));
  Clp_Simplex* const model = owner.get();
  CLP(setLogLevel)(model, 0);
  CLP(setPrimalTolerance)(model, kTolerance);
  CLP(setDualTolerance)(model, kTolerance);
  CLP(setMaximumIterations)(model, kMostIterations);
  Load(model, program);
  // The dual method is the faster. The primal method then removes its perturbations, and tells an
  // unbounded problem from an infeasible one.
  CLP(dual)(model, 0);
  CLP(primal)(model, 0);

  LinearProgramSolution solution{StatusOf(model)};
  if (solution.status != LinearProgramStatus::Optimal) return solution;
  // Both arrays belong to the model, which goes when the function returns, so they are copied.
  const double* const x = CLP(getColSolution)(model);
  const double* const duals = CLP(getRowPrice)(model);
  solution.x.assign(x, x + program.cost.size());
  solution.duals.assign(duals, duals + program.constraints.rows);
  solution.value = std::inner_product(program.cost.begin(), program.cost.end(), x, 0.0);
  return solution;
}

}  // namespace rorode::numlib
