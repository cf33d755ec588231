// What a fit leaves: a model that can predict. PARTIALS, SIMULATE, DECOMPOSE, the listings, the
// fitted values and the project file all read it, for every family.
//
//   const ModelRecord record{.kind = PredictionKind::Probit, .index = rhs, .outcome = y};
//   report.fitted = {.record = record, .predictions = BinaryChoicePredictions(record, sample.x)};
//   ReportAndStore(engine, options, report);  // with the parameters and layout of the table
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/term.h"
#include "criteria/group_layout.h"
#include "criteria/index_prediction.h"
#include "criteria/parameter_layout.h"
#include "estimation/held_equation.h"
#include "estimation/results/test_result.h"
#include "numerics/matrix.h"

namespace rorode {

class Engine;
class Sample;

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
  RandomEffectsComplementaryLogLog = 35,
  RandomEffectsGompertz = 36,
  Logit = 5,
  HeteroscedasticLogit = 51,
  RandomEffectsLogit = 52,
  Arctangent = 9,
  RandomEffectsArctangent = 91,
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
  // Whose thresholds, and perhaps coefficients and variance, are random across individuals.
  RandomThresholdsOrdered = 403,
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
  RandomEffectsCount = 223,
  // The negative binomial of a panel whose groups' effects have a beta distribution.
  BetaEffectsCount = 224,
  // The Poisson model of a panel whose groups fall into latent classes, each with its own constant
  // and slopes of the second index beside the common slopes, and a split of extra zeros if the
  // third index has variables.
  LatentClassCount = 225,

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
  ScalingFrontier = 210,
  FixedEffectsFrontier = 2011,
  // Of a panel, whose rows predict from their groups.
  TimeVaryingPanelFrontier = 2012,

  LoglogisticHazard = 271,
  WeibullHazard = 272,
  LognormalHazard = 273,
  ExponentialHazard = 274,
  GompertzHazard = 275,
  GammaHazard = 276,
  GeneralizedFHazard = 277,
  HeterogeneousWeibullHazard = 278,
  HeterogeneousExponentialHazard = 280,

  MultipleIndicators = 281,

  // The models of a choice among alternatives, whose predictions are those of whole situations.
  ChoiceAmongAlternatives = 301,
  // The random-parameters logit of the shares of the products of each market: its situations are
  // the markets, its ancillary the unobserved quality of each product.
  MarketShares = 302,
};

// A censoring or truncation point: value times the variable, which is ONE for a fixed point.
struct StoredLimit {
  double value = 0;
  Term variable;
};

// The nested logit of a choice model as a project file keeps it: the nests of its tree, the branch
// of each alternative and the attributes of the nests.
struct StoredChoiceTree {
  std::vector<size_t> nest_levels;   // 0 for a branch, 1 for a limb, 2 for a trunk
  std::vector<size_t> nest_parents;  // the nest that holds each, from 1; 0 for none
  std::vector<size_t> nest_scales;   // its inclusive value parameter, among the model's own
  std::vector<size_t> branches;      // the nest of each alternative
  std::vector<size_t> attribute_nests;
  std::vector<size_t> attribute_parameters;
  std::vector<bool> attribute_of_scale;
  Matrix attribute_values;  // a row for each situation, a column for each attribute
  size_t parameter_count = 0;
  size_t form = 0;  // default, RU1 or RU2
  bool nests_only = false;
};

// The heteroscedastic extreme value model: the rule of its integral, the bound of the differences
// of the utilities, and the covariates of the scales in each situation.
struct StoredExtremeValue {
  Vector nodes;
  Vector weights;
  double largest_utility = 0;
  Matrix scale_covariates;  // a row for each situation
};

// The generalised nested logit: the nests of each alternative, and the characteristic of each
// situation that moves the allocations (none when empty).
struct StoredGeneralizedNests {
  size_t nest_count = 0;
  std::vector<std::vector<size_t>> nests_of;
  Vector characteristic_values;
};

// The multinomial probit: the draws and dimensions of its simulator, and on a panel whether the
// individual has a lasting effect and autocorrelation.
struct StoredProbit {
  size_t draws = 0;
  size_t dimensions = 0;
  bool panel = false;
  bool effects = false;
  bool autocorrelation = false;
};

// The terms of the utilities that enter by their Box-Cox transform: the coefficient of each, the
// coefficient that is its lambda, the alternative whose utility it is in, and its untransformed
// values, a column for each term.
struct StoredBoxCoxTerms {
  std::vector<size_t> coefficients;
  std::vector<size_t> lambdas;
  std::vector<size_t> alternatives;
  Matrix values;  // a row for each row of the situations
};

