// The outcomes of a logit model: how they are coded, their names and shares, and start values.
#pragma once

#include <string>
#include <vector>

#include "criteria/estimation_sample.h"
#include "likelihoods/logit/logit_densities.h"

namespace rorode {

class Engine;
struct ModelOptions;
struct RestrictedModel;

struct LogitData {
  // With two outcomes its y is the indicator, or the share, of outcome 1.
  EstimationSample sample;
  ObservedOutcomes outcomes;
  std::vector<std::string> labels;  // Of the outcomes, in at most 8 characters.
  Vector shares;                    // Of the outcomes, in the whole sample.

  size_t outcome_count() const { return outcomes.count(); }
  bool is_binary() const { return outcome_count() == 2; }
  bool has_proportions() const { return outcomes.are_shares(); }
  size_t coefficient_count() const { return (outcome_count() - 1) * sample.x.size(); }

  RestrictedModel ConstantsOnly() const;
  // ln(share of outcome j / share of outcome 0), for j from 1.
  Vector LogOdds() const;
};

bool IsSequential(const ModelOptions& options);

// Ends the command unless the sample's left-hand side is codes 0, 1, ... or proportions. The panel
// and the sequential models lose their incomplete observations.
LogitData ExamineLogitData(Engine& engine, const ModelOptions& options, EstimationSample sample);

// Ends the command if an outcome is next to never seen.
void RequireEveryOutcome(Engine& engine, const LogitData& data);

// A block of coefficients for each outcome but the first: those of the model with constants only
// if there is a constant, and otherwise those of least squares, which ;OLS shows. Ends the command
// if the data do not allow an estimate.
Vector LogitStartValues(Engine& engine, const ModelOptions& options, const LogitData& data);

// What stands above the coefficients of an outcome, or of the stage that leads to it.
std::string OutcomeHeading(const ModelOptions& options, const LogitData& data, size_t outcome);

}  // namespace rorode
