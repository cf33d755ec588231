// IMPUTE: the equations from which the missing values of variables are drawn.
#pragma once

#include <functional>
#include <vector>

#include "common/handles.h"
#include "numerics/matrix.h"

namespace rorode {

class DataAreaState;
class Engine;
class RandomGenerator;
struct ModelOptions;

struct ImputationEquation {
  static constexpr size_t kMaxParameters = 50;
  enum class Kind { Linear, BinaryLogit, FractionalLogit, MultinomialLogit, Ordered, Poisson };

  Kind kind = Kind::Linear;
  VariableId dependent{};
  std::vector<VariableId> regressors;
  // A multinomial logit has a block for each outcome but the first, and an ordered model has its
  // thresholds at the end.
  Vector coefficients;
  Matrix covariance_factor;  // lower triangular

  double s = 0.0;  // Linear
  size_t degrees_of_freedom = 0;
};

// engine.table<ImputationEquationTable>()
struct ImputationEquationTable {
  static constexpr size_t kCapacity = 30;
  std::vector<ImputationEquation> equations;
};

// The equations, less any that has lost a variable.
std::vector<ImputationEquation>& UsableImputationEquations(Engine& engine);

// One imputation of these rows (Rubin, 1987): a draw of the parameters, and then of each value. A
// row that lacks a regressor stays missing.
Vector DrawImputedValues(const ImputationEquation& equation, const DataAreaState& data,
                         const std::vector<size_t>& rows, RandomGenerator& random);

// The rows of the data in which the variable is missing.
std::vector<size_t> MissingRows(const DataAreaState& data, VariableId variable);

// Every form of IMPUTE. `estimate` fits the model that the options describe.
void RunImputeCommand(Engine& engine, const ModelOptions& options,
                      const std::function<void()>& estimate);

}  // namespace rorode
