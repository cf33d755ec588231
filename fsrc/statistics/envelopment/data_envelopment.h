// FRONTIER;Alg=DEA: data envelopment analysis, and in a panel the Malmquist index.
#pragma once

namespace rorode {

class Engine;
struct ModelOptions;

void EstimateDataEnvelopment(Engine& engine, const ModelOptions& options);

}  // namespace rorode
