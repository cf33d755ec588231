// The censored, truncated and grouped regressions with latent classes (;LCM).
#pragma once

namespace rorode {

class Engine;
struct ModelOptions;

void EstimateLatentClassLimited(Engine& engine, const ModelOptions& options);

// TOBIT;Model=IHS with latent classes: two classes of the tobit whose positive outcomes are
// transformed by asinh(theta y) / theta, each with its own scale exp(w'd), w being ONE and ;Hfn,
// and its own normal effect of the individual, integrated over ;Pts Halton draws (100 without).
void EstimateLatentClassTransformedTobit(Engine& engine, const ModelOptions& options);

}  // namespace rorode
