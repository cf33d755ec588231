// REGRESS;Model=GARCH(p,q), and GARCH(p,q,1) with the conditional variance in the mean.
#pragma once

namespace rorode {

class Engine;
struct ModelOptions;

// False, with a note to the user, if q is 0: the model is then a plain regression.
bool EstimateGarchModel(Engine& engine, const ModelOptions& options);

}  // namespace rorode