// How the attributes of a choice model's rows are read from the data, so that its predictions are
// of the data as it stands: each term of the utilities, in the utility of an alternative, times a
// coefficient. A term is a variable (times a scaling factor), its logarithm or the product of two;
// its variables are among the record's index, whose series a prediction reads at each row of the
// situations. An attribute of -888 (the `missing` code, at the fit, marks none) was ignored.
struct StoredUtilityTerms {
  size_t coefficient_count = 0;
  std::vector<size_t> alternatives;
  std::vector<size_t> coefficients;
  std::vector<size_t> forms;   // 0 the value, 1 its logarithm, 2 the product with the second
  std::vector<size_t> first;   // the variable, from 1 among the index; 0 for ONE
  std::vector<size_t> second;  // of a product
  Vector first_factors;
  Vector second_factors;
  // The terms that enter by their Box-Cox transform, in the order of StoredBoxCoxTerms.
  std::vector<bool> box_cox;
  double missing = -999;
};

// How the values that a choice model reads once in each situation are read again from the data: a
// tree's attributes of its nests, each at the row of the first alternative of its nest present in
// the situation, and the heteroscedastic model's covariates of its scales and the generalised
// nested logit's characteristic, at the situation's first data row. A value is a term in the form
// that StoredUtilityTerms gives it, of the record's index, whose series a prediction reads at each
// row of the situations and then at the first data row of each; a column of the model's values
// each, in its order.
struct StoredSituationValues {
  std::vector<size_t> first_rows;  // of each situation
  std::vector<size_t> forms;
  std::vector<size_t> first;
  std::vector<size_t> second;
  // Of a nest's term, the alternatives below the nest in the order of the tree; none for a value of
  // the situation's first data row.
  std::vector<std::vector<size_t>> alternatives;
};

// The ordered model with random thresholds: its link, and which of its parts are random.
struct StoredRandomThresholds {
  size_t link = 0;  // LinkCdf
  bool common_effect = false;
  bool random_coefficients = false;
  bool random_variance = false;
};

// The situations that a model of a choice among alternatives predicts, as it was fitted to them:
// the data row of each of their rows (the alternatives present), its alternative, how the
// attributes that multiply each coefficient are read from the data, and the model of one situation.
struct StoredChoiceSituations {
  std::vector<size_t> rows;
  std::vector<size_t> sizes;  // the rows of each situation
  std::vector<size_t> alternatives;
  size_t alternative_count = 0;
  // A row for each row, a column for each coefficient: of a file written before the attributes
  // were read again from the data (`utilities`), and of a model whose data no longer stand as read.
  Matrix attributes;
  bool random_regret = false;
  // The model of one situation: the multinomial logit unless one of these is given.
  std::optional<StoredChoiceTree> tree;
  std::optional<StoredExtremeValue> extreme_value;
  std::optional<StoredGeneralizedNests> generalized;
  std::optional<StoredProbit> probit;
  std::vector<size_t> individuals;  // the situations of each individual
  // Their untransformed values are read again with the other attributes, where `utilities` is.
  std::optional<StoredBoxCoxTerms> box_cox;
  std::optional<StoredUtilityTerms> utilities;
  // Where it is given, the model's values of each situation are read again from the data, and
  // the tree's, the heteroscedastic model's and the generalised nested logit's are not kept.
  std::optional<StoredSituationValues> situation_values;
  // Of the regret form, the bound of minus the regret of a row (ChoiceData::largest_regret); 0 of
  // a file written before it was kept: none.
  double largest_regret = 0;
};

// Consecutive data rows, from the first.
struct RowRun {
  size_t first = 0;
  size_t count = 0;
  bool operator==(const RowRun&) const = default;
};
// The rows of a sample, or of a list, in its order, as runs.
std::vector<RowRun> RunsOf(const Sample& sample);
std::vector<RowRun> RunsOf(const RowList& rows);
// The rows of the runs, in their order.
RowList RowsOfRuns(const std::vector<RowRun>& runs);

