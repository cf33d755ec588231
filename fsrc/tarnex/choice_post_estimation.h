// The steps after the fit of a choice model that use the fitted model on the data again: the shares
// under scenarios (;Simulation, ;Scenario), the listing of the fitted probabilities (;List) and the
// effects of attributes on the probabilities (;Effects).
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "estimation/fitted_model.h"
#include "likelihoods/situations/situation_model.h"
#include "numerics/matrix.h"
#include "tarnex/choice_model.h"
#include "tarnex/choice_sample.h"

namespace rorode {

class Engine;
struct ModelOptions;

// What the steps ask of a fitted model: the probability of each row of the situations of `data`,
// at the parameters `b`. `data` has the layout of the sample, or that layout with some rows left
// out and perhaps a situation with none, which has no probabilities; its attributes and Box-Cox
// values may differ from the sample's. A model that mixes (random parameters, latent classes)
// gives the mean over its draws or classes.
class ChoicePredictor {
 public:
  virtual ~ChoicePredictor() = default;
  virtual Vector RowProbabilities(const ChoiceData& data, VectorView b) const = 0;
  // The probabilities under a scenario, which changes the attributes of `data`, among the
  // alternatives that `listed` marks: what the model conditions on the observed choices is taken
  // at the changed attributes too. Of most models RowProbabilities, among all alternatives.
  virtual Vector ScenarioProbabilities(const ChoiceData& data, VectorView b,
                                       const std::vector<bool>& /*listed*/) const {
    return RowProbabilities(data, b);
  }
  // Whether ScenarioProbabilities takes fewer alternatives than all.
  virtual bool TakesListedAlternatives() const { return false; }
  // The predictor of the same model and estimates at other values that it reads once of each
  // situation; none of a model that does not take others.
  virtual std::shared_ptr<const ChoicePredictor> WithSituationValues(
      const SituationValues& /*values*/) const {
    return nullptr;
  }
  // The model of one situation whose probabilities RowProbabilities gives, at the parameters that
  // follow the coefficients of the attributes; none of a model that mixes.
  virtual const SituationModel* situation_model() const { return nullptr; }
  // What ;Prob=, ;Utility= and the others keep of each row of `data`, whose data rows are `rows`;
  // nothing for a model that keeps only its probabilities.
  virtual std::optional<SituationPredictions> PredictionsAt(
      std::shared_ptr<const ChoiceData> /*data*/, const std::vector<size_t>& /*rows*/) const {
    return std::nullopt;
  }
};

// The predictor of a model whose likelihood sums a model of one situation.
class SituationPredictor : public ChoicePredictor {
 public:
  // `nest_columns` are the columns of SituationValues::nests that a tree's attributes of nests
  // read, in its order.
  explicit SituationPredictor(const SituationLikelihood& likelihood,
                              std::vector<size_t> nest_columns = {})
      : likelihood_(likelihood), nest_columns_(std::move(nest_columns)) {}
  Vector RowProbabilities(const ChoiceData& data, VectorView b) const override;
  // Of a tree, the heteroscedastic model and the generalised nested logit.
  std::shared_ptr<const ChoicePredictor> WithSituationValues(
      const SituationValues& values) const override;
  // Those of another model of the same situations (one whose values of the situations differ).
  Vector RowProbabilitiesOf(const SituationModel& model, const ChoiceData& data,
                            VectorView b) const;
  std::optional<SituationPredictions> PredictionsAt(std::shared_ptr<const ChoiceData> data,
                                                    const std::vector<size_t>& rows) const override;
  const SituationModel* situation_model() const override { return &likelihood_.model(); }

 private:
  // A model of the same situations that the predictor keeps.
  struct Owned {
    std::unique_ptr<SituationModel> model;
    std::unique_ptr<SituationLikelihood> likelihood;
  };
  SituationPredictor(std::shared_ptr<const Owned> owned, std::vector<size_t> nest_columns)
      : owned_(std::move(owned)),
        likelihood_(*owned_->likelihood),
        nest_columns_(std::move(nest_columns)) {}

  std::shared_ptr<const Owned> owned_;
  const SituationLikelihood& likelihood_;
  std::vector<size_t> nest_columns_;
};

// The kinds of model that the banner of the simulation names.
enum class PredictedModelKind {
  OneLevel,
  Nested,
  ExtremeValue,
  RandomParameters,
  ScaleCovariates,
  Probit,
  LatentClass,
  GeneralizedNested,
  LatentClassRandomParameters,
  NonlinearUtilities,
};

// A fitted choice model as the steps see it.
struct PredictedChoiceModel {
  const ChoiceModel& model;
  const ChoiceSample& sample;
  const ChoicePredictor& predictor;
  PredictedModelKind kind = PredictedModelKind::OneLevel;
  Vector estimates;            // as the predictor takes them
  SymmetricMatrix covariance;  // of the estimates; empty when there is none (;Use)
  // The number of draws of a simulated model, which the tables of effects show beside their
  // standard errors; 0 for a closed form.
  size_t draws = 0;
  // A model fitted after the multinomial logit, whose ;Cprob keeps P(j) where a model of one
  // branch keeps the predicted alternative.
  bool full = false;
};

// The kind of a model of the family that is fitted today.
PredictedModelKind KindOfModel(const ChoiceModel& model);

// Runs the steps that the command asks for, in their order: the scenarios, the listing and the
// effects with their export. A fault in a specification ends the command with its numbered
// message; what was shown before stays.
void RunChoiceModelPostEstimation(Engine& engine, const ModelOptions& options,
                                  const PredictedChoiceModel& fitted);

}  // namespace rorode
