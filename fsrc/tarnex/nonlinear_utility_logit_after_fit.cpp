#include "tarnex/nonlinear_utility_logit_after_fit.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/discrete_choice_options.h"
#include "common/options/general_options.h"
#include "common/options/mixture_options.h"
#include "common/options/user_model_options.h"
#include "common/output.h"
#include "estimation/gather_sample.h"
#include "estimation/results/model_report.h"
#include "tarnex/choice_sample.h"
#include "tarnex/choice_set.h"
#include "tarnex/random_parameters.h"
#include "tarnex/simulation_only.h"

namespace rorode {

// ;Par: the posterior means and deviations of the random parameters (those marked label(.type), or
// all) of each individual in BETA_I and SDBETA_I; ;Par=namelist also writes the means into the
// variables in turn, on every row of the individual's situations.
void KeepIndividualEstimates(Engine& engine, const ModelOptions& options,
                             const ChoiceSample& sample, const EstimationSample& individuals,
                             const NonlinearUtilityLogit& likelihood,
                             const RandomParameters& random, VectorView estimates,
                             ModelReport& report) {
  if (!options.parameters.keep_all || random.count() == 0) return;
  std::vector<size_t> kept;
  for (size_t k = 0; k < random.count(); ++k) {
    if (random.random[k].keep_individual) kept.push_back(k);
  }
  if (kept.empty()) {
    for (size_t k = 0; k < random.count(); ++k) kept.push_back(k);
  }
  const size_t count = individuals.groups.size();
  Matrix means(count, kept.size());
  Matrix deviations(count, kept.size());
  for (size_t i = 0; i < count; ++i) {
    const Vector posterior = likelihood.Posterior(estimates, i);
    const Matrix values = likelihood.RandomAtPoints(estimates, i);
    for (size_t c = 0; c < kept.size(); ++c) {
      double first = 0;
      double second = 0;
      for (size_t p = 0; p < posterior.size(); ++p) {
        const double x = values(kept[c], p);
        first += posterior[p] * x;
        second += posterior[p] * x * x;
      }
      means(i, c) = first;
      deviations(i, c) = std::sqrt(std::max(0.0, second - first * first));
    }
  }
  const TermList& variables = options.mixture->parameter_variables;
  EstimationSample rows;
  rows.rows.assign(sample.rows.begin(), sample.rows.end());
  for (size_t m = 0; m < std::min(variables.size(), kept.size()); ++m) {
    Vector values(rows.size());
    for (size_t i = 0; i < count; ++i) {
      const Block of = individuals.groups[i];
      for (size_t row = of.begin; row < of.end; ++row) values[row] = means(i, m);
    }
    StoreSeries(engine, rows, variables[m].variable, values);
  }
  report.matrices.push_back({"BETA_I", std::move(means)});
  report.matrices.push_back({"SDBETA_I", std::move(deviations)});
}

// ;WTP=: the ratios of each individual in WTP_I (their absolute values) and SDWTP_I;
// ;WTP(namelist)= also writes the means into the variables in turn, on every row of the
// individual's situations.
void KeepWillingnessToPay(Engine& engine, const ModelOptions& options, const ChoiceSample& sample,
                          const ChoiceSet& choices, const EstimationSample& individuals,
                          const NonlinearUtilityLogit& likelihood, const RandomParameters& random,
                          VectorView estimates, ModelReport& report) {
  if (random.ratios.empty()) return;
  std::vector<std::optional<size_t>> alternatives;
  for (const WtpRatio& ratio : random.ratios) {
    alternatives.push_back(ratio.alternative == "Chosen" ? std::nullopt
                                                         : choices.Find(ratio.alternative));
  }
  const size_t count = individuals.groups.size();
  Matrix means(count, random.ratios.size());
  Matrix deviations(count, random.ratios.size());
  for (size_t i = 0; i < count; ++i) {
    const NonlinearUtilityLogit::RatioMoments moments =
        likelihood.WillingnessToPay(estimates, i, random.ratios, alternatives);
    for (size_t j = 0; j < random.ratios.size(); ++j) {
      means(i, j) = moments.means[j];
      deviations(i, j) = moments.deviations[j];
    }
  }
  const TermList& variables = options.discrete_choice->willingness_variables;
  EstimationSample rows;
  rows.rows.assign(sample.rows.begin(), sample.rows.end());
  for (size_t m = 0; m < std::min(variables.size(), random.ratios.size()); ++m) {
    Vector values(rows.size());
    for (size_t i = 0; i < count; ++i) {
      const Block of = individuals.groups[i];
      for (size_t row = of.begin; row < of.end; ++row) values[row] = means(i, m);
    }
    StoreSeries(engine, rows, variables[m].variable, values);
  }
  for (size_t i = 0; i < count; ++i) {
    for (size_t j = 0; j < random.ratios.size(); ++j) means(i, j) = std::abs(means(i, j));
  }
  report.matrices.push_back({"WTP_I", std::move(means)});
  report.matrices.push_back({"SDWTP_I", std::move(deviations)});
}

// What the model does not take after its fit yet: a simulation of scenarios, which would stand in
// for the fit,
// ends the command; the other steps are set aside, with a warning.
void RefuseStepsAfterTheFit(Engine& engine, const ModelOptions& options) {
  const DiscreteChoiceOptions& choice = *options.discrete_choice;
  if (choice.simulation) FailNotAvailable(engine, "Simulation of NLRPLOGIT, ;Simulation");
  const PredictionOptions& asked = options.predictions;
  const std::pair<bool, std::string_view> steps[] = {
      {choice.scenario.has_value(), ";Scenario"},
      {choice.effects.has_value(), ";Effects"},
      {choice.krinsky_robb.has_value(), ";K&R"},
      {choice.arc_elasticities, ";Arc"},
      {choice.describe, ";Describe"},
      {choice.cross_tabulation, ";Crosstab"},
      {choice.export_kind != ExportKind::None, ";Export"},
      {asked.list, ";List"},
      {asked.probabilities.has_value(), ";Prob"},
      {asked.utility.has_value(), ";Utility"},
      {asked.conditional_probabilities.has_value(), ";Cprob"},
      {asked.residuals.has_value(), ";IVB"},
      {choice.limb_values.has_value(), ";IVL"},
      {choice.trunk_values.has_value(), ";IVT"},
  };
  for (const auto& [given, option] : steps) {
    if (given) WarnNotAvailable(engine, option);
  }
}

}  // namespace rorode
