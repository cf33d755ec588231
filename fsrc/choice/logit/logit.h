// LOGIT, MLOGIT, BURR, ARCTANGENT, SEQLOGIT and SEMIPARAMETRIC; and FEMLOGIT.
#pragma once

namespace rorode {

class Engine;
struct ModelOptions;

void EstimateLogitModel(Engine& engine, const ModelOptions& options);

// Fixed effects for choices among alternatives, with a row for each alternative in each period.
void EstimateFixedEffectsLogit(Engine& engine, const ModelOptions& options);

}  // namespace rorode