// What a project file keeps of a fitted model, from which the family's recipe makes its predictions
// again. A kind fills only the fields that its recipe reads.
struct ModelRecord {
  PredictionKind kind = PredictionKind::Linear;
  // The variables of the main index, whose coefficients come first; of a choice among
  // alternatives, those that its utilities read (StoredUtilityTerms).
  TermList index;
  // Of a second equation: variance, inflation, hurdle, selection, second outcome or regime; the
  // variables of the decay of a panel frontier's inefficiency over the periods.
  TermList second_index;
  // MisreportedHealth, whose thresholds follow its three indexes; the mean of a frontier's
  // truncated inefficiency; the variables in the means of RandomThresholdsOrdered's coefficients.
  TermList third_index;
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
  // Held fixed where the parameters vary: a mean fixed effect, a shape, a power. Of a model of
  // several indicators, the points of the rule over its latent variable and each one's type.
  Vector ancillary;
  std::optional<HeldSelectionEquation> held_equation;
  // Of a choice among alternatives, whose predictions are of its situations.
  std::optional<StoredChoiceSituations> situations;
  // Of a panel model that predicts a row from its group (its period, the variables of the group's
  // last row): the rows of each group, which are consecutive, in the order of the sample.
  std::vector<size_t> group_sizes;
  // And the data rows of those rows, so that the groups are laid again only over the rows that
  // they came from. A file written before models kept them has none.
  std::vector<RowRun> group_rows;
  // Of a fixed-effects model: the constant of each of those groups, on the scale of the index,
  // which stands in each of the group's rows in place of the index's ONE, whose coefficient is 1.
  Vector group_constants;
  // And of each period after the first, which a row adds to its group's constant: the period of a
  // row is the value of the variable, 1 for the first, or without one its place in its group.
  Vector period_effects;
  std::optional<Term> period_variable;
  // Read from a file written before a panel frontier kept its groups there, whose record of a
  // panel cannot be told from that of a cross-section.
  bool groups_unknown = false;
  // Of a simulated model, the draws over which its predictions average, the same for every row: a
  // row for each, a column for each random element. Of RandomThresholdsOrdered, those of the
  // thresholds (or their one common effect), of the coefficients, then of the variance; of
  // MarketShares, of the random coefficients.
  Matrix draws;
  // RandomThresholdsOrdered, whose index, second and third indexes and first variance function are
  // the variables of b, of the thresholds, of the means of b and of the variance.
  std::optional<StoredRandomThresholds> random_thresholds;

  // The groups of group_sizes, if they have `rows` rows in all.
  std::optional<GroupLayout> GroupsOver(size_t rows) const;
  // Whether the model predicts from rows that it names by their place in the data (its situations
  // or its groups), which a reordering of the rows would leave describing other observations.
  bool TiedToRows() const {
    return situations.has_value() || !group_sizes.empty() || !group_constants.empty();
  }

  // The variables that a recipe reads, in this order: the index, the second and third indexes, the
  // two variance functions, then the exposure, the trials and the variables of the limits if there
  // are any, the two choices that select the sample of a BivariateSelection (those of its held
  // equation), the outcomes that its predictions read, and last the variable of the periods.
  TermList inputs() const;
  // The two choices that select the sample of a BivariateSelection, or none.
  TermList choices() const;
  // The outcomes that some predictions read: the dependent variable of a normal frontier, whose
  // inefficiency is estimated from its residual, or of a duration, whose hazard is at the observed
  // time; the regime of a switching regression, if it is observed.
  TermList observed_outcomes() const;
};

// The series of ModelRecord::inputs() with the group's constant (and its period's effect) in place
// of ONE of the index in each row, for a record with group constants; none where its groups are
// not those rows.
std::optional<SeriesList> WithGroupConstants(const ModelRecord& record, SeriesList inputs);

// The series of ModelRecord::inputs(), split into its lists.
struct RecordSeries {
  SeriesList index;
  SeriesList second_index;
  SeriesList third_index;
  SeriesList first_variance;
  SeriesList second_variance;
  Series exposure;  // Empty if there is none, as are the trials and the limits.
  Series trials;
  Series lower_limit;  // value times the variable, for a limit that is not fixed
  Series upper_limit;
  SeriesList choices;   // Of a BivariateSelection.
  SeriesList outcomes;  // Those of ModelRecord::observed_outcomes().
};
RecordSeries SplitInputs(const ModelRecord& record, const SeriesList& inputs);

// One thing that a model predicts, as a function of its indexes: "P(y=1)", "E[y]", "P(y=j)".
struct PredictedOutput {
  std::string name;
  IndexPrediction function;
};

// One thing that a model of a choice among alternatives predicts of each row of its situations, as
// a function of its parameters: of the whole situation, which no function of one row's index is.
struct SituationOutput {
  std::string name;
  std::function<Vector(VectorView parameters)> values;  // one for each row of the situations
};

// "P(j)", the probability of each alternative present, first; then "U(j)", its utility, "Choice",
// the number of the alternative of largest probability, and what else the model gives of each row
// ("P(j|branch)", and the inclusive values "IV(branch)", "IV(limb)" and "IV(trunk)").
struct SituationPredictions {
  std::vector<size_t> rows;  // the data row of each row of the situations
  size_t parameter_count = 0;
  std::vector<SituationOutput> outputs;

  bool empty() const { return outputs.empty(); }
  const SituationOutput* Find(std::string_view name) const;
};

