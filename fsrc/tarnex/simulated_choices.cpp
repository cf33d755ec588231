/*
 * Draws one chosen row for each choice situation from the utilities in the response variable, and
 * writes the choices there as 0 and 1 while the object lives. The constructor copies the utilities
 * before it overwrites them, and the destructor scatters them back, so the engine's sample must
 * select the same rows at both times.
 */
#include "tarnex/simulated_choices.h"

#include <algorithm>
#include <cmath>

#include "common/data_area.h"
#include "common/engine.h"
#include "common/model_options.h"
#include "common/options/discrete_choice_options.h"
#include "common/sample.h"
#include "estimation/gather_sample.h"
#include "numerics/random/generator.h"

namespace rorode {

SimulatedChoices::SimulatedChoices(Engine& engine, const ModelOptions& options, size_t alternatives)
    : engine_(engine) {
  const Term& response = options.variables.lhs.front();
  // Leaving here keeps variable_ empty, so active() is false and the destructor writes nothing.
  if (!options.discrete_choice->monte_carlo || !response.is_variable() || response.is_one()) {
    return;
  }
  variable_ = response.variable;
  const SharedColumn utilities = GatherTerm(engine, response);
  utilities_.assign(utilities.begin(), utilities.end());
  std::optional<SharedColumn> sizes;
  // With three response terms the second gives the number of rows of a situation, read on its
  // first row; otherwise each situation has as many rows as there are alternatives.
  if (options.variables.lhs.size() == 3) sizes = GatherTerm(engine, options.variables.lhs[1]);
  Vector chosen(utilities_.size());
  RandomGenerator& generator = engine.table<RandomGenerator>();
  for (size_t first = 0; first < chosen.size();) {
    const double size = sizes ? std::trunc((*sizes)[first]) : static_cast<double>(alternatives);
    // At least one row is taken, so that the loop moves on, and no more than remain: 10 rows in
    // situations of 4 are split as 4, 4 and 2.
    const size_t rows = std::min(chosen.size() - first, static_cast<size_t>(std::max(size, 1.0)));
    size_t best = first;
    double largest = -HUGE_VAL;
    for (size_t r = first; r < first + rows; ++r) {
      const double u = utilities_[r] - kGumbelScale * std::log(-std::log(generator.DrawUniform()));
      if (u > largest) largest = u, best = r;
    }
    chosen[best] = 1;
    first += rows;
  }
  engine.data().Scatter(*variable_, engine.sample(), chosen);
}

SimulatedChoices::~SimulatedChoices() {
  if (variable_) engine_.data().Scatter(*variable_, engine_.sample(), utilities_);
}

}  // namespace rorode
