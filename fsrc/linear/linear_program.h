// MINIMIZE or MAXIMIZE ;Alg=Simplex ;Lhs=c ;Rhs=A ;Limits=lower,upper: a linear program.
#pragma once

namespace rorode {

class Engine;
struct ModelOptions;

// Each row of A has the coefficients of a constraint and then its lower and upper limits.
void SolveLinearProgram(Engine& engine, const ModelOptions& options);

}  // namespace rorode
