// BINARY CHOICE: scenarios and plots for a model whose coefficients the user gives.
#pragma once

namespace rorode {

class Engine;
struct ModelOptions;

void AnalyzeBinaryChoice(Engine& engine, const ModelOptions& options);

}  // namespace rorode
