// The start of a random-parameters search: the pooled fit's estimates, with what ;Start and ;Rst
// say, in the parameters the search works in, and what the command fixes of the random block.
#include "panel_mixtures/random_parameters/random_parameters_steps.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "choice/selected_sample.h"
#include "common/data_area.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/choice_options.h"
#include "common/options/frontier_options.h"
#include "common/options/mixture_options.h"
#include "common/options/partials_options.h"
#include "common/output.h"
#include "count_survival/counts/count_data.h"
#include "count_survival/counts/count_fit.h"
#include "criteria/likelihood_sums.h"
#include "estimation/draw_rules.h"
#include "estimation/estimate_mixture.h"
#include "estimation/gather_sample.h"
#include "estimation/held_equation.h"
#include "estimation/model_setup.h"
#include "estimation/optimize.h"
#include "estimation/results/partial_effects.h"
#include "estimation/two_step.h"
#include "format/format.h"
#include "likelihoods/selection/selection_densities.h"
#include "likelihoods/survival/parametric_survival_density.h"
#include "numerics/probability/normal.h"
#include "panel_mixtures/random_parameters/coefficient_draws.h"
#include "panel_mixtures/random_parameters/fit_report.h"
#include "panel_mixtures/random_parameters/mixed_misreporting.h"
#include "panel_mixtures/random_parameters/mixed_multinomial_logit.h"
#include "panel_mixtures/random_parameters/predictions_at_estimates.h"

