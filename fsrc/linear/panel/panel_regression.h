// REGRESS and 2SLS with ;Panel.
#pragma once

namespace rorode {

class Engine;
struct ModelOptions;

void EstimatePanelRegression(Engine& engine, const ModelOptions& options);

}  // namespace rorode
