// CLASSIFY: assigning observations to classes by normal densities and prior probabilities.
#pragma once

namespace rorode {

class Engine;
struct ModelOptions;

void RunDiscriminantAnalysis(Engine& engine, const ModelOptions& options);

}  // namespace rorode
