// Listwise deletion.
#pragma once

#include "common/term.h"

namespace rorode {

// Takes the observations in which any of the terms is missing out of the current sample. If none
// would be left, it lists the terms that are to blame, leaves the sample alone and ends the
// command.
void DeleteIncompleteObservations(Engine& engine, const TermList& terms);

// The observations of the current sample in which any of the terms is missing. `regression` names
// the columns of a least squares fit that the command makes next over the sample, its regressors
// and then y: where they hold every term, the pass that looks at the terms forms their moments
// too, and keeps them for the fit in `PreparedMoments`.
size_t CountIncompleteObservations(Engine& engine, const TermList& terms,
                                   const TermList& regression = {});

// Without SKIP the missing-value code is a number like any other, which is seldom what is meant:
// warns that `incomplete` observations use it as data, if there are any.
void WarnOfMissingValuesTakenAsData(Engine& engine, size_t incomplete);

}  // namespace rorode
