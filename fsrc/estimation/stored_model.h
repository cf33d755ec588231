// The last model, kept so that PARTIALS, SIMULATE and DECOMPOSE can evaluate its prediction
// function at any observation and any parameters without the estimator.
#pragma once

#include <array>
#include <optional>

#include "common/term.h"
#include "estimation/held_equation.h"
#include "estimation/results/test_result.h"
#include "numerics/matrix.h"

namespace rorode {

class Engine;

// Which function the model predicts with. Project files hold these numbers.
enum class PredictionKind {
  Linear = 1,
  FixedEffectsLinear = 101,
  Exponential = 2,
  UserFunction = 99,

  Probit = 3,
  HeteroscedasticProbit = 31,
  ComplementaryLogLog = 32,
  Gompertz = 33,
  RandomEffectsProbit = 34,
  Logit = 5,
  HeteroscedasticLogit = 51,
  Arctangent = 9,
  Burr = 10,
  MultinomialLogit = 6,
  SequentialLogit = 66,
  BivariateProbit = 4,
  RecursiveBivariateProbit = 47,
  RandomParametersBivariateProbit = 471,
  BivariateOrderedProbit = 7,

  OrderedProbit = 40,
  OrderedLogit = 42,
  OrderedComplementaryLogLog = 43,
  OrderedGompertz = 44,
  OrderedArctangent = 45,
  OrderedProbitWithSelection = 401,
  ZeroInflatedOrderedProbit = 402,
  MisreportedHealth = 399,

  Tobit = 15,
  TruncatedRegression = 16,
  TruncatedPoisson = 17,
  TruncatedNegativeBinomial = 18,
  LoglinearCount = 21,
  HurdleCount = 22,
  ZeroInflatedCount = 23,
  NegativeBinomialX = 24,
  ExogenousUnderreporting = 25,
  EndogenousUnderreporting = 26,
  RandomParametersZeroInflated = 221,
  RandomParametersHurdle = 222,

  TwoStepSelection = 131,
  MaximumLikelihoodSelection = 132,
  HeteroscedasticSelection = 133,
  BivariateSelection = 134,
  CountTreatment = 230,
  ProbitTreatment = 231,
  LinearTreatment = 232,
  SwitchingRegression = 241,

  ExponentialRegression = 181,
  GammaRegression = 182,
  BetaRegression = 183,
  GeometricRegression = 184,
  WeibullRegression = 185,
  RayleighRegression = 186,
  InverseGaussRegression = 187,
  BinomialRegression = 188,
  GeneralizedGammaRegression = 189,
  GeneralizedBetaRegression = 190,
  PowerRegression = 191,
  NormalLoglinearRegression = 192,

  HalfNormalFrontier = 201,
  HeteroscedasticHalfNormalFrontier = 202,
  ExponentialFrontier = 203,
  TruncatedNormalFrontier = 204,
  GammaFrontier = 205,
  HeteroscedasticTruncatedFrontier = 206,
  BatteseCoelliFrontier = 207,
  RayleighFrontier = 208,
  SelectionFrontier = 209,
  FixedEffectsFrontier = 2011,

  LoglogisticHazard = 271,
  WeibullHazard = 272,
  LognormalHazard = 273,
  ExponentialHazard = 274,
  GompertzHazard = 275,
  GammaHazard = 276,
  GeneralizedFHazard = 277,
  HeterogeneousWeibullHazard = 278,
  HeterogeneousExponentialHazard = 280,
};

// A censoring or truncation point: value times the variable, which is ONE for a fixed point.
struct StoredLimit {
  double value = 0;
  Term variable;
};

// A kind fills only the fields that its prediction function reads.
struct StoredModel {
  PredictionKind kind = PredictionKind::Linear;
  // The variables of the main index, whose coefficients come first.
  TermList index;
  // Of a second equation: variance, inflation, hurdle, selection, second outcome or regime.
  TermList second_index;
  TermList third_index;  // MisreportedHealth, whose thresholds follow its three indexes.
  // Of the two variance functions of a bivariate or frontier model.
  TermList first_variance;
  TermList second_variance;

  Term outcome;         // The dependent variable.
  Term second_outcome;  // Of a bivariate model; or the treatment, or the regime.
  size_t highest_outcome = 1;
  size_t second_highest_outcome = 1;
  Vector outcome_values;  // SequentialLogit; BivariateSelection: those of the selected sample

  std::optional<Term> exposure;
  std::optional<Term> trials;
  std::optional<StoredLimit> lower_limit;
  std::optional<StoredLimit> upper_limit;
  bool is_cost_frontier = false;
  // Held fixed where the parameters vary: a mean fixed effect, a shape, a power.
  Vector ancillary;
  std::optional<HeldSelectionEquation> held_equation;

  // ReportAndStore fills these two with the reported estimates if they are left empty.
  Vector parameters;
  SymmetricMatrix covariance;
};

// engine.table<StoredModelSetup>()
struct StoredModelSetup {
  std::optional<StoredModel> model;

  // In a FOR[...] loop over two subsamples: the models of the two and of all observations, and the
  // Wald test that the two have the same parameters.
  std::array<std::optional<StoredModel>, 3> subsample_models;
  std::optional<ChiSquaredTest> subsample_test;
};

void StoreModelForPartials(Engine& engine, StoredModel model);

// Null if there is none. One that has lost a variable is dropped, with a message.
const StoredModel* FindStoredModel(Engine& engine);

// The kernel does this before every estimation, so that no earlier model passes for its result.
void ClearStoredModel(Engine& engine);

}  // namespace rorode
