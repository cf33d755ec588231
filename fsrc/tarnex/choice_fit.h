// The fit of a choice model on its situations, its covariance and its report.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "criteria/fit.h"
#include "likelihoods/situations/situation_model.h"
#include "tarnex/choice_sample.h"

namespace rorode {

class Engine;
struct ModelOptions;

// A thread sums the units of so many situations at least.
inline constexpr size_t kSituationsPerThread = 256;

// The utilities are linear in their coefficients, but for Box-Cox transforms and the regret form.
UtilityForm UtilityFormOf(const ModelOptions& options, const UtilitySpecification& utilities);

// What the data say before any model: the sample shares of the alternatives and the log likelihoods
// without coefficients and with the constants alone.
struct ChoiceBaseline {
  Vector sample_shares;        // of each alternative
  Vector choosers;             // of each alternative, weighted
  double no_coefficients = 0;  // each alternative present equally likely
  double constants_only = 0;   // W sum s ln s, from the sample shares
  double chosen_rows = 0;      // the rows of the situations used
  double total_weight = 0;
};

ChoiceBaseline DescribeChoices(const ChoiceSample& sample);

// The constants of the model of constants alone: one for every alternative chosen but one. A test
// against it counts the parameters estimated beyond them.
size_t ConstantsOfShares(const ChoiceBaseline& baseline);

// The log likelihood that a run with ;ASC keeps for the command that follows it.
struct KeptConstantsOnly {
  std::optional<double> log_likelihood;
};

// The start of the search: zero, with the constants at the log odds of the sample shares when the
// model has one for every alternative but one.
Vector LogitStartValues(const UtilitySpecification& utilities, const ChoiceBaseline& baseline);

// One sandwich at most: clustered when there are clusters, else White's for ;Robust or a
// choice-based sample. Returns the line that the box shows of it.
std::optional<std::string> CorrectChoiceCovariance(const ModelOptions& options,
                                                   const ChoiceSample& sample,
                                                   const SituationLikelihood& likelihood,
                                                   bool choice_based, Fit& fit);

// Population shares over sample shares weight the terms of a choice-based sample.
Vector ChoiceBasedWeights(const ChoiceSet& choices, const ChoiceBaseline& baseline);

}  // namespace rorode
