#include "tarnex/nonlinear_utility_logit_after_fit.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/discrete_choice_options.h"
#include "common/options/general_options.h"
#include "common/options/mixture_options.h"
#include "estimation/gather_sample.h"
#include "estimation/results/model_report.h"
#include "tarnex/alternative_statistics.h"
#include "tarnex/choice_model.h"
#include "tarnex/choice_post_estimation.h"
#include "tarnex/choice_results.h"
#include "tarnex/choice_sample.h"
#include "tarnex/choice_set.h"
#include "tarnex/choice_tree.h"
#include "tarnex/mixed_logit_after_fit.h"
#include "tarnex/random_parameters.h"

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

namespace {

// What the steps after the fit take of the model: the probability of each row, the mean of the
// logit's over the draws of its individual, each situation on its own, each draw weighted by the
// probability it gives of the situation's choice: of a scenario, at the scenario's data; of the
// effects, at the data as observed, whose choices they were.
class NonlinearUtilityPredictor : public ChoicePredictor {
 public:
  // `mean_shifters` and `scale_shifters` count the ;RPL= and ;Hfr variables, in that order among
  // those that the sample reads of each situation. `owned`, if any, is `likelihood`.
  NonlinearUtilityPredictor(Engine& engine, const NonlinearUtilityLogit& likelihood,
                            const ChoiceData& observed, const Vector& estimates,
                            size_t mean_shifters, size_t scale_shifters,
                            std::shared_ptr<const NonlinearUtilityLogit> owned = nullptr)
      : engine_(engine),
        owned_(std::move(owned)),
        likelihood_(likelihood),
        observed_(observed),
        estimates_(estimates),
        log_weights_(likelihood.LogWeights()),
        mean_shifters_(mean_shifters),
        scale_shifters_(scale_shifters) {}

  // At other values of the ;RPL= and ;Hfr variables, each individual's at its first situation, with
  // the fit's draws.
  std::shared_ptr<const ChoicePredictor> WithSituationValues(
      const SituationValues& values) const override {
    const Matrix& covariates = values.covariates;
    if (covariates.rows() != observed_.layout.situation_count() ||
        covariates.columns() != mean_shifters_ + scale_shifters_) {
      return nullptr;
    }
    const ChoiceLayout& layout = observed_.layout;
    auto changed = std::make_shared<const NonlinearUtilityLogit>(likelihood_.WithShifters(
        ValuesOfIndividuals(layout, covariates, 0, mean_shifters_),
        ValuesOfIndividuals(layout, covariates, mean_shifters_, scale_shifters_)));
    const NonlinearUtilityLogit& of_changed = *changed;
    return std::make_shared<NonlinearUtilityPredictor>(engine_, of_changed, observed_, estimates_,
                                                       mean_shifters_, scale_shifters_,
                                                       std::move(changed));
  }

  Vector RowProbabilities(const ChoiceData& data, VectorView b) const override {
    const ChoiceLayout& layout = data.layout;
    const bool of_the_situations = layout.situation_count() == observed_.layout.situation_count() &&
                                   layout.individuals.size() == observed_.layout.individuals.size();
    return Averages(data, b, false, of_the_situations ? observed_ : data).probabilities;
  }

  Vector ScenarioProbabilities(const ChoiceData& data, VectorView b,
                               const std::vector<bool>& /*listed*/) const override {
    return Averages(data, b, false, data).probabilities;
  }

  std::optional<SituationPredictions> PredictionsAt(
      std::shared_ptr<const ChoiceData> data, const std::vector<size_t>& rows) const override {
    return ValuesAt(*data, rows);
  }

  // The values of the rows of `data`, whose data rows are `rows`, at the estimates.
  SituationPredictions ValuesAt(const ChoiceData& data, const std::vector<size_t>& rows) const {
    return SimulatedRowValues(data.layout, rows, Averages(data, estimates_, true, data),
                              estimates_.size());
  }

  // With `all`, the utilities and the sums of exponentials too, given the choices of `given`. Data
  // at which a utility cannot be computed (a scenario that takes a function outside its domain)
  // end the command.
  DrawAverages Averages(const ChoiceData& data, VectorView b, bool all,
                        const ChoiceData& given) const {
    std::atomic<bool> computed = true;
    const auto points_of = [&](const ChoiceData& of) -> EachPointOf {
      return [&, of = &of](size_t i, const VisitPoint& visit) {
        if (!likelihood_.EachPoint(*of, b, i, visit)) computed = false;
      };
    };
    const EachPointOf given_points = points_of(given);
    const GivenChoices choices{.data = given, .points = given_points};
    DrawAverages averages = MeanOverPoints(data, log_weights_, all, points_of(data), &choices);
    if (!computed) {
      Fail(engine_, Message::ChoiceNotSimulated, "Could not compute probabilities for simulation.");
    }
    return averages;
  }

 private:
  Engine& engine_;
  std::shared_ptr<const NonlinearUtilityLogit> owned_;
  const NonlinearUtilityLogit& likelihood_;
  const ChoiceData& observed_;
  const Vector& estimates_;
  Vector log_weights_;
  size_t mean_shifters_;
  size_t scale_shifters_;
};

}  // namespace

void RunNonlinearStepsAfterTheFit(Engine& engine, const ModelOptions& options,
                                  const ChoiceSet& choices, const UtilitySpecification& reading,
                                  const TermList& scale_shifters, const ChoiceSample& sample,
                                  const NonlinearUtilityLogit& likelihood,
                                  const RandomParameters& random, const Vector& estimates,
                                  const SymmetricMatrix& covariance) {
  const NonlinearUtilityPredictor predictor(engine, likelihood, sample.data, estimates,
                                            random.mean_shifters.size(), scale_shifters.size());
  if (KeepsRowValues(options)) {
    KeepRowResults(engine, options, sample, predictor.ValuesAt(sample.data, sample.rows), estimates,
                   true);
  }
  ChoiceModel model{.choices = choices,
                    .tree = ParseTreeSpecification(engine, std::nullopt, choices),
                    .utilities = reading,
                    .scale_covariates = scale_shifters,
                    .random = random};
  const bool simulated =
      random.count() > 0 || !random.components.empty() || options.discrete_choice->tau.has_value();
  RunChoiceModelPostEstimation(engine, options,
                               {.model = model,
                                .sample = sample,
                                .predictor = predictor,
                                .kind = PredictedModelKind::NonlinearUtilities,
                                .estimates = estimates,
                                .covariance = covariance,
                                .draws = simulated ? likelihood.LogWeights().size() : 0});
  ReportAlternativeStatistics(engine, options, model, sample, predictor, estimates);
}

}  // namespace rorode
