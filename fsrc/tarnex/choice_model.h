// A choice command as a model: what it asks for, read once.
#pragma once

#include <optional>
#include <vector>

#include "common/variable_list.h"
#include "tarnex/choice_set.h"
#include "tarnex/choice_tree.h"
#include "tarnex/error_structure.h"
#include "tarnex/random_parameters.h"
#include "tarnex/utility_specification.h"

namespace rorode {

class Engine;
struct ModelOptions;

// What the command asks for, read once: the choice set, the tree and the stage of a two-step fit,
// the form of the random terms, and the utilities with the parameters that follow them.
struct ChoiceModel {
  ChoiceSet choices;
  ChoiceTree tree;
  bool generalized = false;
  // The two-step nested logit: the choice within the chosen branch, then among the nests.
  bool first_step = false;
  bool second_step = false;
  bool nested = false;
  ErrorForm form = ErrorForm::Logit;
  UtilitySpecification utilities;
  TermList scale_covariates;
  std::vector<ChoiceCoefficient> error_parameters;
  // The mixed logit: its random parameters, whose own parameters are the error parameters.
  std::optional<RandomParameters> random;

  bool box_cox_logit() const { return !utilities.box_cox_lambdas.empty(); }
  bool choice_based() const { return !choices.population_shares.empty(); }
};

// The choice set, the tree and the model, and what of them cannot be fitted together.
ChoiceModel ReadChoiceModel(Engine& engine, const ModelOptions& options);

}  // namespace rorode