namespace rorode {
namespace random_parameters_detail {
namespace {

constexpr double kLeastLognormalStart = 0.01;

// What the command fixes of the random block: spreads held at 0, means held at a value, the masks
// of the mean shifters, ;Cor=list, and spreads tied to their means.
void ApplyFixings(const RandomParameterSpecification& specification, RestrictedStart& start) {
  const auto& random = specification.random;
  size_t element = 0;
  for (size_t r = 0; r < random.size(); ++r) {
    const RandomParameter& parameter = random[r];
    if (parameter.spread_held_at_zero) {
      start.Fix(specification.spread(r), 0);
      if (specification.autocorrelated) start.Fix(specification.autocorrelation(r), 0);
      if (specification.correlated) {
        for (size_t m = 0; m < r; ++m) start.Fix(specification.correlation(r, m), 0);
      }
    }
    for (size_t h = 0; h < specification.mean_shifters.size(); ++h) {
      if (parameter.mean_held || !parameter.shifted_by[h]) {
        start.Fix(specification.mean_shift(r, h), 0);
      }
    }
    if (parameter.mean_held) start.Fix(specification.mean(r), *parameter.mean_held);
    if (parameter.spread_tied_to_mean) {
      start.rules[specification.spread(r)] = start.rules[specification.mean(r)];
      start.values[specification.spread(r)] = start.values[specification.mean(r)];
    }
    for (size_t m = 0; m < r && specification.correlated; ++m, ++element) {
      if (!specification.free_correlations[element]) start.Fix(specification.correlation(r, m), 0);
    }
  }
}
}  // namespace

RestrictedStart StartOfRandomParameters(Engine& engine, const ModelOptions& options,
                                        const RandomParametersProblem& problem,
                                        const PooledModel& pooled, size_t own,
                                        const Fit& pooled_fit) {
  const ModelKind& kind = problem.kind;
  const RandomParameterSpecification& specification = problem.specification;
  const SeriesList& x = problem.x;
  const size_t extra = problem.extra;
  const bool in_both = problem.in_both;
  const bool unbounded_correlation = problem.unbounded_correlation;
  Vector start(specification.size() + own + extra, 0.0);
  std::copy_n(pooled_fit.estimates.begin(), x.size(), start.begin());
  // A lognormal coefficient's mean is that of its logarithm.
  for (size_t r = 0; r < specification.random_count(); ++r) {
    if (specification.random[r].distribution != RandomDistribution::Lognormal) {
      continue;
    }
    double& mean = start[specification.mean(r)];
    mean = std::log(std::max(std::abs(mean), kLeastLognormalStart));
  }
  for (size_t j = 0; j < own; ++j) {
    start[specification.size() + j] = pooled_fit.estimates[x.size() + j];
  }
  // ;Start and ;Rst give the frontier's variance parameters as the table shows them.
  const std::span<double> variances(start.data() + specification.size(), own);
  if (kind.frontier) {
    const Vector reported = ReportedVariances(*kind.frontier, variances);
    std::copy(reported.begin(), reported.end(), variances.begin());
  }
  // ;Start and ;Rst give the correlation of two equations as rho, estimated as
  // t = 2 atanh(rho).
  if (unbounded_correlation) start.back() = std::tanh(start.back() / 2);
  // ... and the sigma of a selection as sigma, estimated as ln sigma.
  if (problem.logarithmic_sigma) {
    start[specification.size()] = std::exp(start[specification.size()]);
  }
  // ... and the correlation of a selected duration with its selection as rho,
  // estimated as c = rho / sqrt(1 - rho^2).
  const bool selected_durations = kind.selection_regressors > 0;
  if (selected_durations) start.back() = CorrelationOfLoading(start.back());
  RestrictedStart restricted = ParseParameterRestrictions(engine, options, start);
  if (kind.independent_errors) restricted.Fix(start.size() - 1, 0);
  // sigma, the negative binomial's theta and the scale of a duration, which ;Start
  // may give.
  if (kind.has_scale() && !(restricted.values[specification.size()] > 0)) {
    Fail(engine, Message::MixtureBadStartScale,
         "Start value for sigma, theta (or lambda) must be > 0.");
  }
  if (kind.family == Family::TwoPart && !(restricted.values[specification.size()] > 0)) {
    Fail(engine, Message::MixtureBadStartScale,
         "Start value for sigma, theta (or lambda) must be > 0.");
  }
  if (kind.family == Family::Selection || in_both) {
    // sigma and rho as they hold: fixed by ;Rst, or where the search starts.
    const auto value = [&](size_t j) {
      const ParameterRule& rule = restricted.rules[j];
      return rule.label.empty() ? rule.fixed_value : restricted.values[j];
    };
    if (!(value(specification.size()) > 0)) {
      Fail(engine, Message::MixtureBadStartScale,
           "Start value for sigma, theta (or lambda) must be > 0.");
    }
    if (!(std::abs(value(specification.size() + 1)) < 1)) {
      Fail(engine, Message::MixtureCorrelationStart, "Start value for RHO must be in (-1,1).");
    }
  }
  if (pooled.dispersion && !(restricted.values[specification.size() + *pooled.dispersion] > 0)) {
    Fail(engine, Message::MixtureBadStartScale, "Starting value for sigma or theta must be > 0.");
  }
  // A parameter that ;Start or ;Rst give, as the search has it.
  const auto as_searched = [&](size_t j, double (*working)(double)) {
    double& value = restricted.values[j];
    ParameterRule& rule = restricted.rules[j];
    if (rule.label.empty()) value = rule.fixed_value;
    value = working(value);
    if (rule.label.empty()) rule.fixed_value = value;
  };
  // The last parameter, a correlation.
  const auto working_correlation = [&](const char* refusal, double (*working)(double)) {
    const ParameterRule& rule = restricted.rules.back();
    const double rho = rule.label.empty() ? rule.fixed_value : restricted.values.back();
    if (!(std::abs(rho) < 1)) Fail(engine, Message::MixtureCorrelationStart, refusal);
    as_searched(restricted.values.size() - 1, working);
  };
  if (problem.logarithmic_sigma) {
    as_searched(specification.size(), [](double sigma) { return std::log(sigma); });
  }
  if (selected_durations) {
    working_correlation("Start value for RHO must be in (-1,1).",
                        [](double rho) { return rho / std::sqrt(1 - rho * rho); });
  }
  if (unbounded_correlation) {
    working_correlation("Starting value for RHO must be in (-1,1).",
                        [](double rho) { return 2 * std::atanh(rho); });
  }
  if (kind.frontier) {
    const std::span<double> given(restricted.values.data() + specification.size(), own);
    // What ;Rst says of a reported parameter holds for the working one it becomes,
    // at the working value of what it holds.
    const auto rules = restricted.rules.begin() + specification.size();
    const std::vector<ParameterRule> reported(rules, rules + own);
    Vector values(given.begin(), given.end());
    for (size_t j = 0; j < own; ++j) {
      if (reported[j].label.empty()) values[j] = reported[j].fixed_value;
    }
    const Vector working = WorkingVariances(*kind.frontier, values);
    std::copy(working.begin(), working.end(), given.begin());
    const std::vector<size_t> from = ReportedPlaces(*kind.frontier, own);
    for (size_t j = 0; j < own; ++j) {
      rules[j] = reported[from[j]];
      if (rules[j].label.empty()) rules[j].fixed_value = working[j];
    }
  }
  ApplyFixings(specification, restricted);
  return restricted;
}

}  // namespace random_parameters_detail
}  // namespace rorode
