/*
 * Gives the logit estimators their common steps once the data are examined: the density, the fit,
 * the report and what follows it. FitLogit settles the start values and the source of the
 * covariance before it maximizes, and LogitReport and ReportAfterLogit then work from the Fit it
 * returns. The steps share one layout of the parameters: the coefficients come first, outcome by
 * outcome from outcome 1, and further parameters follow them. CoefficientsOf and CoefficientMatrix
 * cut the vector on that basis. MultinomialLogitPredictions needs only a ModelRecord and inputs,
 * so it does not depend on the sample that was fitted.
 */
#include "choice/logit/logit_forms.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "choice/logit/outcome_model.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/choice_options.h"
#include "common/output.h"
#include "criteria/likelihood_sums.h"
#include "criteria/sandwich.h"
#include "estimation/gather_sample.h"
#include "likelihoods/logit/logit_densities.h"
#include "numerics/lanes.h"
#include "numerics/linear_algebra.h"
#include "numerics/probability/normal.h"

namespace rorode {
namespace {

// A given covariance, and with ;Choice based sampling the sandwich around it.
void ReplaceCovariance(Engine& engine, const ModelOptions& options, const Likelihood& likelihood,
                       Fit& fit) {
  if (!ReplaceCovariance(engine, *options.covariance.replacement, fit)) return;
  if (!options.covariance.choice_based) return;
  // The covariance now in the fit is the outer part on both sides, and the weighted outer product
  // of the scores at the estimates is the middle. It therefore has to be replaced before this line
  // reads it.
  fit.covariance = Sandwich(
      fit.covariance, WhiteMeat(ScoresAt(likelihood, fit.estimates), likelihood.units().weights()));
}

// A row for each outcome, that of outcome 0 all zero.
Matrix CoefficientMatrix(const LogitData& data, VectorView b) {
  // Parameters beyond the coefficients are left out. With 3 outcomes and 2 regressors, b1 to b4
  // become the rows (0, 0), (b1, b2) and (b3, b4).
  const size_t k = data.sample.x.size();
  return {data.outcome_count(), k, Concatenate(Vector(k), b.first(data.coefficient_count()))};
}

// What the expected outcome of a sequential model gives to each: ;Levels=list, or 0, 1, ...
Vector OutcomeValues(const ModelOptions& options, size_t count) {
  const std::vector<Limit>& levels = options.limits.values;
  Vector values;
  for (size_t j = 0; j < count; ++j) {
    // The list counts only if it has a value for each outcome. With three outcomes, the levels 0,
    // 5, 10 are used as given, while a list of two is passed over for 0, 1, 2.
    values.push_back(levels.size() == count ? levels[j].value : static_cast<double>(j));
  }
  return values;
}

FittedModel FittedLogit(const ModelOptions& options, const LogitData& data, const Fit& fit) {
  // Keeps the coefficients alone, so that the parameters match the index recorded below, which
  // lists only the regressors.
  Fit coefficients = CoefficientsOf(data, fit);
  FittedModel model{.parameters = std::move(coefficients.estimates),
                    .covariance = std::move(coefficients.covariance),
                    .record = {.kind = PredictionKind::Logit,
                               .index = options.variables.rhs,
                               .outcome = options.variables.lhs.back(),
                               .highest_outcome = data.outcome_count() - 1}};
  // A reference into the model, so that the changes below reach the record that is returned. It
  // starts as that of a binary logit.
  ModelRecord& record = model.record;
  if (IsSequential(options)) {
    record.kind = PredictionKind::SequentialLogit;
    record.outcome_values = OutcomeValues(options, data.outcome_count());
  } else if (!data.is_binary()) {
    // Set before the predictions are made from the record: MultinomialLogitPredictions returns
    // nothing for a record still marked as a binary logit.
    record.kind = PredictionKind::MultinomialLogit;
    model.predictions = MultinomialLogitPredictions(record, data.sample.x);
  } else {
    model.predictions = BinaryChoicePredictions(record, data.sample.x);
  }
  return model;
}

void Hold(Engine& engine, const ModelOptions& options, const LogitData& data, const Fit& fit) {
  HeldSelectionEquation held{.kind = HeldSelectionEquation::Kind::Logit,
                             .dependent = options.variables.lhs.back(),
                             .regressors = options.variables.rhs,
                             .coefficients = fit.estimates,
                             .covariance = fit.covariance,
                             .regressor_means = data.sample.Means(data.sample.x),
                             .rows = data.sample.rows};
  // The multinomial equation is held with outcome 0 written out, as zeros in front of both the
  // coefficients and their covariance. Three outcomes and 4 regressors turn 8 coefficients into
  // 12, and an 8 by 8 covariance into 12 by 12.
  if (!data.is_binary()) {
    held.kind = HeldSelectionEquation::Kind::MultinomialLogit;
    held.coefficients = ToVector(CoefficientMatrix(data, fit.estimates).elements());
    held.covariance = BlockDiagonal(SymmetricMatrix(data.sample.x.size()), fit.covariance);
  }
  HoldEquation(engine, std::move(held));
}

}  // namespace

// A binary model has one block without a heading. With random effects it takes the headed blocks
// instead, as models of more outcomes do.
std::vector<ParameterBlock> OutcomeBlocks(const ModelOptions& options, const LogitData& data) {
  if (data.is_binary() && !options.panel.random_effects)
    return {Coefficients("", data.sample.x, "B", BlockRole::Index)};
  std::vector<ParameterBlock> blocks;
  for (size_t outcome = 1; outcome < data.outcome_count(); ++outcome) {
    ParameterBlock& block = blocks.emplace_back(OutcomeHeading(options, data, outcome));
    for (const Series& x : data.sample.x) {
      // Counted before the parameter is added, so numbers start at 1 in each block: the third
      // regressor of outcome 2 is B2_3.
      const std::string number = std::to_string(block.parameters.size() + 1);
      block.parameters.push_back({x.name(), "B" + std::to_string(outcome) + "_" + number});
    }
  }
  return blocks;
}

std::shared_ptr<const Density> OutcomeDensity(const ModelOptions& options, const LogitData& data) {
  if (IsSequential(options)) {
    return std::make_shared<SequentialLogitDensity>(data.outcomes, data.sample.x);
  }
  return std::make_shared<MultinomialLogitDensity>(data.outcomes, data.sample.x);
}

// What was asked for is honoured only for codes in a model that is not sequential; in the other
// cases the Hessian is used whatever the request says.
Curvature LogitInformation(const ModelOptions& options, const LogitData& data,
                           std::optional<Curvature> asked) {
  // The outer product of the scores estimates the information only where each outcome is 0 or 1:
  // a share varies less than that, and the product's inverse is then far too large.
  if (IsSequential(options) || data.has_proportions()) return Curvature::Hessian;
  return asked.value_or(Curvature::OuterProduct);
}

// The request is a copy, so the settings made here do not reach the caller's.
Fit FitLogit(Engine& engine, const ModelOptions& options, const LogitData& data,
             const Likelihood& likelihood, const RestrictedStart& start, FitRequest request) {
  CovarianceRequest& covariance = request.covariance;
  covariance.information = LogitInformation(options, data, covariance.information);
  covariance.singular = Message::SingularHessian;
  Fit fit = FitByMaximumLikelihood(engine, request, data.sample, likelihood, start);
  // Looks at the fit as it was estimated, before a given covariance can take the place of its own.
  RequireOverlap(engine, fit);
  if (options.covariance.replacement) ReplaceCovariance(engine, options, likelihood, fit);
  return fit;
}

Fit FitLogit(Engine& engine, const ModelOptions& options, const LogitData& data,
             const Likelihood& likelihood, Vector start, FitRequest request) {
  // Reads request.start, so it must come before the next line moves the request away.
  RestrictedStart restricted = ParseParameterRestrictions(engine, request.start, std::move(start));
  return FitLogit(engine, options, data, likelihood, restricted, std::move(request));
}

// Relies on the coefficients standing first. A fit of 7 parameters with 5 coefficients is cut to
// those 5 and the leading 5 by 5 block; the caller's fit is untouched, as this one is a copy.
Fit CoefficientsOf(const LogitData& data, Fit fit) {
  fit.estimates.resize(data.coefficient_count());
  fit.covariance = SubMatrix(fit.covariance, 0, data.coefficient_count());
  return fit;
}

ModelReport LogitReport(Engine& engine, const ModelOptions& options, const LogitData& data,
                        const Fit& fit, ModelSummary summary) {
  // Refers into summary, so the notes must be complete before summary is moved into the report
  // below.
  std::vector<std::string>& notes = summary.notes;
  if (options.covariance.robust) {
    notes.insert(notes.begin(), "Robust VC matrix <H>G<H> used for estimates");
  }
  if (options.covariance.choice_based) {
    // Inserted at the front after the robust note, so it stands above that note when both apply.
    notes.insert(notes.begin(), "Corrected for Choice Based Sampling");
  }
  ModelReport report = LikelihoodReport(engine, options, data.sample, fit, std::move(summary));
  report.short_name = "MultLogt";
  report.table.layout.blocks = OutcomeBlocks(options, data);
  report.third_matrix = {"B_LOGIT", CoefficientMatrix(data, fit.estimates)};
  report.fitted = FittedLogit(options, data, fit);
  return report;
}

// Without a constant among the regressors, the constants-only model is not a special case of the
// fitted one, and the comparison is marked accordingly.
ModelSummary AgainstConstants(const ModelOptions& options, const LogitData& data,
                              std::string title) {
  return {.title = std::move(title),
          .restricted = data.ConstantsOnly(),
          .lacks_constant = !HasConstant(options.variables.rhs)};
}

void ReportAfterLogit(Engine& engine, const ModelOptions& options, const LogitData& data,
                      const Fit& fit) {
  // With two outcomes a sequential model is the ordinary binary logit and can be held. With more,
  // its stages do not fit the held multinomial form, so the request only draws a warning.
  if (options.selection.hold && (data.is_binary() || !IsSequential(options))) {
    Hold(engine, options, data, fit);
  } else if (options.selection.hold) {
    WarnNotApplied(engine, ";Hold");
  }
  // The steps below are for two outcomes and treat the fit as one index.
  if (!data.is_binary()) return ReportOutcomeModel(engine, options, data, fit);
  const BinaryModel model = BinaryLogitModel(options, data, fit);
  ReportPartialEffects(engine, options, data.sample, model.probability, fit,
                       BinaryLogitEffects(options));
  ReportBinaryLogitPredictions(engine, options, data, model);
}

Predictions MultinomialLogitPredictions(const ModelRecord& record, const SeriesList& inputs) {
  const size_t count = record.highest_outcome + 1;
  // The densities are built around observed outcomes, but only their probabilities are wanted
  // here. An empty series with the right number of outcomes is enough.
  const ObservedOutcomes none = ObservedOutcomes::Codes(Series(), count);
  const SeriesList x = SplitInputs(record, inputs).index;
  if (record.kind == PredictionKind::SequentialLogit) {
    return OutcomeProbabilities(std::make_shared<SequentialLogitDensity>(none, x), count);
  }
  // Other kinds of record get empty predictions.
  if (record.kind != PredictionKind::MultinomialLogit) return {};
  const Predictions probabilities =
      OutcomeProbabilities(std::make_shared<MultinomialLogitDensity>(none, x), count);
  // Of random effects, whose record keeps the points of the rule: the effect enters each outcome's
  // index with a loading of its own, after all the coefficients.
  if (record.ancillary.size() == 1) {
    // There is a loading for each outcome but the first: 3 outcomes have 2.
    return AveragedOverEffect(probabilities, record.ancillary[0], count - 1);
  }
  return probabilities;
}

// The fit is cut to the coefficients because the probability is a function of the regressors
// alone; further parameters would have no column to go with.
BinaryModel BinaryLogitModel(const ModelOptions& options, const LogitData& data, const Fit& fit) {
  return {.name = "Logit",
          .plot_name = "Logit",
          .inputs = options.variables.rhs,
          .probability = LinkProbability(LinkCdf::Logistic, data.sample.x),
          .fit = CoefficientsOf(data, fit),
          .predicts_share = data.has_proportions()};
}

EffectsReport EffectsAtMeans() {
  return {.model_name = "Logit",
          .description = {"Partial derivatives of probabilities with",
                          "respect to the vector of characteristics."},
          .marks_dummies = false,
          .at_means = "They are computed at the means of the Xs.",
          .point_layout = "('Observations used are ',A8)",
          .heading = "Marginal effect for variable in probability",
          .fewest_points_compared = 2,
          .kept_matrix = "PARTIALS"};
}

EffectsReport BinaryLogitEffects(const ModelOptions& options) {
  EffectsReport report = EffectsAtMeans();
  report.marks_dummies = true;
  // Averages over the observations give way to effects at the means when those are asked for, and
  // in random effects models.
  report.averages = options.output.partial_effects == "" && !options.output.at_means &&
                    !options.panel.random_effects;
  // The text set by EffectsAtMeans speaks of the other kind of effect, so the default description
  // takes its place.
  if (report.averages) report.description = EffectsReport().description;
  return report;
}

// Works on changed options: the last left-hand variable stands for outcome 1, as it does when the
// shares come in two columns. Shares have no single observed outcome to count as right or wrong,
// so the summary and the ROC curve are turned off for them.
void ReportBinaryLogitPredictions(Engine& engine, const ModelOptions& options,
                                  const LogitData& data, const BinaryModel& model) {
  ModelOptions in_force = options;
  in_force.variables.lhs = {options.variables.lhs.back()};
  in_force.output.summary = !data.has_proportions() && !engine.out().is_off();
  if (data.has_proportions()) in_force.choice->roc_curve = false;
  ReportBinaryPredictions(engine, in_force, data.sample, model, data.has_proportions());
}

// Stores for each row the normal density at the quantile of p, divided by p, where p is the fitted
// probability of the outcome observed. Shares have no one observed outcome, so nothing is stored
// for them.
void KeepSelectivityTerms(Engine& engine, const ModelOptions& options, const LogitData& data,
                          const Likelihood& likelihood, VectorView b) {
  if (!options.selection.mills_ratio || data.has_proportions()) return;
  Vector terms = LogLikelihoodTermsAt(likelihood, b);
  for (size_t i = 0; i < terms.size(); ++i) {
    // Each term is the log of a probability. The bounds keep p off 0 and 1, where the normal
    // quantile is infinite and the division below can fail; 1 - 1e-16 is still below 1 in double
    // precision.
    const double p = std::clamp(Exp(terms[i]), 1e-300, 1 - 1e-16);
    // For a binary outcome y = 1 gives +1 and y = 0 gives -1; with more outcomes the sign stays
    // positive. At p = 0.5 the quantile is 0 and the density 0.3989, so the term is 0.798 for y =
    // 1 and -0.798 for y = 0.
    const double sign = data.is_binary() ? 2 * data.sample.y()[i] - 1 : 1;
    terms[i] = sign * StandardNormalDensity(InverseNormalCdf(p)) / p;
  }
  StoreSeries(engine, data.sample, *options.selection.mills_ratio, terms);
}

}  // namespace rorode
