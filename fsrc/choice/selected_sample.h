// Missing values in a model whose outcome is observed only where a selection rule chooses it.
#pragma once

#include "criteria/estimation_sample.h"

namespace rorode {

class Engine;

// Every observation needs `chosen` and the rule's variables; only one that was chosen needs those
// of the outcome.
EstimationSample WithoutIncompleteSelected(Engine& engine, const EstimationSample& sample,
                                           const Series& chosen, const SeriesList& of_rule,
                                           const SeriesList& of_outcome);
// The observations that WithoutIncompleteSelected would leave out.
size_t CountIncompleteSelected(Engine& engine, const EstimationSample& sample, const Series& chosen,
                               const SeriesList& of_rule, const SeriesList& of_outcome);
// The same under SKIP; without it the sample stays whole.
EstimationSample SkipIncompleteSelected(Engine& engine, const EstimationSample& sample,
                                        const Series& chosen, const SeriesList& of_rule,
                                        const SeriesList& of_outcome);

}  // namespace rorode
