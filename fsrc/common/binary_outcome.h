// What can be said of a 0/1 variable and its predictors, for estimators and for CALC alike.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "numerics/matrix.h"

namespace rorode {

class Engine;

struct FittedOutcome {
  std::string_view outcome_name;
  std::string_view source;  // The model ("Probit"), or the variable that holds the probabilities.
  VectorView outcome;
  VectorView probability;
  std::optional<size_t> parameters;  // Of the model; absent for a variable.
};

// Prints the box of pseudo R-squareds, or a message if the outcome is not binary or never varies.
void ReportBinaryFitMeasures(Engine& engine, const FittedOutcome& fitted);

// Prints a box for each regressor but ONE whose values among the ones and among the zeros do not
// overlap, so that the likelihood has no maximum. True if there is such a regressor.
bool ReportSeparation(Engine& engine, std::string_view outcome_name, VectorView outcome,
                      std::span<const std::string> names, std::span<const VectorView> regressors);

// The same, after a check that the outcome is binary. True if the model cannot be estimated.
bool CheckBinaryDependent(Engine& engine, std::string_view outcome_name, VectorView outcome,
                          std::span<const std::string> names,
                          std::span<const VectorView> regressors);

}  // namespace rorode
