/*
 * Fits the choice model at evenly spaced scaling factors and returns the factor whose fit has the
 * highest log likelihood. Each trial gathers the sample again under its own factor and derives the
 * weights and the start from that sample, so no trial depends on another's estimates. When a finer
 * count is given, the same search runs once more on a narrower interval around the first winner.
 */
#include "tarnex/scaling_search.h"

#include <cmath>
#include <optional>
#include <utility>

#include "common/model_options.h"
#include "estimation/maximum_likelihood.h"
#include "tarnex/choice_fit.h"
#include "tarnex/choice_sample.h"
#include "tarnex/choice_start.h"

namespace rorode {

// ;SCALE: the factor of the grid at which the model fits best, ties going to the earlier point;
// with a finer count, searched again between the neighbours of the best point.
double BestScalingFactor(Engine& engine, const ModelOptions& options, const ChoiceSet& choices,
                         const UtilitySpecification& utilities, const ScalingGrid& grid) {
  const auto fit_at = [&](double factor) {
    DataScaling scaling = grid.scaling;
    scaling.factor = factor;
    ChoiceSample sample = GatherChoiceSample(engine, options, choices, utilities, scaling);
    const ChoiceBaseline baseline = DescribeChoices(sample);
    // The weights are worked out from the baseline of this very sample, and must be in sample.data
    // before the model and the likelihood are built on it.
    if (!choices.population_shares.empty()) {
      sample.data.alternative_weights = ChoiceBasedWeights(choices, baseline);
    }
    const LogitSituations model(sample.data);
    const SituationLikelihood likelihood(sample.data, model,
                                         Units::Groups(sample.units, kSituationsPerThread),
                                         UtilityFormOf(options, utilities));
    const std::optional<Fit> fit =
        FitQuietly(engine, likelihood, StartOf(engine, options, utilities, baseline));
    // A failed fit counts as minus infinity and so cannot win; if no point can be fitted, the
    // search returns the first one.
    return fit ? fit->log_likelihood : -HUGE_VAL;
  };
  const auto search = [&](double low, double high, size_t points) {
    Vector factors;
    for (size_t k = 0; k < points; ++k) {
      // From 0.5 to 2 with 4 points the step is 0.5, which gives 0.5, 1, 1.5 and 2.
      factors.push_back(low +
                        static_cast<double>(k) * (high - low) / static_cast<double>(points - 1));
    }
    size_t best = 0;
    double best_log_likelihood = -HUGE_VAL;
    for (size_t k = 0; k < points; ++k) {
      const double log_likelihood = fit_at(factors[k]);
      if (log_likelihood > best_log_likelihood) best_log_likelihood = log_likelihood, best = k;
    }
    return std::pair{factors, best};
  };
  const auto [factors, best] = search(grid.low, grid.high, grid.points);
  if (grid.finer_points == 0) return factors[best];
  // At an end of the grid the missing neighbour is replaced by the grid's own bound. With the
  // points 0.5, 1, 1.5 and 2, a best point of 1.5 is searched again from 1 to 2, and a best point
  // of 2 from 1.5 to 2.
  const double low = best == 0 ? grid.low : factors[best - 1];
  const double high = best + 1 == factors.size() ? grid.high : factors[best + 1];
  const auto [finer, finer_best] = search(low, high, grid.finer_points);
  return finer[finer_best];
}

}  // namespace rorode
