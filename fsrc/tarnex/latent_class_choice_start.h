// The latent class logit's reading of its specification: the classes and their form, and the
// parameters with their labels, start values and restrictions.
#pragma once

#include <string>
#include <vector>

#include "common/term.h"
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

// The characteristics of each individual, read on its first situation.
Matrix CharacteristicsOfIndividuals(const ChoiceSample& sample);

}  // namespace rorode
