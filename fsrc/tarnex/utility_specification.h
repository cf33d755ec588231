// The utility functions of the alternatives: ;Rhs (one coefficient for all alternatives), ;Rh2
// (a coefficient for each alternative but the last) or equations U(names)=terms after ;Model:.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/term.h"
#include "numerics/matrix.h"
#include "tarnex/choice_set.h"

namespace rorode {

class Engine;
struct ModelOptions;

inline constexpr size_t kMostChoiceCoefficients = 300;
inline constexpr size_t kMostOmittedAlternatives = 5;

struct ChoiceCoefficient {
  std::string label;
  double start = 0;
  std::optional<double> fixed;
  // Written label() or label[]: the estimate of that label in the previous model of the family,
  // or 0, as its start value or its fixed value.
  bool from_previous_model = false;
};

// The labelled estimates of the last model of the family that was fitted: engine.table<>.
struct KeptChoiceEstimates {
  std::vector<std::string> labels;
  Vector estimates;
};

// Coefficient k times the value of a term in the utility of an alternative. Terms of one
// coefficient and alternative add up.
struct UtilityTerm {
  size_t alternative = 0;
  size_t coefficient = 0;
  Term term;  // a variable, LOG(x) or x*y; ONE for a constant
};

struct UtilitySpecification {
  std::vector<ChoiceCoefficient> coefficients;
  std::vector<UtilityTerm> terms;
  size_t constants = 0;         // the alternative constants
  bool full_constants = false;  // one for every alternative but one
  std::vector<size_t> omitted;  // ;IAS=: alternatives left out for the test of IIA

  std::vector<std::string> labels() const;
};

// Reads the utilities of the command, its ;Fix= values and its ;IAS= list. ;ASC keeps only the
// constants. A fault ends the command with its numbered message.
UtilitySpecification ParseUtilities(Engine& engine, const ModelOptions& options,
                                    const ChoiceSet& choices);

}  // namespace rorode
