// The command TARNEX and the verbs of its family (DISCRETE CHOICE, CLOGIT, ...): models of a choice
// among alternatives, from data with a row for each alternative of a situation, or one row for each
// situation.
#pragma once

namespace rorode {

class Engine;
struct ModelOptions;

void EstimateDiscreteChoiceModel(Engine& engine, const ModelOptions& options);

// NLCONVERT, CLCONVERT: data with one row for each individual become a row for each alternative.
void RunChoiceDataConversion(Engine& engine, const ModelOptions& options);

}  // namespace rorode
