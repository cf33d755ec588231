// CREATE, which makes and changes variables.
#pragma once

#include <optional>
#include <string_view>

#include "common/handles.h"
#include "numerics/matrix.h"

namespace rorode {

class Engine;

// Carries out "NAME=STK(...)". It changes the sample, and so belongs to a room above this one.
using StackRoutine = void (*)(Engine& engine, std::string_view text);

// Runs the specifications of a CREATE: "Z=LOG(X);IF(Z>0)D=1". Any failure is reported and thrown;
// unless it came from computing some rows, the data are then as they were.
void RunCreateCommand(Engine& engine, std::string_view text, StackRoutine stack = nullptr);

// GROUPSIZE: for each observation of the sample, the length of its run of equal values of
// `stratum`. Reports a missing value or an overlong run, and then fails.
Vector GroupSizeOfEachObservation(Engine& engine, VariableId stratum);

// What a lag or lead gives outside the sample, set by CREATE;[LAG]=value$.
// engine.table<LagFallbackValue>()
struct LagFallbackValue {
  std::optional<double> value;  // missing unless it has been set
};

}  // namespace rorode
