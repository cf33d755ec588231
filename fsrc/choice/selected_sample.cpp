/*
 * Decides which variables an observation must have, depending on whether the selection rule chose
 * it, and drops or counts the observations that lack one. SelectedRows makes that decision for
 * both the dropping and the counting, so the two work from the same lists. SkipIncompleteSelected
 * adds a test of the run's skip setting in front of the dropping.
 */
#include "choice/selected_sample.h"

#include <algorithm>

#include "common/data_area.h"
#include "common/engine.h"
#include "common/run_control.h"
#include "estimation/gather_sample.h"

namespace rorode {

namespace {

// The variables that observation i needs.
class SelectedRows {
 public:
  SelectedRows(const Series& chosen, const SeriesList& of_rule, const SeriesList& of_outcome)
      : chosen_(chosen),
        always_(Joined(of_rule, SeriesList{chosen})),
        all_(Joined(always_, of_outcome)) {}

  // `chosen` is in both lists, so a missing value of it is found whichever side of 0.5 its code
  // falls on.
  const SeriesList& operator()(size_t i) const { return chosen_[i] >= 0.5 ? all_ : always_; }

 private:
  // Held by reference: the series must outlive this object.
  const Series& chosen_;
  // Must be declared before all_, whose initializer reads it.
  SeriesList always_;
  SeriesList all_;
};

}  // namespace

EstimationSample WithoutIncompleteSelected(Engine& engine, const EstimationSample& sample,
                                           const Series& chosen, const SeriesList& of_rule,
                                           const SeriesList& of_outcome) {
  const SelectedRows read(chosen, of_rule, of_outcome);
  // The explicit return type hands on a reference; without it the lambda would copy a list for
  // every call.
  return WithoutMissingIn(engine, sample, [&](size_t i) -> const SeriesList& { return read(i); });
}

size_t CountIncompleteSelected(Engine& engine, const EstimationSample& sample, const Series& chosen,
                               const SeriesList& of_rule, const SeriesList& of_outcome) {
  const SelectedRows read(chosen, of_rule, of_outcome);
  const MissingValue missing = engine.data().missing();
  size_t incomplete = 0;
  for (size_t i = 0; i < sample.size(); ++i) {
    // any_of adds 0 or 1, so an observation with several missing values counts once.
    incomplete +=
        std::ranges::any_of(read(i), [&](const Series& x) { return missing.Matches(x[i]); });
  }
  return incomplete;
}

EstimationSample SkipIncompleteSelected(Engine& engine, const EstimationSample& sample,
                                        const Series& chosen, const SeriesList& of_rule,
                                        const SeriesList& of_outcome) {
  if (!engine.run().skip_missing) return sample;
  return WithoutIncompleteSelected(engine, sample, chosen, of_rule, of_outcome);
}

}  // namespace rorode
