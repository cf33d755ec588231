// WALD: functions of the last estimates, their standard errors and the joint test that all of them
// are zero.
#pragma once

namespace rorode {

class Engine;
struct ModelOptions;

// The functions ;Fn1=, ;Fn2=, ... of the parameters named by ;Labels (B1, B2, ... without it),
// which take the values of ;Start or of B, with the covariance of VARB or of ;Covariance=matrix.
// They are computed at the means of the data they read, or with ;Average averaged over the sample;
// their covariance by the delta method, or with ;K&R by simulation. Stores WALDFNS, VARWALD,
// JACOBIAN and the scalar WALD, and leaves the model's own results as they are.
void RunWaldCommand(Engine& engine, const ModelOptions& options);

}  // namespace rorode
