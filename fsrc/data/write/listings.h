// The listings of LIST.
#pragma once

#include <span>

#include "common/handles.h"
#include "data/write/observation_table.h"
#include "data/write_commands.h"

namespace rorode {

// In blocks of five columns. The user is asked before a long listing.
void ListObservations(Engine& engine, const ObservationTable& table);

// As the MATRIX commands that would make them.
void ListMatrices(Engine& engine, std::span<const MatrixId> matrices);

void ListConstructedVariables(Engine& engine, const SelectionTerms& selection);

}  // namespace rorode
