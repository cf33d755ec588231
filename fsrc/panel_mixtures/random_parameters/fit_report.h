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
#include "criteria/mixed_likelihood.h"
#include "criteria/parameter_layout.h"
#include "criteria/series.h"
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
// own parameters are those of its density, and the closed skew normal keeps none.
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

// The spreads whose sign the likelihood does not see, turned positive: with ;Cor, a column of the
// Cholesky factor, whose sign is that of the draw it multiplies; and the deviations of the effects.
Fit WithPositiveScales(Fit fit, const RandomParameterSpecification& specification,
                       const RestrictedStart& start);

// The variances of the random effects, with the variables that define each.
void ShowRandomEffects(Engine& engine, const RandomParameterSpecification& specification,
                       VectorView b);

}  // namespace rorode
