// Where the search of a choice model starts.
#pragma once

#include <vector>

#include "estimation/fit_request.h"
#include "estimation/restricted_start.h"
#include "likelihoods/situations/situation_model.h"
#include "tarnex/choice_fit.h"
#include "tarnex/utility_specification.h"

namespace rorode {

class Engine;
struct ModelOptions;

// The coefficients of the utilities, then the parameters of the model's random terms. Those that
// a list tied by their label are one parameter. A tree's parameters follow them, and a ;Rst list of
// other than these parameters is the tree's (TreeRestrictions).
RestrictedStart StartOf(Engine& engine, const ModelOptions& options,
                        const UtilitySpecification& utilities, const ChoiceBaseline& baseline,
                        const std::vector<ChoiceCoefficient>& error_parameters = {},
                        bool tree_follows = false);

// ;Rst of a tree: a list of as many entries as the coefficients of the utilities speaks of them
// alone; any other, of every parameter of the table in its order, the tree's after them.
bool RestrictsTheTree(const ModelOptions& options, size_t coefficients);

// What a tree's ;Rst list of `count` entries, every parameter of its table in the order shown, the
// Box-Cox lambdas `shown_last` last, says of the parameters of `start`, which are the first of the
// tree's. `given`: the start values are those of ;Start, which "()" holds.
void HoldAsListed(Engine& engine, const ModelOptions& options, size_t count,
                  const std::vector<size_t>& shown_last, bool given, RestrictedStart& start);

// What the specifications of the utilities and of the random terms fix or tie, over ;Rst.
void HoldAsSpecified(const std::vector<ChoiceCoefficient>& parameters, RestrictedStart& start);

// The Box-Cox logit starts from the logit with its lambdas held at their start, 1, where the
// transforms are the attributes less 1 (at zero coefficients its curvature in the lambdas is 0).
void StartAtHeldLambdas(Engine& engine, const SituationLikelihood& logit,
                        const UtilitySpecification& utilities, const FitRequest& request,
                        RestrictedStart& start);

}  // namespace rorode
