// The binary choice models with latent classes (;LCM): probit, logit, complementary log log and
// Gompertz, of a binary outcome or of proportions.
#pragma once

#include "numerics/probability/links.h"

namespace rorode {

class Engine;
struct ModelOptions;

void EstimateLatentClassBinaryChoice(Engine& engine, const ModelOptions& options, LinkCdf link);

}  // namespace rorode
