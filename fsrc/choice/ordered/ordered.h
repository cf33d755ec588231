// ORDERED, OLOGIT, IVOP and PCOR.
#pragma once

namespace rorode {

class Engine;
struct ModelOptions;

void EstimateOrderedChoice(Engine& engine, const ModelOptions& options);
void EstimatePolychoricCorrelation(Engine& engine, const ModelOptions& options);

}  // namespace rorode
