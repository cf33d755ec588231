// ORDERED;QMV of a panel, or with ;RPM: the constants of its three equations are normal random
// effects of the individual.
#pragma once

namespace rorode {

class Engine;
struct ModelOptions;

void EstimateMixedMisreportedHealth(Engine& engine, const ModelOptions& options);

}  // namespace rorode
