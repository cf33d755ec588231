// What a random-parameters model shows and stores of its fit: the lines of its box, the labels of
// its table, its matrices, the model PARTIALS and SIMULATE take, and the tables after it.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "criteria/estimation_sample.h"
#include "criteria/fit.h"
#include "criteria/likelihood.h"
#include "criteria/mixed_likelihood.h"
#include "criteria/parameter_layout.h"
#include "criteria/series.h"
#include "estimation/fit_request.h"
#include "estimation/fitted_model.h"
#include "estimation/restricted_start.h"
#include "estimation/results/model_report.h"
#include "numerics/matrix.h"
#include "numerics/random/draws.h"
#include "panel_mixtures/random_parameters/mixed_frontier.h"
#include "panel_mixtures/random_parameters/mixture_specification.h"
#include "panel_mixtures/random_parameters/model_kinds.h"

namespace rorode {

class Engine;
struct ModelOptions;

// The labels of the blocks, as the table shows them.
ParameterLayout LayoutOf(const RandomParameterSpecification& specification,
                         const std::vector<std::string>& names, const PooledModel& pooled,
                         const MixedFrontier* frontier,
                         const std::vector<std::string>& mean_shifters,
                         const std::vector<std::string>& spread_shifters);

// The headings of a hurdle model's random block say that it is of the count equation.
void NameCountEquationBlocks(ParameterLayout& layout);

// Each individual's coefficients given its data, at the estimates: their means in BETA_I and their
// standard deviations in SDBETA_I, a row for each individual and a column for each random
// parameter, or for each of those that ;Par=namelist(list) selects, in its order.
void AddIndividualCoefficients(Engine& engine, const ModelOptions& options,
                               const EstimationSample& sample, ModelReport& report,
                               const MixedLikelihood& mixed, VectorView parameters,
                               std::span<const size_t> kept);

// Gamma: the spreads on the diagonal, the correlated terms below it.
Matrix GammaOf(const RandomParameterSpecification& specification, VectorView b);

void ShowImpliedCovariance(Engine& engine, const RandomParameterSpecification& specification,
                           const Matrix& gamma, const std::vector<std::string>& names);

// What PARTIALS and SIMULATE predict with: the model at the means of the coefficients, with the
// model's own parameters after them and their block of the covariance; nothing for the counts with
// an exposure and the limits that a variable gives, which that model does not take. A frontier's
// own parameters are those of its density, and the closed skew normal keeps none. Nothing for the
// selections, whose model the report keeps.
std::optional<FittedModel> StoredModel(const ModelOptions& options, const ModelKind& kind,
                                       const RandomParameterSpecification& specification,
                                       const SeriesList& x, const PooledModel& pooled,
                                       const Fit& fit);

// The lines of the box that describe the panel, the simulation and the covariance.
std::vector<std::string> SimulationNotes(const ModelOptions& options,
                                         const EstimationSample& sample, size_t skipped,
                                         const RandomParameterSpecification& specification,
                                         const DrawPlan& plan);

// Those lines, then the model's name and what the ordered and censored kinds add; `own` counts the
// model's own parameters, which are the J - 2 thresholds of an ordered outcome of J values.
std::vector<std::string> HeaderNotes(const ModelOptions& options, const ModelKind& kind,
                                     const EstimationSample& sample, size_t skipped,
                                     const RandomParameterSpecification& specification,
                                     const DrawPlan& plan, size_t own);

// The spreads whose sign the law does not see, each with what turns with it, led by the spread:
// with ;Cor, a column of the Cholesky factor, whose sign is that of the draw it multiplies; with
// one draw for all, every free spread; and the deviation of each effect.
std::vector<std::vector<size_t>> SpreadSigns(const RandomParameterSpecification& specification,
                                             const RestrictedStart& start);

// The fit with those spreads turned positive.
Fit WithPositiveScales(Fit fit, const RandomParameterSpecification& specification,
                       const RestrictedStart& start);

// The fit of the mixture by maximum likelihood, as a MixtureRecipe's fit, which ends with those
// spreads positive. The draws (Halton points, or a few pseudo-random ones) are not symmetric, so
// that the likelihood at a spread turned is not the one where a search ends at a negative spread:
// the search goes on from the spreads turned, and a spread that ends below zero again is held at
// 0, so that the log likelihood is that of the estimates shown and of ;Start=B;Maxit=0.
Fit FitWithPositiveScales(Engine& engine, const EstimationSample& sample,
                          const RandomParameterSpecification& specification,
                          const Likelihood& likelihood, const RestrictedStart& start,
                          const FitRequest& request);

// The variances of the random effects, with the variables that define each.
void ShowRandomEffects(Engine& engine, const RandomParameterSpecification& specification,
                       VectorView b);

}  // namespace rorode
