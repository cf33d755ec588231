#include "choice/selected_sample.h"

#include "common/engine.h"
#include "common/run_control.h"
#include "estimation/gather_sample.h"

namespace rorode {

EstimationSample WithoutIncompleteSelected(Engine& engine, const EstimationSample& sample,
                                           const Series& chosen, const SeriesList& of_rule,
                                           const SeriesList& of_outcome) {
  const SeriesList always = Joined(of_rule, SeriesList{chosen});
  const SeriesList all = Joined(always, of_outcome);
  return WithoutMissingIn(engine, sample, [&](size_t i) -> const SeriesList& {
    return chosen[i] >= 0.5 ? all : always;
  });
}

EstimationSample SkipIncompleteSelected(Engine& engine, const EstimationSample& sample,
                                        const Series& chosen, const SeriesList& of_rule,
                                        const SeriesList& of_outcome) {
  if (!engine.run().skip_missing) return sample;
  return WithoutIncompleteSelected(engine, sample, chosen, of_rule, of_outcome);
}

}  // namespace rorode
