// A fitted ordered model as a function of its variables, and the reports of its predictions.
#pragma once

#include <functional>
#include <optional>

#include "common/term.h"
#include "criteria/estimation_sample.h"
#include "likelihoods/ordered/ordered_densities.h"

namespace rorode {

struct ModelOptions;

// Variables with their coefficients.
struct FittedIndex {
  TermList variables;
  Vector coefficients;
};

// The free thresholds exp(level(j) + w'd(j)); the levels themselves if there is no w. `slopes` has
// one set for all thresholds or one for each.
Vector ThresholdsAt(VectorView levels, VectorView slopes, VectorView w);

struct OrderedModel {
  struct ProbitEquation {
    ProbitRole role;
    Term dependent;
    FittedIndex index;
    double rho = 0;
  };

  struct Point {
    double index = 0;
    Vector thresholds;
    // With an observed probit outcome, these are joint with it and do not sum to 1.
    Vector probabilities;

    size_t MostProbable() const;
    double MeanOutcome() const;
  };

  LinkCdf link = LinkCdf::Normal;
  Term outcome;
  size_t outcomes = 2;
  FittedIndex index;
  Vector levels;  // Of the thresholds, stratum by stratum.
  FittedIndex variance;
  FittedIndex threshold_slopes;
  std::optional<Term> stratum;
  std::optional<ProbitEquation> probit;

  TermList Inputs() const;
  // At the values of the inputs. Nothing for one that is not selected, or is in no known stratum.
  std::optional<Point> At(VectorView inputs) const;
  // The free thresholds of the first stratum, in a model without threshold covariates.
  VectorView thresholds() const { return VectorView(levels).first(outcomes - 2); }
};

// Serves ;List, ;Keep=, ;Res= and ;Prob=.
void ListOrderedPredictions(Engine& engine, const ModelOptions& options, const OrderedModel& model);

// The same of any model of an ordered outcome, from the probabilities of its outcomes at the values
// of its inputs (none for an observation that it does not predict): the most probable outcome, its
// probability, the mean outcome and the probability of the outcome observed.
using OutcomeProbabilitiesAt = std::function<std::optional<Vector>(VectorView inputs)>;
void ListOrderedOutcomes(Engine& engine, const ModelOptions& options, const Term& outcome,
                         const TermList& inputs, const OutcomeProbabilitiesAt& probabilities);

// With ;List or ;Crosstab, compares three ways of predicting the outcome with what was observed.
void ReportOrderedPredictions(Engine& engine, const ModelOptions& options,
                              const EstimationSample& sample, const OrderedModel& model);

// With ;Crosstab, tabulates against what was observed the most probable outcome and the sums of the
// probabilities, of a model that predicts only the probabilities of the outcomes.
void ReportOrderedCrossTables(Engine& engine, const ModelOptions& options,
                              const EstimationSample& sample, LinkCdf link, size_t outcomes,
                              const TermList& inputs, const OutcomeProbabilitiesAt& probabilities);

}  // namespace rorode
