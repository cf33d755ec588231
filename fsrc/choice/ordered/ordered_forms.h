// The estimators that ORDERED chooses among, and what they share.
#pragma once

#include <optional>
#include <string_view>

#include "choice/ordered/ordered_data.h"
#include "choice/ordered/predictions.h"
#include "common/options/choice_options.h"
#include "estimation/results/model_report.h"

namespace rorode {

// One of the five distributions, with the names that it goes by.
struct OrderedLink {
  LinkCdf cdf;
  std::string_view name;
  std::string_view short_name;
  PredictionKind stored_kind;
  std::string_view title;  // of the panel forms' results

  std::string Note() const { return "Underlying probabilities based on " + std::string(name); }
};

const OrderedLink& OrderedLinkOf(const ModelOptions& options);
const OrderedLink& OrderedLinkOf(ChoiceLink link);

// What a pooled ordered model is made of: the command's terms, or those of a step on the way to
// another model (its pooled form, or its first stage), which has no covariates in its thresholds.
struct OrderedForm {
  static OrderedForm Of(const ModelOptions& options);
  static OrderedForm StepOf(const ModelOptions& options);

  const OrderedLink* link = nullptr;
  Term outcome;
  TermList index;
  TermList variance;                  // ;Hfn
  std::optional<VariableId> stratum;  // ;Str
  TermList threshold_covariates;      // ;HO1  ;HO2, without the constant
  bool separate_slopes = false;       // ;HO2: each threshold has its own
};

// The recipe of the kinds OrderedProbit, OrderedLogit, OrderedComplementaryLogLog, OrderedGompertz
// and OrderedArctangent, with a variance function or without: P(y=j) for each outcome, from the
// first; of BivariateOrderedProbit, P(y1=j,y2=k) for each pair, whose last parameter is atanh rho;
// of ZeroInflatedOrderedProbit, whose parameters are b, the thresholds, the g of the probit
// of its second index and rho; and of OrderedProbitWithSelection, whose parameters are the ordered
// probit's, which selection leaves the model of everyone. Of random effects, whose record keeps the
// points of the rule, they are averaged over the effect, whose loading follows the thresholds.
Predictions OrderedPredictions(const ModelRecord& record, const SeriesList& inputs);

inline constexpr char kThresholdsHeading[] = "Threshold parameters for index";

// The list of ;HO1 or ;HO2, without the constant.
TermList ThresholdCovariates(const ModelOptions& options);

// With the strata of ;Str and the covariates of ;HO1 or ;HO2.
Thresholds GatherThresholds(Engine& engine, const ModelOptions& options,
                            const EstimationSample& sample, size_t outcomes);
Thresholds GatherThresholds(Engine& engine, const OrderedForm& form, const EstimationSample& sample,
                            size_t outcomes);

// The levels that give every stratum the thresholds `mu` while the slopes are zero.
Vector StartLevels(const Thresholds& thresholds, VectorView mu);

// Mu(01), Mu(02), ..., or with strata Mu(1, 1), Mu(2, 1), ...
ParameterBlock ThresholdBlock(std::string heading, const Thresholds& thresholds);
// The slopes of threshold j, from 0, when each has its own.
std::vector<ParameterName> SeparateSlopeNames(const SeriesList& covariates, size_t j);

// The first `count` values, which leave the view.
Vector TakeFront(VectorView& values, size_t count);
// The fit of the first `count` parameters.
Fit Leading(Fit fit, size_t count);

FittedModel StoredOrderedModel(PredictionKind kind, const OrderedModel& model, const Fit& fit);
NamedMatrix ThresholdMatrix(std::string name, VectorView thresholds);

struct PooledOrdered {
  OrderedData data;
  Thresholds thresholds;
  Fit fit;
  OrderedModel model;
  ParameterLayout layout;  // Of the fit.
};

PooledOrdered EstimatePooledOrdered(Engine& engine, const ModelOptions& options,
                                    const EstimationSample& sample);
// The model of `form` as a step on the way to the one asked for: a short search from its own
// start, whose results are only shown, or with `shown` false not even that.
PooledOrdered FitPooledOrdered(Engine& engine, const ModelOptions& options, const OrderedForm& form,
                               const EstimationSample& sample, bool shown = true);
void EstimateRandomEffectsOrdered(Engine& engine, const ModelOptions& options,
                                  const EstimationSample& sample);
void EstimateOrderedWithProbit(Engine& engine, const ModelOptions& options);
void EstimateMisreportedHealth(Engine& engine, const ModelOptions& options);
void EstimateEndogenousOrdered(Engine& engine, const ModelOptions& options);
void EstimateRandomThresholdsModel(Engine& engine, const ModelOptions& options);
// The recipe of the kind RandomThresholdsOrdered: P(y=j) for each outcome, averaged over the draws
// that the record keeps. None without them.
Predictions RandomThresholdsPredictions(const ModelRecord& record, const SeriesList& inputs);
void EstimateBivariateOrderedProbit(Engine& engine, const ModelOptions& options);

// Whether the binary models of y > j have the same slopes (Brant, 1990).
void ReportBrantTest(Engine& engine, const EstimationSample& sample, const OrderedModel& model);

}  // namespace rorode
