// What is done for every model once its specifications have been read.
#pragma once

#include "kernel/options/option.h"

namespace rorode {

class Sample;

// Settles the fields that depend on several options, and fails unless the command is complete.
void CompleteOptions(Engine& engine, ModelOptions& options);

// Leaves out incomplete observations, scales the weights and checks the groups; the sample before
// the command's IF[...] tells whether that cut into the groups of ;Pds.
void PrepareSample(Engine& engine, ModelOptions& options, const ParserRequests& requests,
                   const Sample& before_condition);

// Makes or empties the variables that the model is to fill, over the current sample as it was
// before the model left out its incomplete observations: no row keeps the figure of an earlier
// model.
void PrepareResultVariables(Engine& engine, ModelOptions& options, const ParserRequests& requests,
                            const Sample& current);

}  // namespace rorode
