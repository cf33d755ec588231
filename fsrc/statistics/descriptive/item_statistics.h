// ALPHA: the reliability of a scale that is the sum of its items.
#pragma once

namespace rorode {

class Engine;
struct ModelOptions;

void ComputeItemStatistics(Engine& engine, const ModelOptions& options);

}  // namespace rorode
