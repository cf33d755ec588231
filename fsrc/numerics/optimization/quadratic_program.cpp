// The dual active-set method of Goldfarb and Idnani (Mathematical Programming 27, 1983). It starts
// at the unconstrained minimum and takes in one violated constraint after another, so the answer is
// exact on its binding constraints. With H = LL' and z = L'x, the problem is that of the nearest
// feasible z.
#include "numerics/optimization/quadratic_program.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "numerics/factorization.h"
#include "numerics/linear_algebra.h"

namespace rorode {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kTolerance = 1e-11;

struct Binding {
  size_t row;
  double multiplier;
};

// A vector split into a combination of the binding normals and a part orthogonal to them.
struct Split {
  Vector combination;
  Vector remainder;
};

class ActiveSet {
 public:
  ActiveSet(const QuadraticProgram& program, const Cholesky& cholesky)
      : program_(program), z_(-cholesky.SolveLower(program.gradient)), size_(Norm(z_)) {
    for (size_t i = 0; i < program.limits.size(); ++i) {
      normals_.push_back(cholesky.SolveLower(program.constraints.row(i)));
    }
  }

  QuadraticProgramStatus Solve() {
    // An equality that the others imply adds nothing; one that they contradict is found below.
    for (size_t row = 0; row < program_.equalities; ++row) Bind(row);
    const size_t most_steps = 20 * (normals_.size() + 1);
    for (size_t steps = 0; steps < most_steps; ++steps) {
      const std::optional<size_t> row = MostViolated();
      if (!row) return QuadraticProgramStatus::Optimal;
      if (*row < program_.equalities || !Bind(*row)) return QuadraticProgramStatus::Inconsistent;
    }
    return QuadraticProgramStatus::Stalled;
  }

  const Vector& z() const { return z_; }
  const std::vector<Binding>& binding() const { return binding_; }

 private:
  double Shortfall(size_t row) const { return program_.limits[row] - Dot(normals_[row], z_); }

  std::optional<size_t> MostViolated() const {
    std::optional<size_t> worst;
    double worst_distance = kTolerance * std::max(size_, Norm(z_));
    for (size_t row = 0; row < normals_.size(); ++row) {
      const double violation =
          row < program_.equalities ? std::abs(Shortfall(row)) : Shortfall(row);
      if (violation > worst_distance * Norm(normals_[row])) {
        worst = row;
        worst_distance = violation / Norm(normals_[row]);
      }
    }
    return worst;
  }

  // Gram-Schmidt, done twice for orthogonality. `combination` is in terms of the orthonormal basis.
  Split Project(VectorView normal) const {
    Split split{Vector(basis_.size()), ToVector(normal)};
    for (int pass = 0; pass < 2; ++pass) {
      for (size_t k = 0; k < basis_.size(); ++k) {
        const double share = Dot(basis_[k], split.remainder);
        split.combination[k] += share;
        AddScaled(split.remainder, -share, basis_[k]);
      }
    }
    return split;
  }

  Split SplitOverBinding(size_t row) const {
    Split split = Project(normals_[row]);
    for (size_t k = basis_.size(); k-- > 0;) {
      split.combination[k] /= triangle_[k][k];
      AddScaled(std::span(split.combination).first(k), -split.combination[k],
                VectorView(triangle_[k]).first(k));
    }
    return split;
  }

  void ExtendBasis(size_t row) {
    Split split = Project(normals_[row]);
    split.combination.push_back(Norm(split.remainder));
    basis_.push_back(split.remainder / split.combination.back());
    triangle_.push_back(std::move(split.combination));
  }

  void Release(size_t position) {
    binding_.erase(binding_.begin() + static_cast<std::ptrdiff_t>(position));
    basis_.resize(position);
    triangle_.resize(position);
    for (size_t k = position; k < binding_.size(); ++k) ExtendBasis(binding_[k].row);
  }

  // Moves until the row is met, releasing each inequality whose multiplier reaches 0 on the way.
  // Returns false if it cannot be met.
  bool Bind(size_t row) {
    double multiplier = 0.0;
    while (true) {
      const Split split = SplitOverBinding(row);
      const bool independent = Norm(split.remainder) > kTolerance * Norm(normals_[row]);
      double step = independent ? Shortfall(row) / SumOfSquares(split.remainder) : kInfinity;
      std::optional<size_t> blocking;
      for (size_t k = 0; k < binding_.size(); ++k) {
        if (binding_[k].row < program_.equalities) continue;
        const double share = split.combination[k] * Norm(normals_[binding_[k].row]);
        if (share <= kTolerance * Norm(normals_[row])) continue;
        if (binding_[k].multiplier < step * split.combination[k]) {
          step = binding_[k].multiplier / split.combination[k];
          blocking = k;
        }
      }
      if (!std::isfinite(step)) return false;

      if (independent) AddScaled(z_, step, split.remainder);
      for (size_t k = 0; k < binding_.size(); ++k) {
        binding_[k].multiplier -= step * split.combination[k];
      }
      multiplier += step;
      if (!blocking) break;
      Release(*blocking);
    }
    binding_.push_back({row, multiplier});
    ExtendBasis(row);
    return true;
  }

  const QuadraticProgram& program_;
  Vector z_;
  double size_;  // of the unconstrained solution
  std::vector<Vector> normals_;
  std::vector<Binding> binding_;
  // The QR factors of the binding normals, by column.
  std::vector<Vector> basis_;
  std::vector<Vector> triangle_;
};

}  // namespace

QuadraticProgramSolution MinimizeQuadraticProgram(const QuadraticProgram& program) {
  const std::optional<Cholesky> cholesky = Cholesky::Of(program.hessian);
  if (!cholesky) return {};
  ActiveSet set(program, *cholesky);
  QuadraticProgramSolution solution{set.Solve()};
  if (solution.status != QuadraticProgramStatus::Optimal) return solution;

  solution.x = cholesky->SolveUpper(set.z());
  if (!AllFinite(solution.x)) return {};
  solution.multipliers.resize(program.limits.size());
  for (const Binding& binding : set.binding()) {
    solution.active.push_back(binding.row);
    solution.multipliers[binding.row] = binding.multiplier;
  }
  std::sort(solution.active.begin(), solution.active.end());
  return solution;
}

}  // namespace rorode
