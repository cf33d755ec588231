// The partial effects of the ordered probit with selection: direct, through the ordered equation;
// indirect, through the probit; and their sum for the variables of both.

#include <algorithm>

#include "choice/ordered/marginal_effects.h"
#include "choice/ordered/probit_equation.h"
#include "common/engine.h"
#include "common/output.h"
#include "common/run_control.h"
#include "criteria/delta_method.h"
#include "numerics/linear_algebra.h"

namespace rorode {

// Both indexes are evaluated at regressor means over the selected observations, since the
// probabilities reported are those given selection. For each outcome a function maps the whole
// parameter vector to the effects, and DeltaMethod applies it to the estimates and their
// covariance.
void ReportOrderedSelectionEffects(Engine& engine, const ModelOptions& options,
                                   const TwoEquations& both, const Fit& fit) {
  const auto quiet = engine.out().Silence(engine.run().IsReplicatePass());
  const EstimationSample& sample = both.sample;
  const std::vector<size_t> selected = sample.Where([&](size_t i) { return both.d[i] > 0.5; });
  const Vector x = UnweightedMeans(Select(sample.x, selected));
  const Vector z = UnweightedMeans(Select(sample.z, selected));

  const TermList& ordered = both.first_stage.model.index.variables;
  const TermList& probit = both.held.regressors;
  // Pairs (k, m): position k in the ordered equation and m in the probit hold the same variable.
  // The constant is left out, as it has no partial effect to add up.
  std::vector<std::pair<size_t, size_t>> shared;
  ParameterBlock full{"Full partial effect = direct effect + indirect effect"};
  for (size_t k = 0; k < ordered.size(); ++k) {
    const auto match = std::ranges::find(probit, ordered[k]);
    if (match == probit.end() || ordered[k].is_one()) continue;
    shared.emplace_back(k, match - probit.begin());
    full.parameters.push_back({sample.x[k].name()});
  }

  for (size_t j = 0; j < both.outcome.count; ++j) {
    const auto effects = [&](VectorView parameters) {
      // TakeFront shortens the view, so these calls must follow the order of the estimates: b,
      // thresholds, g, and last the correlation, which is then parameters[0]. With 5 outcomes, 3
      // thresholds are read.
      const Vector b = TakeFront(parameters, x.size());
      const Vector thresholds = TakeFront(parameters, both.outcome.count - 2);
      const Vector g = TakeFront(parameters, z.size());
      // Selection means that the probit disturbance exceeds -g'z, or that its negative lies below
      // g'z. Turning that sign round also turns the sign of the correlation.
      const RectangleProbability p = NormalRectangle(OutcomeLimits(thresholds, j).Less(Dot(b, x)),
                                                     Interval::Below(Dot(g, z)), -parameters[0]);
      Vector all = Concatenate(p.x.index() * b, p.y.upper * g);
      // Probit effects start at b.size(): with 3 ordered variables, the pair (1, 0) adds all[1]
      // and all[3].
      for (const auto& [k, m] : shared) all.push_back(all[k] + all[b.size() + m]);
      return all;
    };
    const DerivedEstimates derived = DeltaMethod(effects, fit.estimates, fit.covariance);
    engine.out().Line("('+',69('-'),'+')");
    engine.out().Line("('Partial effects of variables on P[',A8,' = ',I2,'|',A8,' = 1]')",
                      sample.y().name(), j, both.d.name());
    // The three blocks must stay in the order in which `effects` fills its vector.
    PrintEstimatesTable(
        engine, options,
        {.dependent = sample.y().name(),
         .layout = {Coefficients("Direct partial effect in ordered choice equation", sample.x),
                    Coefficients("Indirect partial effect in sample selection equation", sample.z),
                    full},
         .estimates = derived.values,
         .covariance = derived.covariance,
         .kind = EstimatesKind::PartialEffects});
  }
}

}  // namespace rorode