// The first output is the model's mean (for a binary outcome, P(y=1)): the one that effects,
// fitted values and listings take unless they ask for another by its name. A model of a choice
// among alternatives has no output of one row, only those of its situations.
struct Predictions {
  std::vector<PredictedOutput> outputs;
  // The rows of the inputs that the model predicts, or empty for all of them. A model of a sample
  // that two choices select predicts only where both take the values that select.
  std::vector<bool> rows;
  SituationPredictions situations;

  bool empty() const { return outputs.empty() && situations.empty(); }
  const IndexPrediction& mean() const { return outputs.front().function; }
  const IndexPrediction* Find(std::string_view name) const;
};

// "P(y=0)" to "P(y=J-1)", of a density of J outcomes that gives Probability(at, j) for each.
template <class OutcomeDensity>
Predictions OutcomeProbabilities(std::shared_ptr<OutcomeDensity> density, size_t count) {
  Predictions predictions;
  for (size_t j = 0; j < count; ++j) {
    predictions.outputs.push_back(
        {"P(y=" + std::to_string(j) + ")", {density->indexes(), [density, j](DensityPoint& at) {
                                              return density->Probability(at, j);
                                            }}});
  }
  return predictions;
}

// Each prediction averaged over a standard normal effect in its first index, or in each of its
// first `loaded` indexes from `first`, with a loading of its own, the loadings following its
// parameters, by the Hermite rule of the points that a record keeps (AverageOverPoints): the
// random-effects form of a model. Empty unless the points are a whole number that a rule has.
Predictions AveragedOverEffect(const Predictions& predictions, double points, size_t loaded = 1,
                               size_t first = 0);

// The predictions of a family's models, made from the record and the series of its inputs (over any
// rows: those of the estimation sample, or of the current sample after LOAD). Each family writes
// one beside its density, whose mean it takes, so that the formula exists once.
using PredictionRecipe = Predictions (*)(const ModelRecord& record, const SeriesList& inputs);

struct RecipeEntry {
  PredictionKind kind;
  PredictionRecipe recipe;
};

// engine.table<PredictionRecipes>(): the kernel, which alone knows every family, gives it its
// table.
struct PredictionRecipes {
  std::span<const RecipeEntry> entries;

  // Null for a kind that has no recipe.
  PredictionRecipe Find(PredictionKind kind) const;
};

struct FittedModel {
  // The parameters that the predictions take: those of the table unless the model says otherwise.
  // ReportAndStore fills the three with the table's if they are left empty.
  Vector parameters;
  SymmetricMatrix covariance;
  ParameterLayout layout;
  ModelRecord record;
  Predictions predictions;
};

// engine.table<FittedModelSetup>()
struct FittedModelSetup {
  std::optional<FittedModel> model;
  // DataAreaState::row_moves() when the model was kept.
  size_t row_moves = 0;

  // In a FOR[...] loop over two subsamples: the models of the two and of all observations, and the
  // Wald test that the two have the same parameters.
  std::array<std::optional<FittedModel>, 3> subsample_models;
  std::optional<ChiSquaredTest> subsample_test;
  // The variable of that loop, the values of the two subsamples, and the observations of the
  // three fits, for DECOMPOSE.
  std::optional<VariableId> subsample_variable;
  std::array<double, 2> subsample_keys{};
  std::array<size_t, 3> subsample_sizes{};
};

void StoreFittedModel(Engine& engine, FittedModel model);
// Drops the fits kept from a loop over two subsamples, as a new loop begins.
void ForgetSubsampleModels(Engine& engine);
// The set-up holding the three fits of the last loop over two subsamples and the pooled sample;
// null, and the fits dropped, unless all three are there and every variable they read still exists.
const FittedModelSetup* FindSubsampleModels(Engine& engine);

// Null if there is none. One that has lost a variable is dropped, with a message.
const FittedModel* FindFittedModel(Engine& engine);

// The kernel does this before every estimation, so that no earlier model passes for its result.
void ClearFittedModel(Engine& engine);
// Drops a kept model that is tied to rows, with a message, if values have moved from row to row
// since it was kept. The kernel does this around every command, so that what moves the rows (SORT,
// REORDER) need not know of models.
void ForgetModelTiedToRows(Engine& engine);

// Makes the predictions of a model, over the current sample, by the recipe of its kind: for a model
// read from a project file, or one whose estimator left them to the recipe. Leaves them empty if
// the kind has none, or if they take more parameters than the model has.
void RebuildPredictions(Engine& engine, FittedModel& model);
// The same over the rows that a panel model was fitted to, where the current sample holds them
// and other rows too (rows that the model left out for missing values, or a sample set since): its
// rows, over which it predicts. None, and no predictions, where the sample lacks some of them.
std::optional<RowList> RebuildPredictionsOnItsRows(Engine& engine, FittedModel& model);

}  // namespace rorode
