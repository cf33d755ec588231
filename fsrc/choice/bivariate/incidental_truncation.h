// INCIDENTAL: a regression whose sample was selected by a rule that is not observed.
#pragma once

namespace rorode {

class Engine;
struct ModelOptions;

void EstimateIncidentalTruncation(Engine& engine, const ModelOptions& options);

}  // namespace rorode
