// What a model command asks for, as the option parser hands it to the estimator.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/estimation_settings.h"
#include "common/options/general_options.h"
#include "common/options/indirect.h"
#include "common/verbs.h"

namespace rorode {

// The options of one family of estimators, each in its header under common/options.
struct ChoiceOptions;
struct CountOptions;
struct DescriptiveOptions;
struct DiscreteChoiceOptions;
struct FrontierOptions;
struct ImputationOptions;
struct LimitedOptions;
struct MixtureOptions;
struct PartialsOptions;
struct PlotOptions;
struct RegressionOptions;
struct SmoothingOptions;
struct SurvivalOptions;
struct SystemOptions;
struct UserModelOptions;

// Made afresh for each model command. An estimator that fits another model on the way may copy it
// and change the copy.
struct ModelOptions {
  ModelOptions();
  ModelOptions(const ModelOptions&);
  ModelOptions& operator=(const ModelOptions&);
  ~ModelOptions();

  // The value of the last specification that begins with `key`.
  [[nodiscard]] OptionText Find(std::string_view key) const;

  ModelCode verb{};                         // the command as it was given
  ModelCode code{};                         // the estimator that serves it
  std::vector<std::string> specifications;  // in the order given, without the separators

  ModelType model;
  EstimationSettings settings;
  VariableOptions variables;
  WeightOptions weights;
  PanelOptions panel;
  CovarianceOptions covariance;
  MethodOptions method;
  ParameterOptions parameters;
  OutputOptions output;
  PredictionOptions predictions;
  LimitOptions limits;
  HeterogeneityOptions heterogeneity;
  SelectionOptions selection;
  SimulationOptions simulation;

  // Receives each observation's log-likelihood: LOGL_OBS, where the model has one and there is
  // room.
  std::optional<VariableId> log_likelihood_variable;

  Indirect<RegressionOptions> regression;
  Indirect<SystemOptions> system;
  Indirect<SmoothingOptions> smoothing;
  Indirect<ChoiceOptions> choice;
  Indirect<CountOptions> count;
  Indirect<LimitedOptions> limited;
  Indirect<FrontierOptions> frontier;
  Indirect<SurvivalOptions> survival;
  Indirect<MixtureOptions> mixture;
  Indirect<DiscreteChoiceOptions> discrete_choice;
  Indirect<UserModelOptions> user_model;
  Indirect<PartialsOptions> partials;
  Indirect<DescriptiveOptions> descriptive;
  Indirect<PlotOptions> plot;
  Indirect<ImputationOptions> imputation;
};

// What follows the first "=", ":" or "(" of a specification; the "(" is part of the value.
[[nodiscard]] std::string_view SpecificationValue(std::string_view specification);

}  // namespace rorode
