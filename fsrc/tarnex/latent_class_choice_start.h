// The latent class logit's reading of its specification: the classes and their form, and the
// parameters with their labels, start values and restrictions.
#pragma once

#include <string>
#include <vector>

#include "common/term.h"
#include "criteria/fit.h"
#include "criteria/likelihood.h"
#include "estimation/fit_request.h"
#include "estimation/restricted_start.h"
#include "numerics/matrix.h"
#include "tarnex/choice_sample.h"
#include "tarnex/latent_class_choice.h"
#include "tarnex/utility_specification.h"

namespace rorode {

class Engine;
struct ModelOptions;

// The parameters of the model as the fit sees them: labels, start values, what is fixed or tied.
struct ClassParameters {
  std::vector<std::string> labels;
  RestrictedStart start{Vector{}};
};

// The parameters of a tree in each class after the coefficients of the utilities: the
// coefficients of the nests' attributes and the inclusive value parameters, with their labels and
// their starts as its fit sets them, fixed where it fixes them.
struct ClassTree {
  std::vector<std::string> labels;
  RestrictedStart start{Vector{}};  // of the coefficients of the utilities, then the tree's
};

// The classes of the command: how many, which of them minimise regret, scaled or of attendance.
ClassStructure StructureOf(Engine& engine, const ModelOptions& options, size_t betas);

// The labels, start values, fixings and ties of the parameters, from the pooled logit's estimates.
ClassParameters ParametersOf(Engine& engine, const ModelOptions& options,
                             const UtilitySpecification& utilities,
                             const LatentClassChoiceLikelihood& likelihood,
                             const ClassStructure& structure, const TermList& characteristics,
                             VectorView logit, const ClassTree& tree);

// ;Rst over the first `count` parameters, those of the classes' blocks.
void RestrictTheClasses(Engine& engine, const ModelOptions& options, size_t count,
                        RestrictedStart& start);

// ;Start: as many values as there are free parameters, in their order; any other list is left.
void StartAtTheGivenValues(Engine& engine, const ModelOptions& options, RestrictedStart& start);

// The multinomial logit from which the classes start, fitted quietly, with what the specification
// holds.
Fit PooledLogitOfTheClasses(Engine& engine, const UtilitySpecification& utilities,
                            const ChoiceBaseline& baseline, const SituationLikelihood& logit,
                            const FitRequest& request);

// The start of the whole model where the classes, told apart with equal priors (the coefficients
// of the class probabilities at `priors` held at 0), end; unless ;Start gave it.
void StartTheClassesApart(Engine& engine, const Likelihood& likelihood, const FitRequest& request,
                          size_t classes, Block priors, RestrictedStart& start);

// The characteristics of each individual, read on its first situation: ONE, then the first
// `count` of the values read there (by default all).
Matrix CharacteristicsOfIndividuals(const ChoiceSample& sample,
                                    std::optional<size_t> count = std::nullopt);
// Those of the values `covariates` of the situations of `layout`.
Matrix CharacteristicsOfIndividuals(const ChoiceLayout& layout, const Matrix& covariates,
                                    std::optional<size_t> count = std::nullopt);

// The labels of the parameters of each class: the first six characters of `first`, "|" and the
// class's character, made unique within the class.
std::vector<std::string> ClassLabels(Engine& engine, const std::vector<std::string>& first,
                                     size_t classes);

}  // namespace rorode
