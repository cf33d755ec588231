/*
 * Turns a model's options and the settings held by the engine into a plan for pseudo-random or
 * Halton draws, and prints the Halton settings when their report is on.
 */
#include "estimation/draw_rules.h"

#include "common/engine.h"
#include "common/halton_settings.h"
#include "common/model_options.h"
#include "common/output.h"
#include "numerics/random/generator.h"

namespace rorode {

DrawPlan DrawPlanInForce(Engine& engine, const ModelOptions& options) {
  // Pseudo-random draws return before the Halton settings are looked up, so burn-in, skip and
  // common keep the plan's defaults and nothing is printed.
  if (options.simulation.draw_type == DrawType::Random) {
    return {.method = DrawMethod::PseudoRandom,
            .draws = options.settings.draws,
            .seed = engine.table<RandomGenerator>().seed()};
  }
  const HaltonSettings& settings = engine.table<HaltonSettings>();
  if (settings.report) {
    engine.out().Line(
        "('Halton draws: burn-in ',A,', skip ',A,', ',A)", std::to_string(settings.burn_in),
        std::to_string(settings.skip),
        settings.common_draws ? "common to all individuals." : "different for each individual.");
  }
  return {.method = DrawMethod::Halton,
          .draws = options.settings.draws,
          .seed = engine.table<RandomGenerator>().seed(),
          .burn_in = settings.burn_in,
          .skip = settings.skip,
          .common = settings.common_draws};
}

}  // namespace rorode
