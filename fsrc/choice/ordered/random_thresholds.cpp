// ORDERED;RTM: thresholds, and perhaps coefficients and the variance, that differ among
// individuals.

#include <algorithm>
#include <cmath>

#include "choice/ordered/marginal_effects.h"
#include "choice/ordered/ordered_forms.h"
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
#include "estimation/results/table_numbers.h"
#include "likelihoods/ordered/random_thresholds_likelihood.h"
#include "numerics/linear_algebra.h"

namespace rorode {
namespace {

constexpr double kMostDrawnValues = 2.5e8;
// At zero the likelihood is flat in a standard deviation, and the search would barely move.
constexpr double kStartDeviation = 0.1;

using Layout = RandomThresholdsModel::Layout;

TermList ThresholdVariables(const ModelOptions& options) {
  TermList variables = ThresholdCovariates(options);
  for (const Limit& limit : options.limits.values) {
    if (limit.variable) variables.emplace_back(*limit.variable);
  }
  return WithoutConstant(variables);
}

std::vector<size_t> StandardDeviations(const Layout& at) {
  std::vector<size_t> positions;
  for (const Block part : {Block{at.sigma_mu, at.delta}, Block{at.sigma_beta, at.gamma},
                           Block{at.tau, at.mean_slopes}}) {
    for (size_t j = part.begin; j < part.end; ++j) positions.push_back(j);
  }
  return positions;
}

Vector StartValues(Engine& engine, const OrderedModel& pooled, const Layout& at) {
  Vector start = pooled.index.coefficients;
  start.resize(at.end);
  for (size_t j = 0; j < pooled.thresholds().size(); ++j) {
    const Interval cell = OutcomeLimits(pooled.thresholds(), j + 1);
    if (!(cell.upper > cell.lower)) {
      ReportWarning(engine, Message::ThresholdsNotOrdered);
      Fail(engine, Message::RandomThresholdsBadStart, "Unusable starting values. Cannot continue");
    }
    start[at.alpha + j] = std::log(cell.upper - cell.lower);
  }
  std::ranges::copy(pooled.variance.coefficients, start.data() + at.gamma);
  for (const size_t j : StandardDeviations(at)) start[j] = kStartDeviation;
  return start;
}

RandomThresholdsLikelihood Simulated(Engine& engine, const ModelOptions& options,
                                     const EstimationSample& sample,
                                     const RandomThresholdsModel& model) {
  const size_t draws = options.settings.draws;
  const auto groups = static_cast<double>(Units::Groups(sample).size());
  const auto widest = static_cast<double>(std::max<size_t>(model.random_elements(), 1));
  if (draws == 0 ||
      static_cast<double>(draws) * std::max(groups * widest, 1e4) > kMostDrawnValues) {
    Fail(engine, Message::RandomThresholdsBadDrawCount,
         "The number of draws is too large for this model, or is zero.");
  }
  return {sample, model, DrawPlanInForce(engine, options)};
}

std::vector<ParameterBlock> Blocks(const RandomThresholdsModel& model) {
  ParameterBlock intercepts{"Intercept Terms in Random Thresholds"};
  ParameterBlock deviations{"Standard Deviations of Random Thresholds"};
  for (size_t j = 1; j <= model.thresholds(); ++j) {
    const std::string name = format::Text("('Alpha-',I2.2)", j);
    intercepts.parameters.push_back({name, format::Text("('B_ALPH',I2.2)", j)});
    deviations.parameters.push_back({name, format::Text("('B_SDMU',I2.2)", j)});
  }
  ParameterBlock tau{"Latent Heterogeneity in Variance of Epsilon"};
  if (model.random_variance) tau.parameters.push_back({"Tau(v)", "B_TAU"});
  ParameterBlock means{"DELTA matrix in mean of beta(i)"};
  for (size_t k = 1; k <= model.x.size(); ++k) {
    for (size_t l = 1; l <= model.mean_variables.size(); ++l) {
      means.parameters.push_back({format::Text("('D[',I2.2,',',I2.2,']')", k, l),
                                  format::Text("('B_D',I2.2,'_',I2.2)", k, l)});
    }
  }
  std::vector<ParameterBlock> blocks{
      Coefficients("Latent Regression Equation", model.x),
      intercepts,
      deviations,
      Coefficients("Variables in Random Thresholds", model.threshold_variables, "D"),
      Coefficients("Standard Deviations of Random Regression Parameters",
                   model.random_coefficients ? model.x : SeriesList(), "S"),
      Coefficients("Heteroscedasticity in Latent Regression Equation", model.variance_variables,
                   "C"),
      tau,
      means};
  std::erase_if(blocks, [](const ParameterBlock& block) { return block.parameters.empty(); });
  return blocks;
}

void PrintIndirectEffectsTable(Output& out, std::string_view title, const SeriesList& variables,
                               VectorView factors, VectorView coefficients) {
  constexpr size_t kInTable = 6;
  for (size_t first = 0; first < variables.size(); first += kInTable) {
    const size_t end = std::min(first + kInTable, variables.size());
    std::string heading = "Outcome  ";
    for (size_t k = first; k < end; ++k) heading += format::Text("(A8,'   ')", variables[k].name());
    out.WriteOutputLine(title);
    out.WriteOutputLine(heading);
    for (size_t j = 0; j < factors.size(); ++j) {
      std::string line = format::Text("('Y = ',I2.2)", j);
      for (size_t k = first; k < end; ++k) {
        line += "   " + FormatToFit(factors[j] * coefficients[k], 8, 6);
      }
      out.WriteOutputLine(line);
    }
  }
}

void ReportEffects(Engine& engine, const RandomThresholdsModel& model,
                   const RandomThresholdsLikelihood::Averages& averages, VectorView b) {
  const Layout at = model.layout();
  const Matrix mean_slopes(model.x.size(), model.mean_variables.size(),
                           ToVector(b.subspan(at.mean_slopes)));
  const Vector at_means =
      b.first(model.x.size()) + mean_slopes * UnweightedMeans(model.mean_variables);
  ReportSimulatedOrderedEffects(engine, model.x, model.link, at_means, averages.probability,
                                averages.index);
  if (model.mean_variables.empty() && model.threshold_variables.empty() &&
      model.variance_variables.empty()) {
    return;
  }
  Output& out = engine.out();
  out.WriteOutputLine("Indirect Partial Effects for Ordered Choice Model");
  PrintIndirectEffectsTable(out, "Variables in means of random parameters", model.mean_variables,
                            averages.index, TransposeTimes(mean_slopes, UnweightedMeans(model.x)));
  PrintIndirectEffectsTable(out, "Variables in thresholds", model.threshold_variables,
                            averages.thresholds, b.subspan(at.delta));
  PrintIndirectEffectsTable(out, "Variables in disturbance variance", model.variance_variables,
                            averages.scale, b.subspan(at.gamma));
}

// The variables in the means of the random parameters: ;RPM=list, or else the second list of
// heterogeneity, ;Hf2=list.
const TermList& MeanVariables(const ModelOptions& options) {
  const TermList& listed = options.mixture->random_parameter_list;
  return listed.empty() ? options.heterogeneity.means : listed;
}

}  // namespace

void EstimateRandomThresholdsModel(Engine& engine, const ModelOptions& options) {
  const VariableOptions& variables = options.variables;
  const OrderedLink& link = OrderedLinkOf(options);
  if (variables.lhs.size() > 2 || (options.panel.stratum && !options.panel.periods.given())) {
    FailNotAvailable(engine, ";RTM with shares or strata");
  }
  // The coefficients of ;Rh2 follow those of ;Rhs, and are never random.
  OrderedForm plain = OrderedForm::StepOf(options);
  plain.index = Joined(variables.rhs, variables.rh2);
  plain.stratum.reset();
  EstimationSample sample = GatherSample(engine, options);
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
  const Layout at = model.layout();
  CheckModelSize(engine, at.end);
  RestrictedStart start =
      ParseParameterRestrictions(engine, options, StartValues(engine, pooled.model, at));
  for (size_t j = at.sigma_beta + variables.rhs.size(); j < at.gamma; ++j) start.Fix(j, 0);
  const RandomThresholdsLikelihood likelihood = Simulated(engine, options, sample, model);
  const Fit drawn =
      FitByMaximumLikelihood(engine, FitRequest::From(options), sample, likelihood, start);

  Fit fit = drawn;
  for (const size_t j : StandardDeviations(at)) {
    if (fit.estimates[j] < 0) fit = Reparameterized(fit, j, -fit.estimates[j], -1);
  }
  ModelSummary summary{.title = "Random Thresholds Ordered Choice Model", .notes = {link.Note()}};
  if (model.common_effect) summary.notes.push_back("Common Random Effects form for MU(j)");
  AddRobustNote(summary.notes, fit);
  ModelReport report = LikelihoodReport(engine, options, sample, fit, summary);
  report.short_name = "OrdRndMu";
  report.table.layout.blocks = Blocks(model);
  report.scalars.kreg = sample.x.size();
  report.third_matrix = {"BETARTOP", Matrix::Column(fit.estimates)};
  ReportAndStore(engine, options, report);
  // Simulated effects are shown without standard errors, and so are not combined over imputations.
  if (options.output.partial_effects && !engine.run().IsReplicatePass()) {
    ReportEffects(engine, model, likelihood.AveragesAt(drawn.estimates), drawn.estimates);
  }
}

}  // namespace rorode
