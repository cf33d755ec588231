/*
 * Turns a fitted frontier into an estimate of u for each observation, lists the estimates and
 * stores them as variables. The entry point forms residuals y - x'b, splits the sample into units,
 * and takes one posterior per unit, from which the conditional means and bounds of its rows are
 * read. The listing and the stored variables share those estimates, so the two agree. Estimates,
 * residuals and y are all indexed by position in the sample, and the unit blocks must cover the
 * same positions.
 */
#include "count_survival/frontier/inefficiency.h"

#include <cmath>
#include <string>

#include "common/data_area.h"
#include "common/engine.h"
#include "common/model_options.h"
#include "common/options/frontier_options.h"
#include "common/output.h"
#include "common/run_control.h"
#include "estimation/gather_sample.h"
#include "estimation/results/predictions.h"
#include "format/format.h"

namespace rorode {
namespace {

// At or below this the listing prints 1e10 as the efficiency, because exp(-u) would be at least
// exp(100), about 2.7e43.
constexpr double kLowestListedInefficiency = -100;
// Below this an inefficiency is the missing value: the observation was not selected.
constexpr double kHighestMissingInefficiency = -900;

// One entry per observation, even where a unit has several rows. The bounds are those of u, not of
// the efficiency exp(-u).
struct Estimates {
  Vector inefficiency;
  Vector lower;
  Vector upper;
};

// The units of the estimates, and each observation's place in its unit.
GroupLayout UnitsOf(const FrontierProblem& problem, const FrontierResult& result) {
  return result.by_group ? problem.sample.groups : GroupLayout::Balanced(problem.sample.size(), 1);
}

Estimates Estimate(const ModelOptions& options, const FrontierResult& result,
                   const GroupLayout& units, VectorView residuals) {
  const size_t n = residuals.size();
  Estimates estimates{.inefficiency = Vector(n), .lower = Vector(n), .upper = Vector(n)};
  const double level = options.frontier->interval_level;
  std::vector<size_t> observations;
  for (size_t g = 0; g < units.size(); ++g) {
    const Block rows = units[g];
    observations.resize(rows.size());
    for (size_t t = 0; t < rows.size(); ++t) observations[t] = rows.begin + t;
    // All rows of a unit enter one posterior. For a unit at rows 6 to 8, observations is {6, 7, 8}
    // and the residuals are the matching three.
    const Posterior shared =
        result.posterior({.unit = g,
                          .observations = observations,
                          .residuals = residuals.subspan(rows.begin, rows.size())});
    for (size_t t = 0; t < rows.size(); ++t) {
      Posterior posterior = shared;
      // With a decay, rows of a unit differ only in this factor; without one, they all get the
      // same estimate.
      if (result.decay) posterior.factor = result.decay(rows.begin + t);
      const size_t i = rows.begin + t;
      estimates.inefficiency[i] = ConditionalMean(posterior);
      if (level > 0) {
        // When no bounds come back, or the level is not positive, lower and upper keep their
        // initial values.
        if (const auto bounds = ConditionalBounds(posterior, level)) {
          estimates.lower[i] = bounds->first;
          estimates.upper[i] = bounds->second;
        }
      }
    }
  }
  return estimates;
}

void List(Engine& engine, const FrontierProblem& problem, const GroupLayout& units,
          VectorView residuals, const Estimates& estimates) {
  Output& out = engine.out();
  out.Line("('Data listing for stochastic frontier model')");
  out.Line("('Observ Pd. Data row  Observed Y     Fitted Y   Y - Xb   E[u|e] Efficiency')");
  const Series& y = problem.sample.y();
  for (size_t g = 0; g < units.size(); ++g) {
    const Block rows = units[g];
    for (size_t i = rows.begin; i < rows.end; ++i) {
      const double u = estimates.inefficiency[i];
      // This test must come before the efficiency is computed: a missing code is no value of u, so
      // the row ends in a text instead of two numbers.
      if (u < kHighestMissingInefficiency) {
        // Unit, period and data row are printed counting from 1. The fitted value is recovered as
        // y less the residual: y = 5 and residual -0.3 give 5.3.
        const std::string line =
            format::Text("(I6,I4,I9,F12.4,F13.4,F9.4)", g + 1, i - rows.begin + 1,
                         problem.sample.rows[i] + 1, y[i], y[i] - residuals[i], residuals[i]);
        out.Line("(A53,2X,'--- Not selected')", line);
        continue;
      }
      const double efficiency = u <= kLowestListedInefficiency ? 1e10 : std::exp(-u);
      out.Line("(I6,I4,I9,F12.4,F13.4,3F9.4)", g + 1, i - rows.begin + 1,
               problem.sample.rows[i] + 1, y[i], y[i] - residuals[i], residuals[i], u, efficiency);
    }
  }
}

void Keep(Engine& engine, const ModelOptions& options, const FrontierProblem& problem,
          const OptionText& name, VectorView values) {
  // An option that names no variable stores nothing, so callers can pass every option without
  // testing it.
  if (!name) return;
  if (const auto variable = PrepareKeptVariable(engine, options, *name)) {
    StoreSeries(engine, problem.sample, *variable, values);
  }
}

}  // namespace

bool WantsInefficiencies(const ModelOptions& options) {
  const FrontierOptions& frontier = *options.frontier;
  return options.predictions.list || frontier.inefficiency || frontier.technical_efficiency ||
         frontier.cost_efficiency || options.predictions.residuals || options.predictions.fitted ||
         frontier.interval_lower;
}

void EstimateInefficiencies(Engine& engine, const ModelOptions& options,
                            const FrontierProblem& problem, const FrontierResult& result) {
  // Returning here skips the posteriors as well as the output.
  if (!WantsInefficiencies(options) || engine.run().IsReplicatePass()) return;
  const SeriesList x = problem.frontier_regressors();
  const Vector fitted = IndexesOf(x, FrontierCoefficients(result.layout).of(result.fit.estimates));
  Vector residuals(fitted.size());
  for (size_t i = 0; i < residuals.size(); ++i) residuals[i] = problem.sample.y()[i] - fitted[i];
  const GroupLayout units = UnitsOf(problem, result);
  const Estimates estimates = Estimate(options, result, units, residuals);
  // Turning the output off drops only the listing; the variables below are still stored.
  if (options.predictions.list && !engine.out().is_off()) {
    List(engine, problem, units, residuals, estimates);
  }

  const FrontierOptions& frontier = *options.frontier;
  Vector efficiency(estimates.inefficiency.size());
  const double missing = engine.data().missing().code;
  for (size_t i = 0; i < efficiency.size(); ++i) {
    const double u = estimates.inefficiency[i];
    // The sentinel is replaced before exp(-u) is taken, since exp(900) overflows a double to
    // infinity.
    efficiency[i] = u < kHighestMissingInefficiency ? missing : std::exp(-u);
  }
  Keep(engine, options, problem, options.predictions.residuals, residuals);
  Keep(engine, options, problem, options.predictions.fitted, residuals);
  Keep(engine, options, problem, frontier.inefficiency, estimates.inefficiency);
  Keep(engine, options, problem, frontier.technical_efficiency, efficiency);
  Keep(engine, options, problem, frontier.cost_efficiency, efficiency);

  // Naming bound variables is not enough: both must be named, the level must be positive, and an
  // inefficiency or efficiency variable must be requested too.
  const bool bounded =
      result.has_bounds && frontier.interval_level > 0 && frontier.interval_lower &&
      frontier.interval_upper &&
      (frontier.inefficiency || frontier.technical_efficiency || frontier.cost_efficiency);
  if (!bounded) return;
  // Efficiency takes precedence: if inefficiency is also requested, the stored bounds are still
  // those of exp(-u).
  if (frontier.technical_efficiency || frontier.cost_efficiency) {
    Vector lower(efficiency.size());
    Vector upper(efficiency.size());
    for (size_t i = 0; i < lower.size(); ++i) {
      // exp(-u) falls as u rises, so the bounds trade places: u in [0.1, 0.5] gives an efficiency
      // in [0.6065, 0.9048].
      lower[i] = std::exp(-estimates.upper[i]);
      upper[i] = std::exp(-estimates.lower[i]);
    }
    Keep(engine, options, problem, frontier.interval_lower, lower);
    Keep(engine, options, problem, frontier.interval_upper, upper);
  } else {
    Keep(engine, options, problem, frontier.interval_lower, estimates.lower);
    Keep(engine, options, problem, frontier.interval_upper, estimates.upper);
  }
}

}  // namespace rorode
