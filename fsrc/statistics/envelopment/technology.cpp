/*
 * Measures a unit against a frontier by solving one linear program per call. The constructor
 * rescales the quantities, and each measurement builds its constraints from them with one column
 * for each member still present. The unit measured need not be a member, so it can be held against
 * the frontier of another group.
 */
#include "statistics/envelopment/technology.h"

#include <cmath>

#include "numerics/linear_algebra.h"
#include "numlib/linear_program.h"

namespace rorode {
namespace {

// Weights up to this size, and distances from 1 below it, are taken for rounding by the solver.
constexpr double kNegligible = 1e-9;

}  // namespace

Technology::Technology(const EstimationSample& sample, std::vector<size_t> members,
                       ReturnsToScale returns)
    : inputs_(sample.x.size()), members_(std::move(members)), returns_(returns) {
  // The inputs come first, so that r < inputs_ tells them apart. Dividing a quantity by its
  // largest value changes both sides of its row alike and leaves the measure as it was, and a
  // quantity that is all zero is divided by 1.
  for (const Series& quantity : Joined(sample.x, sample.lhs)) {
    const double largest = LargestMagnitude(quantity);
    quantities_.push_back(quantity.values() / (largest > 0 ? largest : 1));
  }
}

void Technology::Drop(size_t observation) { std::erase(members_, observation); }

// The unknowns are the members' weights and, last, the factor that scales one side of the unit.
std::optional<Efficiency> Technology::Measure(size_t observation, Orientation orientation) const {
  using enum ReturnsToScale;
  const bool by_input = orientation == Orientation::Input;
  const size_t factor = members_.size();
  const size_t convexity = quantities_.size();
  Matrix a(convexity + 1, factor + 1);
  Vector row_lower(a.rows(), -HUGE_VAL);
  Vector row_upper(a.rows(), HUGE_VAL);
  for (size_t r = 0; r < convexity; ++r) {
    for (size_t m = 0; m < factor; ++m) a(r, m) = quantities_[r][members_[m]];
    const bool is_input = r < inputs_;
    // By input, the rows ask that the weighted inputs be at most factor * own and the weighted
    // outputs at least own. By output, the factor moves to the output rows.
    const bool is_scaled = is_input == by_input;
    const double own = quantities_[r][observation];
    if (is_scaled) a(r, factor) = -own;
    (is_input ? row_upper : row_lower)[r] = is_scaled ? 0 : own;
  }
  for (size_t m = 0; m < factor; ++m) a(convexity, m) = 1;
  // The weights must sum to 1 for variable returns, to at least 1 for nondecreasing and at most 1
  // for nonincreasing ones. Constant returns leave the row unbounded.
  if (returns_ == Variable || returns_ == Nondecreasing) row_lower[convexity] = 1;
  if (returns_ == Variable || returns_ == Nonincreasing) row_upper[convexity] = 1;
  Vector cost(a.columns());
  // The cost of -1 makes the minimizer seek the largest factor. If the only member makes 1 from 2
  // under constant returns, a unit that makes 1 from 4 gets 0.5 by input, and a factor of 2, hence
  // 1 / 2, by output.
  cost[factor] = by_input ? 1 : -1;

  const numlib::LinearProgramSolution solution =
      numlib::MinimizeLinearProgram({cost,
                                     Vector(a.columns()),
                                     Vector(a.columns(), HUGE_VAL),
                                     {a.rows(), a.columns(), a.elements()},
                                     row_lower,
                                     row_upper});
  if (solution.status != numlib::LinearProgramStatus::Optimal || !(solution.x[factor] > 0)) {
    return std::nullopt;
  }
  Efficiency efficiency{by_input ? solution.x[factor] : 1 / solution.x[factor]};
  if (std::abs(efficiency.value - 1) < kNegligible) efficiency.value = 1;
  for (size_t m = 0; m < factor; ++m) {
    if (solution.x[m] > kNegligible) efficiency.peers.push_back({members_[m], solution.x[m]});
  }
  return efficiency;
}

}  // namespace rorode
