// PROBIT, COMPLOG and GOMPERTZ.
#pragma once

namespace rorode {

class Engine;
struct ModelOptions;

void EstimateBinaryChoice(Engine& engine, const ModelOptions& options);

}  // namespace rorode
