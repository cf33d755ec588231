// The steps of the kinds of model with random parameters, each in the file of its family: for
// those files only.
#pragma once

#include <cstddef>
#include <optional>
#include <span>

#include "criteria/estimation_sample.h"
#include "estimation/fit_request.h"
#include "panel_mixtures/random_parameters/model_kinds.h"

namespace rorode {

class Engine;
struct ModelOptions;

namespace detail {

// ---- Counts and the size distributions of LOGLINEAR.

// The logarithms of ;Exposure, or no series without it.
Series LogExposure(Engine& engine, const ModelOptions& options, const EstimationSample& sample);
ModelKind CountKindOf(Engine& engine, const ModelOptions& options);
std::optional<ModelKind> SizeKindOf(const ModelOptions& options);
PooledModel FitPooledCounts(Engine& engine, const ModelOptions& options, const ModelKind& kind,
                            const EstimationSample& sample, const SeriesList& x,
                            std::span<const size_t> order, const FitRequest& request);
PooledModel FitPooledSizes(Engine& engine, const ModelOptions& options, const ModelKind& kind,
                           const EstimationSample& sample, const SeriesList& x,
                           const FitRequest& request);

// ---- Binary, ordered, two-equation and selection models.

ModelKind ProbitKindOf(Engine& engine, const ModelOptions& options);
ModelKind BivariateProbitKindOf(Engine& engine, const ModelOptions& options);
ModelKind SelectionKindOf(Engine& engine, const ModelOptions& options);
// The ordered model's pooled fit, shown, with its coefficients put in the order of `x`.
PooledModel FitPooledOrderedProbabilities(Engine& engine, const ModelOptions& options,
                                          const ModelKind& kind, const EstimationSample& sample,
                                          const SeriesList& x, std::span<const size_t> order);
PooledModel FitPooledProbits(Engine& engine, const ModelOptions& options, const ModelKind& kind,
                             const EstimationSample& sample, const SeriesList& x,
                             std::span<const size_t> order, const FitRequest& request);
PooledModel FitPooledTwoParts(Engine& engine, const ModelOptions& options, const ModelKind& kind,
                              const EstimationSample& sample, const SeriesList& x,
                              std::span<const size_t> order, const FitRequest& request);
PooledModel FitPooledSelection(Engine& engine, const ModelOptions& options, const ModelKind& kind,
                               const EstimationSample& sample, const SeriesList& x,
                               std::span<const size_t> order, const FitRequest& request);

}  // namespace detail
}  // namespace rorode
