// ORDERED;RTM: thresholds, and perhaps coefficients and the variance, that differ among
// individuals.

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

#include "choice/ordered/marginal_effects.h"
#include "choice/ordered/ordered_forms.h"
#include "choice/ordered/predictions.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/choice_options.h"
#include "common/options/mixture_options.h"
#include "common/output.h"
#include "common/run_control.h"
#include "criteria/delta_method.h"
#include "estimation/draw_rules.h"
#include "estimation/gather_sample.h"
#include "estimation/maximum_likelihood.h"
#include "estimation/model_setup.h"
#include "estimation/optimize.h"
#include "estimation/results/predictions.h"
#include "format/fitted_numbers.h"
#include "likelihoods/ordered/random_thresholds_likelihood.h"
#include "numerics/linear_algebra.h"

namespace rorode {
namespace {

// Bounds the product of draws, individuals and random elements. It is a floating-point number
// because Simulated forms the product in double, where it cannot wrap around as an integer could.
constexpr double kMostDrawnValues = 2.5e8;
// At zero the likelihood is flat in a standard deviation, and the search would barely move.
constexpr double kStartDeviation = 0.1;

TermList ThresholdVariables(const ModelOptions& options) {
  // The covariates come first, then the variables named among the limits. Estimation and the
  // stored record both use this list, so their coefficients stay in the same order.
  TermList variables = ThresholdCovariates(options);
  for (const Limit& limit : options.limits.values) {
    if (limit.variable) variables.emplace_back(*limit.variable);
  }
  // Each threshold has an intercept of its own, and a constant among the variables would duplicate
  // it.
  return WithoutConstant(variables);
}

std::vector<size_t> StandardDeviations(const ParameterLayout& layout) {
  std::vector<size_t> positions;
  // These parameters multiply random draws. StartValues moves them away from zero, and the
  // estimation turns negative estimates of them positive.
  for (const BlockRole role :
       {BlockRole::ThresholdSpread, BlockRole::CoefficientSpread, BlockRole::Heterogeneity}) {
    const ParameterRange part = layout.range(role);
    for (size_t j = part.first; j < part.end(); ++j) positions.push_back(j);
  }
  return positions;
}

// The pooled model's index and variance function, the logarithms of its thresholds' steps, and
// small spreads.
Vector StartValues(Engine& engine, const OrderedModel& pooled, const ParameterLayout& layout) {
  Vector steps;
  for (size_t j = 0; j < pooled.thresholds().size(); ++j) {
    // The cell of outcome j + 1 ends at free threshold j, so its width is the step up to that
    // threshold. For thresholds 0.8 and 2.0, outcome 2 has a width of 1.2 and a start of log 1.2,
    // about 0.18.
    const Interval cell = OutcomeLimits(pooled.thresholds(), j + 1);
    // The negated comparison also catches NaN. The logarithm below needs a positive width, so
    // equal or descending thresholds stop the estimation here.
    if (!(cell.upper > cell.lower)) {
      ReportWarning(engine, Message::ThresholdsNotOrdered);
      Fail(engine, Message::RandomThresholdsBadStart, "Unusable starting values. Cannot continue");
    }
    steps.push_back(std::log(cell.upper - cell.lower));
  }
  Vector start = PlacedByRole(layout, {{BlockRole::Index, pooled.index.coefficients},
                                       {BlockRole::Thresholds, steps},
                                       {BlockRole::Variance, pooled.variance.coefficients}});
  // Done after PlacedByRole, which is given no values for the spreads.
  for (const size_t j : StandardDeviations(layout)) start[j] = kStartDeviation;
  return start;
}

RandomThresholdsLikelihood Simulated(Engine& engine, const ModelOptions& options,
                                     const EstimationSample& sample,
                                     const RandomThresholdsModel& model) {
  const size_t draws = options.settings.draws;
  const auto groups = static_cast<double>(Units::Groups(sample).size());
  // Counted as at least one element, so that a model without random elements does not bring the
  // product down to zero.
  const auto widest = static_cast<double>(std::max<size_t>(model.random_elements(), 1));
  // The floor of 1e4 limits the draws in small samples as well: 2.5e8 / 1e4 allows at most 25000.
  // With 1000 individuals and 20 elements the product is 20000 and the limit falls to 12500.
  if (draws == 0 ||
      static_cast<double>(draws) * std::max(groups * widest, 1e4) > kMostDrawnValues) {
    Fail(engine, Message::RandomThresholdsBadDrawCount,
         "The number of draws is too large for this model, or is zero.");
  }
  return {sample, model, DrawPlanInForce(engine, options)};
}

// The model's layout with its headings and names.
ParameterLayout NamedLayout(const RandomThresholdsModel& model) {
  std::vector<ParameterName> intercepts;
  std::vector<ParameterName> deviations;
  for (size_t j = 1; j <= model.thresholds(); ++j) {
    // Numbers are written from 01 with two digits, so the first threshold is shown as Alpha-01 and
    // its two parameters are named B_ALPH01 and B_SDMU01.
    const std::string name = format::Text("('Alpha-',I2.2)", j);
    intercepts.push_back({name, format::Text("('B_ALPH',I2.2)", j)});
    deviations.push_back({name, format::Text("('B_SDMU',I2.2)", j)});
  }
  std::vector<ParameterName> means;
  // The names run through the mean variables within each regressor: D[01,01], D[01,02], then
  // D[02,01]. This must match the order of the coefficients in the MeanShift block.
  for (size_t k = 1; k <= model.x.size(); ++k) {
    for (size_t l = 1; l <= model.mean_variables.size(); ++l) {
      means.push_back({format::Text("('D[',I2.2,',',I2.2,']')", k, l),
                       format::Text("('B_D',I2.2,'_',I2.2)", k, l)});
    }
  }
  // The order and sizes of the blocks come from model.layout(); only headings and names are added
  // here. A role that the switch does not know throws, so a new block cannot appear in a table
  // unnamed.
  return Named(model.layout(), [&](BlockRole role) -> ParameterBlock {
    switch (role) {
      case BlockRole::Index:
        return Coefficients("Latent Regression Equation", model.x);
      case BlockRole::Thresholds:
        return {"Intercept Terms in Random Thresholds", intercepts};
      case BlockRole::ThresholdSpread:
        return {"Standard Deviations of Random Thresholds", deviations};
      case BlockRole::ThresholdIndex:
        return Coefficients("Variables in Random Thresholds", model.threshold_variables, "D");
      case BlockRole::CoefficientSpread:
        return Coefficients("Standard Deviations of Random Regression Parameters", model.x, "S");
      case BlockRole::Variance:
        return Coefficients("Heteroscedasticity in Latent Regression Equation",
                            model.variance_variables, "C");
      case BlockRole::Heterogeneity:
        return {"Latent Heterogeneity in Variance of Epsilon", {{"Tau(v)", "B_TAU"}}};
      case BlockRole::MeanShift:
        return {"DELTA matrix in mean of beta(i)", means};
      default:
        throw std::logic_error("A block of random thresholds without a name");
    }
  });
}

void PrintIndirectEffectsTable(Output& out, std::string_view title, const SeriesList& variables,
                               VectorView factors, VectorView coefficients) {
  constexpr size_t kInTable = 6;
  // A table holds at most six variables, so seven give a second table with one column, under the
  // same title. An empty list prints nothing, not even the title.
  for (size_t first = 0; first < variables.size(); first += kInTable) {
    const size_t end = std::min(first + kInTable, variables.size());
    std::string heading = "Outcome  ";
    for (size_t k = first; k < end; ++k) heading += format::Text("(A8,'   ')", variables[k].name());
    out.WriteOutputLine(title);
    out.WriteOutputLine(heading);
    for (size_t j = 0; j < factors.size(); ++j) {
      std::string line = format::Text("('Y = ',I2.2)", j);
      for (size_t k = first; k < end; ++k) {
        // An effect is the average derivative of the outcome's probability times the variable's
        // coefficient: a factor of -0.2 and a coefficient of 0.5 print as -0.1.
        line += "   " + format::FormatToFit(factors[j] * coefficients[k], 8, 6);
      }
      out.WriteOutputLine(line);
    }
  }
}

void ReportEffects(Engine& engine, const RandomThresholdsModel& model,
                   const RandomThresholdsLikelihood::Averages& averages, VectorView b) {
  const ParameterLayout layout = model.layout();
  // One row for each regressor and one column for each mean variable, the same arrangement in
  // which NamedLayout names these parameters.
  const Matrix mean_slopes(model.x.size(), model.mean_variables.size(),
                           ToVector(layout.range(BlockRole::MeanShift).of(b)));
  // The mean of the random coefficients at the sample means of the variables that shift them: a
  // coefficient of 0.5 with a slope of 0.2 on a variable of mean 3 becomes 1.1.
  const Vector at_means =
      layout.range(BlockRole::Index).of(b) + mean_slopes * UnweightedMeans(model.mean_variables);
  ReportSimulatedOrderedEffects(engine, model.x, model.link, at_means, averages.probability,
                                averages.index);
  // Without variables in the means, thresholds or variance there are no indirect effects, and even
  // the heading is left out.
  if (model.mean_variables.empty() && model.threshold_variables.empty() &&
      model.variance_variables.empty()) {
    return;
  }
  Output& out = engine.out();
  out.WriteOutputLine("Indirect Partial Effects for Ordered Choice Model");
  // A mean variable acts on the index through the coefficients, so its slope is the sum over the
  // regressors of their means times their entries in its column of mean_slopes.
  PrintIndirectEffectsTable(out, "Variables in means of random parameters", model.mean_variables,
                            averages.index, TransposeTimes(mean_slopes, UnweightedMeans(model.x)));
  PrintIndirectEffectsTable(out, "Variables in thresholds", model.threshold_variables,
                            averages.thresholds, layout.range(BlockRole::ThresholdIndex).of(b));
  PrintIndirectEffectsTable(out, "Variables in disturbance variance", model.variance_variables,
                            averages.scale, layout.range(BlockRole::Variance).of(b));
}

// The variables in the means of the random parameters: ;RPM=list, or else the second list of
// heterogeneity, ;Hf2=list.
const TermList& MeanVariables(const ModelOptions& options) {
  // The result is a reference into `options`, which therefore has to outlive its use.
  const TermList& listed = options.mixture->random_parameter_list;
  return listed.empty() ? options.heterogeneity.means : listed;
}

// What the model predicts averages over the draws of the first individual.
FittedModel StoredModel(const ModelOptions& options, const RandomThresholdsModel& model,
                        const RandomThresholdsLikelihood& likelihood) {
  const VariableOptions& variables = options.variables;
  // The lists have to be built as EstimateRandomThresholdsModel builds its series, with ;Rh2 after
  // ;Rhs and no constant among the threshold and mean variables. RandomThresholdsPredictions
  // rebuilds the model from them, and the parameters are matched by position only.
  return {.record = {.kind = PredictionKind::RandomThresholdsOrdered,
                     .index = Joined(variables.rhs, variables.rh2),
                     .second_index = ThresholdVariables(options),
                     .third_index = WithoutConstant(MeanVariables(options)),
                     .first_variance = options.heterogeneity.variance,
                     .outcome = variables.lhs.front(),
                     .highest_outcome = model.outcome.count - 1,
                     .draws = likelihood.FirstGroupDraws(),
                     .random_thresholds =
                         StoredRandomThresholds{.link = static_cast<size_t>(model.link),
                                                .common_effect = model.common_effect,
                                                .random_coefficients = model.random_coefficients,
                                                .random_variance = model.random_variance}}};
}

// The probabilities of the outcomes at the values of the record's inputs, x, r, m and z, at the
// points of its indexes: x, r, x again for the random coefficients, z and the products of x and m.
OutcomeProbabilitiesAt ProbabilitiesAt(const FittedModel& fitted) {
  const ModelRecord& record = fitted.record;
  const size_t x = record.index.size();
  const size_t r = record.second_index.size();
  const size_t m = record.third_index.size();
  const bool repeated = record.random_thresholds->random_coefficients;
  // The record is captured by reference, so the returned function must not outlive `fitted`. The
  // sizes are copied.
  return [&fitted, x, r, m, repeated](VectorView inputs) -> std::optional<Vector> {
    // With 3 regressors, 2 threshold variables, 1 mean variable and 2 variance variables there are
    // 8 inputs. The point takes the first 5, the 3 regressors again if the coefficients are
    // random, the 2 values from position 6 on, and 3 products: 13 values in all.
    Vector point = ToVector(inputs.first(x + r));
    if (repeated) point = Concatenate(point, inputs.first(x));
    point = Concatenate(point, inputs.subspan(x + r + m));
    point = Concatenate(point, MeanShiftTerms(inputs.first(x), inputs.subspan(x + r, m)));
    Vector p;
    // Each output is the probability of one outcome, so their order is the order of the outcomes
    // that the listing expects.
    for (const PredictedOutput& output : fitted.predictions.outputs) {
      p.push_back(output.function.AtPoint(fitted.parameters, point));
    }
    return p;
  };
}

// ;List, ;Keep=, ;Res= and ;Prob=, and ;Crosstab, from the probabilities of the fitted model.
void ReportPredictions(Engine& engine, const ModelOptions& options, const EstimationSample& sample,
                       const FittedModel& fitted) {
  const ModelRecord& record = fitted.record;
  // The stored model may have no predictions or be of another kind, and the code below
  // dereferences random_thresholds.
  if (fitted.predictions.empty() || !record.random_thresholds) return;
  const OutcomeProbabilitiesAt probabilities = ProbabilitiesAt(fitted);
  ListOrderedOutcomes(engine, options, record.outcome, record.inputs(), probabilities);
  ReportOrderedCrossTables(engine, options, sample,
                           static_cast<LinkCdf>(record.random_thresholds->link),
                           record.highest_outcome + 1, record.inputs(), probabilities);
}

}  // namespace

Predictions RandomThresholdsPredictions(const ModelRecord& record, const SeriesList& inputs) {
  const std::optional<StoredRandomThresholds>& stored = record.random_thresholds;
  // The record is checked before its numbers are used: there must be at least two outcomes, and
  // the link has to be within the enumeration before it is cast. A record that fails gives empty
  // predictions, not an error.
  if (record.kind != PredictionKind::RandomThresholdsOrdered || !stored ||
      record.highest_outcome == 0 || stored->link > static_cast<size_t>(LinkCdf::Arctangent)) {
    return {};
  }
  RecordSeries series = SplitInputs(record, inputs);
  RandomThresholdsModel model{.link = static_cast<LinkCdf>(stored->link),
                              .outcome = {.count = record.highest_outcome + 1},
                              .x = std::move(series.index),
                              .threshold_variables = std::move(series.second_index),
                              .variance_variables = std::move(series.first_variance),
                              .mean_variables = std::move(series.third_index),
                              .random_coefficients = stored->random_coefficients,
                              .random_variance = stored->random_variance,
                              .common_effect = stored->common_effect};
  // The draws must have one column for each random element of the rebuilt model, or they could not
  // be matched to its deviations.
  if (record.draws.rows() == 0 || record.draws.columns() != model.random_elements()) return {};
  // Both numbers are read before the model is moved into the probabilities below.
  const size_t count = model.outcome.count;
  const size_t parameters = model.layout().size();
  const auto probabilities =
      std::make_shared<RandomThresholdsProbabilities>(std::move(model), record.draws);
  // A last consistency check: the indexes must use exactly as many parameters as the layout has,
  // since the estimates are assigned to them by position.
  if (ParameterCount(probabilities->indexes()) != parameters) return {};
  return OutcomeProbabilities(probabilities, count);
}

void EstimateRandomThresholdsModel(Engine& engine, const ModelOptions& options) {
  const VariableOptions& variables = options.variables;
  const OrderedLink& link = OrderedLinkOf(options);
  // Strata are refused unless panel periods are given too, and more than two dependent variables
  // are not accepted.
  if (variables.lhs.size() > 2 || (options.panel.stratum && !options.panel.periods.given())) {
    FailNotAvailable(engine, ";RTM with shares or strata");
  }
  // The coefficients of ;Rh2 follow those of ;Rhs, and are never random.
  OrderedForm plain = OrderedForm::StepOf(options);
  // The pooled form has to name the same regressors, in the same order, as the joined sample.x
  // below, because its coefficients become the starting values of the index.
  plain.index = Joined(variables.rhs, variables.rh2);
  // The random thresholds model has a single set of thresholds, so the pooled fit must not
  // estimate one for each stratum.
  plain.stratum.reset();
  EstimationSample sample = GatherSample(engine, options);
  // Has to precede the pooled fit, which then sees ;Rhs and ;Rh2 as one list of regressors.
  sample.x = Joined(sample.x, sample.z);
  const PooledOrdered pooled = FitPooledOrdered(engine, options, plain, sample);

  const RandomThresholdsModel model{
      .link = link.cdf,
      .outcome = pooled.data.outcome,
      .x = sample.x,
      .threshold_variables = GatherSeries(engine, sample, ThresholdVariables(options)),
      .variance_variables = GatherSeries(engine, sample, options.heterogeneity.variance),
      .mean_variables = GatherSeries(engine, sample, WithoutConstant(MeanVariables(options))),
      .random_coefficients = options.heterogeneity.random_parameters,
      .random_variance = options.choice->latent_variance,
      .common_effect = options.panel.random_effects};
  const ParameterLayout layout = NamedLayout(model);
  CheckModelSize(engine, layout.size());
  const FitRequest request = FitRequest::From(options);
  RestrictedStart start =
      ParseParameterRestrictions(engine, request.start, StartValues(engine, pooled.model, layout));
  const ParameterRange spreads = layout.range(BlockRole::CoefficientSpread);
  // With 4 variables in ;Rhs and 2 in ;Rh2, the last two of the six spreads are fixed at 0. This
  // replaces the small positive start that StartValues gave them. If the coefficients are not
  // random the loop does not run.
  for (size_t j = spreads.first + variables.rhs.size(); j < spreads.end(); ++j) start.Fix(j, 0);
  const RandomThresholdsLikelihood likelihood = Simulated(engine, options, sample, model);
  const Fit drawn = FitByMaximumLikelihood(engine, request, sample, likelihood, start);

  // The fit as found is kept beside the reported one. The simulated likelihood belongs to a
  // particular set of draws, and only the original signs give its value at the maximum.
  Fit fit = drawn;
  for (const size_t j : StandardDeviations(layout)) {
    // The sign of a deviation that multiplies symmetric draws carries no meaning, so a negative
    // estimate is reflected: -0.3 becomes 0.3. The derivative of -1 also turns the signs of its
    // covariances with the other parameters.
    if (fit.estimates[j] < 0) fit = Reparameterized(fit, j, -fit.estimates[j], -1);
  }
  ModelSummary summary{.title = "Random Thresholds Ordered Choice Model", .notes = {link.Note()}};
  if (model.common_effect) summary.notes.push_back("Common Random Effects form for MU(j)");
  AddRobustNote(summary.notes, fit);
  ModelReport report = LikelihoodReport(engine, options, sample, fit, summary);
  report.short_name = "OrdRndMu";
  report.table.layout = layout;
  report.third_matrix = {"BETARTOP", Matrix::Column(fit.estimates)};
  report.fitted = StoredModel(options, model, likelihood);
  ReportAndStore(engine, options, report);
  // Simulated effects are shown without standard errors, and so are not combined over imputations.
  if (options.output.partial_effects && !engine.run().IsReplicatePass()) {
    // Uses the estimates before the change of signs, so that the averages are taken over the same
    // simulated values as the likelihood.
    ReportEffects(engine, model, likelihood.AveragesAt(drawn.estimates), drawn.estimates);
  }
  // The model is looked up after ReportAndStore has run, and the listing is left out if none is
  // found.
  if (const FittedModel* fitted = FindFittedModel(engine))
    ReportPredictions(engine, options, sample, *fitted);
}

}  // namespace rorode
