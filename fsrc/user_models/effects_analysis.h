// PARTIALS and SIMULATE: the effects of variables on what the last model predicts (or on a function
// of the user's), and that prediction under scenarios, averaged over the sample or at its means,
// with delta-method or simulated standard errors.
#pragma once

#include <string>

namespace rorode {

class DataAreaState;
class Engine;
struct FittedModel;
struct ModelOptions;

void RunEffectsAnalysis(Engine& engine, const ModelOptions& options);

// What the model predicts, as the tables of PARTIALS and LASTMODEL name it: "Probit:Probability
// (Y=1)", "Linear Regression Function".
std::string PredictionTitle(const FittedModel& model, const DataAreaState& data);

}  // namespace rorode
