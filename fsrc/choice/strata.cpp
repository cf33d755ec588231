/*
 * Turns the codes of a stratum variable into numbers from 0, one per observation, and ends the
 * command on a code out of range or a stratum without observations. Without a variable the result
 * keeps its defaults: one stratum and an empty list.
 */
#include "choice/strata.h"

#include <algorithm>

#include "common/messages.h"
#include "common/model_options.h"
#include "estimation/gather_sample.h"
#include "format/format.h"

namespace rorode {

ChoiceStrata GatherStrata(Engine& engine, const ModelOptions& options,
                          const EstimationSample& sample) {
  return GatherStrata(engine, options.panel.stratum, sample);
}

ChoiceStrata GatherStrata(Engine& engine, std::optional<VariableId> variable,
                          const EstimationSample& sample) {
  constexpr size_t kMostStrata = 9;
  ChoiceStrata strata;
  if (!variable) return strata;
  for (const double code : GatherSeries(engine, sample, Term(*variable))) {
    if (code < 1 || code >= kMostStrata + 1) Fail(engine, Message::OrderedBadStrata);
    strata.of_observation.push_back(static_cast<size_t>(code) - 1);
    strata.count = std::max(strata.count, static_cast<size_t>(code));
  }
  // The largest code sets the count, so gaps show up here: codes 1, 3, 3 give a count of 3, and
  // stratum 2 is reported empty.
  for (size_t stratum = 0; stratum < strata.count; ++stratum) {
    if (std::ranges::count(strata.of_observation, stratum) > 0) continue;
    Fail(engine, Message::StratumEmpty,
         format::Text("('Stratum',I3,' is empty. Unable to continue.')", stratum + 1));
  }
  return strata;
}

}  // namespace rorode
