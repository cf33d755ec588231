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

// The log likelihood of `likelihood` at `estimates`, in the box of a model at previous estimates
// titled `title`, and in LOGL. A likelihood that cannot be computed there ends the command.
void ReportPreviousEstimates(Engine& engine, const Likelihood& likelihood, VectorView estimates,
                             std::string_view title, size_t observations);

// The matrix B of the last model, which must hold `parameters` in a row or a column.
Vector PreviousEstimates(Engine& engine, size_t parameters);

// ;Use: the model at the previous estimates, the matrix B, evaluated once in place of a fit, and
// what it keeps of each row there. Gives the estimates as the likelihood takes them.
Vector SimulateFromPreviousEstimates(Engine& engine, const ModelOptions& options,
                                     const ChoiceSample& sample,
                                     const SituationLikelihood& likelihood, size_t parameters,
                                     std::string_view title, const FullModelFit* full);

}  // namespace rorode
