// The logit of utilities that the user writes as functions of named parameters and of the data
// (NLRPLOGIT): ;Labels=, ;Start=, ;Fn1=name=definition, ...; ;Model:U(names)=name/..., with some
// of the parameters random (;Fcn=label(type),...) over the individuals of a panel.
#pragma once

namespace rorode {

class Engine;
struct ModelOptions;

// Fits the model, reports it and keeps its results. A fault ends the command with its message.
void FitNonlinearUtilityLogit(Engine& engine, const ModelOptions& options);

}  // namespace rorode
