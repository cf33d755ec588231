/*
 * Draws values for the missing cells of a variable from a stored equation.
 * UsableImputationEquations prunes the engine's table, MissingRows picks the rows, and
 * DrawImputedValues builds one DrawnEquation and asks it for a value per row. The parameters are
 * drawn once, in the constructor, so the rows of one imputation share them. The draws advance the
 * caller's generator, so the order of calls affects the results.
 */
#include "estimation/replication/imputation.h"

#include <algorithm>
#include <cmath>

#include "common/data_area.h"
#include "common/engine.h"
#include "numerics/linear_algebra.h"
#include "numerics/random/deviates.h"

namespace rorode {
namespace {

using Kind = ImputationEquation::Kind;

// The clamp keeps the result finite and above zero, so one extreme index cannot turn a sum of
// weights into infinity.
double BoundedExp(double index) { return std::exp(std::clamp(index, -100.0, 100.0)); }

// The outcome, from 0, whose share of the weights a uniform draw falls into.
double DrawOutcome(const Vector& weights, RandomGenerator& random) {
  // With weights {1, 2, 1} and a uniform draw of 0.5, rest starts at 2, falls to 1 and then to -1,
  // which gives outcome 1. The last weight is never subtracted, so rounding cannot push the
  // outcome past the end.
  double rest = random.DrawUniform() * Sum(weights);
  size_t outcome = 0;
  while (outcome + 1 < weights.size() && (rest -= weights[outcome]) > 0.0) ++outcome;
  return outcome;
}

// The equation at one draw of its parameters from their approximate posterior.
class DrawnEquation {
 public:
  DrawnEquation(const ImputationEquation& equation, RandomGenerator& random)
      : equation_(equation), random_(random) {
    if (equation.kind == Kind::Linear) {
      const double degrees = equation.degrees_of_freedom;
      // Must be set before b_ is drawn: the same scale_ multiplies the covariance factor here and
      // s in Draw. It stays 1 for the other kinds.
      scale_ = std::sqrt(degrees / DrawChiSquared(random, degrees));
    }
    b_ = DrawMultivariateNormal(random, equation.coefficients, scale_ * equation.covariance_factor);
  }

  double Draw(VectorView x) const {
    const double index = Index(x, 0);
    switch (equation_.kind) {
      case Kind::Linear:
        return index + scale_ * equation_.s * random_.DrawStandardNormal();
      case Kind::FractionalLogit:
        return 1.0 / (1.0 + BoundedExp(-index));
      case Kind::Poisson:
        return DrawPoisson(random_, BoundedExp(index));
      case Kind::Ordered:
        return DrawOrdered(index, VectorView(equation_.coefficients).subspan(x.size()));
      default:
        return DrawLogit(x);
    }
  }

 private:
  double Index(VectorView x, size_t block) const {
    return Dot(x, VectorView(b_).subspan(block * x.size(), x.size()));
  }

  double DrawLogit(VectorView x) const {
    // The first outcome has no block, and its weight is exp(0) = 1. Nine coefficients on 3
    // regressors make 3 blocks, hence 4 outcomes.
    Vector weights{1.0};
    for (size_t block = 0; block < b_.size() / x.size(); ++block) {
      weights.push_back(BoundedExp(Index(x, block)));
    }
    return DrawOutcome(weights, random_);
  }

  // The thresholds are the estimates: drawn ones might not be in order.
  double DrawOrdered(double index, VectorView thresholds) const {
    // Zero acts as the lowest cut, ahead of the stored ones. With thresholds {1.2}, a latent value
    // of -0.3 gives 0, 0.7 gives 1 and 1.5 gives 2.
    const double latent = index + random_.DrawStandardNormal();
    return (latent > 0.0) +
           std::ranges::count_if(thresholds, [&](double mu) { return latent > mu; });
  }

  const ImputationEquation& equation_;
  RandomGenerator& random_;
  double scale_ = 1.0;
  Vector b_;
};

}  // namespace

std::vector<ImputationEquation>& UsableImputationEquations(Engine& engine) {
  const auto exists = [&](VariableId variable) { return engine.data().Contains(variable); };
  std::vector<ImputationEquation>& equations = engine.table<ImputationEquationTable>().equations;
  // This erases from the engine's own table, so iterators taken before the call may no longer be
  // valid.
  std::erase_if(equations, [&](const ImputationEquation& equation) {
    return !exists(equation.dependent) || !std::ranges::all_of(equation.regressors, exists);
  });
  return equations;
}

Vector DrawImputedValues(const ImputationEquation& equation, const DataAreaState& data,
                         const std::vector<size_t>& rows, RandomGenerator& random) {
  const DrawnEquation drawn(equation, random);
  Vector values;
  Vector x(equation.regressors.size());
  for (const size_t row : rows) {
    for (size_t k = 0; k < x.size(); ++k) x[k] = data.GetDataCell(row, equation.regressors[k]);
    const bool complete = std::ranges::none_of(x, [&](double v) { return data.IsMissingValue(v); });
    // An incomplete row still gets an entry, which keeps the values parallel to rows for the
    // caller.
    values.push_back(complete ? drawn.Draw(x) : data.missing().code);
  }
  return values;
}

std::vector<size_t> MissingRows(const DataAreaState& data, VariableId variable) {
  const ColumnView values = data.column(variable);
  std::vector<size_t> rows;
  for (size_t row = 0; row < data.filled_rows(); ++row) {
    if (data.IsMissingValue(values[row])) rows.push_back(row);
  }
  return rows;
}

}  // namespace rorode
