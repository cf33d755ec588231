// The steps of a random-parameters fit, one file each: the model and its sample, the start values,
// the report and stored results, and the predictions and closing notes.
#pragma once

#include <cmath>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "count_survival/limited/limited_forms.h"
#include "criteria/estimation_sample.h"
#include "criteria/fit.h"
#include "criteria/mixed_likelihood.h"
#include "criteria/series.h"
#include "estimation/estimate_mixture.h"
#include "estimation/held_equation.h"
#include "estimation/restricted_start.h"
#include "numerics/random/draws.h"
#include "panel_mixtures/random_parameters/mixed_frontier.h"
#include "panel_mixtures/random_parameters/mixture_specification.h"
#include "panel_mixtures/random_parameters/model_kinds.h"

namespace rorode {

class Engine;
struct ModelOptions;

namespace random_parameters_detail {

// What a regression seen where the held probit selects it knows of that probit: the rows that
// have its variables, selected or not, and the probit's coefficients, which the likelihood takes
// as known.
struct HeldSelection {
  const HeldSelectionEquation* held = nullptr;
  EstimationSample rows;
};

// The model as the command sets it up: its kind, its random parameters, its sample, the regressors
// in the density's order and the draws that mix them.
struct RandomParametersProblem {
  ModelKind kind;
  RandomParameterSpecification specification;
  // A selection with random parameters in both equations.
  bool in_both = false;
  bool two_equations = false;
  // The last parameter, the correlation of two equations or of a selection, estimated as
  // t = 2 atanh(rho).
  bool unbounded_correlation = false;
  // The first of the model's own parameters, the sigma of a selection, estimated as ln sigma.
  bool logarithmic_sigma = false;
  // The loadings of effects of the model's own, after its own parameters: the closed skew
  // normal's long-run a(i), its random constant and the place of its loading.
  size_t extra = 0;
  size_t long_run_constant = 0;
  size_t long_run_place = 0;
  std::vector<size_t> kept;
  EstimationSample sample;
  HeldSelection selection;
  size_t skipped = 0;
  std::optional<LimitedProblem> limited;
  bool grouped = false;
  std::vector<size_t> group_numbers;
  SeriesList shifters;
  SeriesList spread_shifters;
  SeriesList x;
  std::vector<std::string> names;
  std::vector<size_t> order;
  std::vector<IndexPlace> index_places;
  std::vector<size_t> density_order;
  DrawPlan plan;
  Mixing mixing;
  std::vector<size_t> spreads;
  SeriesList frontier_variables;

  // The density's index of the random coefficients of a model of one equation: a selected
  // regression's follows the held probit's.
  size_t mixed_index() const { return index_places[specification.mean(0)].index; }

  // su and sv of the frontier's reported variance parameters, over the rows of the sample.
  FrontierScales frontier_scales(VectorView variances) const {
    return ScalesOf(*kind.frontier, variances, frontier_variables);
  }
};

// What the report leaves to the predictions and the notes.
struct ReportedFit {
  Fit fit;
  Vector mixed_estimates;
  std::optional<LongRunScales> long_run;
  Matrix gamma;
};

// Whether ;Hold keeps the model's equation for a later selection model: that of the probit of
// one equation.
bool HoldsProbit(const ModelOptions& options, const ModelKind& kind);

// The correlation c / sqrt(1 + c^2) of the errors of two equations, the second of which loads c
// on the first's random term.
inline double CorrelationOfLoading(double c) { return c / std::sqrt(1 + c * c); }

// ---- The parameters as users see them (mixture_specification.h) and as the mixed likelihood
// keeps them, with the model's own parameters right after the coefficients: for each of its
// parameters, the place of that parameter among the users'.
// The loadings of the mixing block may end with `extra` loadings of effects of the model's own
// (plain coefficients), which the users' vector has after the model's own parameters.
// The coefficients are in the density's order, `density_order` giving the users' place of each.
std::vector<size_t> PlacesForMixture(const RandomParameterSpecification& specification,
                                     std::span<const size_t> density_order, size_t own,
                                     size_t extra = 0);

// The kind and the sample of the command, or nothing where another estimator has taken it over.
std::optional<RandomParametersProblem> SetUpRandomParametersProblem(Engine& engine,
                                                                    const ModelOptions& options);

// The start of the search from the pooled fit, with what ;Start and ;Rst say.
RestrictedStart StartOfRandomParameters(Engine& engine, const ModelOptions& options,
                                        const RandomParametersProblem& problem,
                                        const PooledModel& pooled, size_t own,
                                        const Fit& pooled_fit);

// The table, the stored results and the notes that follow them.
ReportedFit ReportRandomParametersModel(Engine& engine, const ModelOptions& options,
                                        const RandomParametersProblem& problem,
                                        const PooledModel& pooled, const MixedLikelihood* simulated,
                                        size_t own, const MixtureFit& mixture);

// The partial effects, the listed and kept values of the rows, and the closing tables.
void KeepRandomParametersPredictions(Engine& engine, const ModelOptions& options,
                                     const RandomParametersProblem& problem,
                                     const PooledModel& pooled, const MixedLikelihood* simulated,
                                     size_t own, const ReportedFit& reported);

}  // namespace random_parameters_detail
}  // namespace rorode
