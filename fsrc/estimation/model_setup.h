// Small services of estimators as they set up.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/messages.h"
#include "criteria/estimation_sample.h"
#include "numerics/quadrature.h"

namespace rorode {

class Engine;
struct FitRequest;
struct Limit;
struct ModelOptions;
struct SimulationOptions;

// Ends the command if a model has more parameters than the limit, which is 150 for most.
void CheckModelSize(Engine& engine, size_t parameters, size_t limit = 150);
// The same with the limit that the fit is asked for.
void CheckModelSize(Engine& engine, size_t parameters, const FitRequest& request);

// For models that cannot honour ;Wts or ;Cluster: the option is removed, and the user is told.
void DropWeights(Engine& engine, ModelOptions& options);
void DropWeights(Engine& engine, EstimationSample& sample);
void DropClusters(Engine& engine, ModelOptions& options);
// The cluster sandwich is built on the weighted scores, so it corrects for choice-based sampling
// as well, and takes the place of that sandwich.
void DropChoiceBasedBesideClusters(Engine& engine, ModelOptions& options);
// The same for any other option that the model sets aside: it is reset, and the user is told.
template <typename Value>
void DropOption(Engine& engine, Value& option, std::string_view name) {
  if (option != Value{}) WarnNotApplied(engine, name);
  option = Value{};
}

// The draws of a simulation (;Draws, ;Halton and their like), and but for its support points or
// classes ;Pts, set aside by a model that simulates nothing.
void DropDraws(Engine& engine, SimulationOptions& simulation, bool keeps_points);

// Error 1140 for ;RPM or ;LCM (or a verb that implies one of them) on a model that has neither
// form:
// "<model> with random parameters" or "<model> with latent classes".
[[noreturn]] void FailMixtureNotAvailable(Engine& engine, std::string_view model,
                                          const ModelOptions& options);

// The random-parameters form (;RPM) of a model goes to the estimator of that form; a latent-class
// form that the model lacks ends with error 1140, as above.
void EstimateMixtureForm(Engine& engine, std::string_view model, const ModelOptions& options);

// The Gauss-Hermite rule in force (;Hpt), for expectations over a standard normal variable.
QuadratureRule NormalRule(const ModelOptions& options);
// The Gauss-Laguerre rule in force (;Lpt).
QuadratureRule LaguerreRule(const ModelOptions& options);

// An item of ;Limits, constant or variable, for each observation.
Series GatherLimit(Engine& engine, const EstimationSample& sample, const Limit& limit);

// Ends the command unless the cell limits of every observation increase.
void CheckGroupedLimitsOrder(Engine& engine, const SeriesList& limits);

struct EvaluationPoint {
  std::string label;  // At most 8 characters.
  Vector values;
};

// Where the partial effects of ;Margin are wanted: at the means of the groups of ;Margin=variable,
// at the means of the sample ("All Obs."), and at the vectors of ;Margin=matrix, in that order.
std::vector<EvaluationPoint> SetUpPartialEffects(Engine& engine, const ModelOptions& options,
                                                 const EstimationSample& sample,
                                                 const SeriesList& variables, Vector means);

}  // namespace rorode
