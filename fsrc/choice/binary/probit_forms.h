// The estimators that PROBIT chooses among, and what they share.
#pragma once

#include <optional>
#include <string_view>

#include "choice/binary/binary_model.h"
#include "estimation/fit_request.h"
#include "estimation/results/model_report.h"

namespace rorode {

struct Grouping;

// One of the three distributions, with the names that it goes by.
struct ProbitLink {
  LinkCdf cdf;
  std::string_view title;
  std::string_view random_effects_title;
  std::string_view name;
  std::string_view plot_name;
  PredictionKind stored_kind;
  PredictionKind random_effects_kind;

  bool is_normal() const { return cdf == LinkCdf::Normal; }
};

const ProbitLink& LinkOf(const ModelOptions& options);

// The least squares coefficients of the outcome, or of the transformed proportions where it has
// some (HasProportions), on the sample's regressors. ;OLS shows that regression.
Vector BinaryStartValues(Engine& engine, const ModelOptions& options,
                         const EstimationSample& sample, bool has_proportions);

// What the results box says of ;Robust and ;Choice based sampling.
void AddSandwichNotes(std::vector<std::string>& notes, const ModelOptions& options, const Fit& fit);

// What it says of a panel, from which `skipped` groups were left out for missing data.
void AddPanelNotes(std::vector<std::string>& notes, const Grouping& periods, size_t groups,
                   size_t skipped);

// ;Hold keeps the probit of the sample's outcome on ;Rhs at `fit` for SELECT, and ;Hold(IMR=name)
// its inverse Mills ratio there, the generalised residual.
void HoldProbitEquation(Engine& engine, const ModelOptions& options, const EstimationSample& sample,
                        const Fit& fit);

inline constexpr char kIndexHeading[] = "Index function for probability";

struct PooledProbit {
  Fit fit;
  std::optional<ChiSquaredTest> random_effects_test;
};

// The model asked for; or, as a step, the pooled fit that starts another, which shows its results
// and keeps only the equation of ;Hold.
PooledProbit EstimateSingleIndexProbit(Engine& engine, const ModelOptions& options,
                                       FitRequest request, const EstimationSample& sample,
                                       bool is_step = false);
void EstimateHeteroscedasticProbit(Engine& engine, const ModelOptions& options,
                                   const EstimationSample& sample);
void EstimatePartialObservability(Engine& engine, const ModelOptions& options,
                                  const EstimationSample& sample);
void EstimateRandomEffectsProbit(Engine& engine, const ModelOptions& options,
                                 const EstimationSample& sample);
void EstimateEndogenousProbit(Engine& engine, const ModelOptions& options,
                              const EstimationSample& sample);

}  // namespace rorode
