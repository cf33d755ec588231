// ;Use: a choice model evaluated at the previous estimates in place of a fit.
#pragma once

#include <cstddef>
#include <string_view>

#include "likelihoods/situations/situation_model.h"
#include "tarnex/choice_sample.h"
#include "tarnex/full_model_fit.h"

namespace rorode {

class Engine;
struct ModelOptions;

// ;Use: the model at the previous estimates, the matrix B, evaluated once in place of a fit, and
// what it keeps of each row there. Gives the estimates as the likelihood takes them.
Vector SimulateFromPreviousEstimates(Engine& engine, const ModelOptions& options,
                                     const ChoiceSample& sample,
                                     const SituationLikelihood& likelihood, size_t parameters,
                                     std::string_view title, const FullModelFit* full);

}  // namespace rorode
