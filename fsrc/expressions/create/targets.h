// The variables and namelists that receive the results of CREATE.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/term.h"

namespace rorode {

class Engine;

// The variable that a word names, made if it is new.
VariableId CreateTarget(Engine& engine, std::string_view word);

// The members of a namelist that is to receive results. Fails on ONE and on a computed term.
std::vector<VariableId> WritableMembers(Engine& engine, const TermList& members);

// Up to six characters of the stem, and the number with at least `digits` digits: REGION01.
std::string NumberedName(std::string_view stem, size_t number, size_t digits);

bool HasRoomForNamelist(Engine& engine, std::string_view name);
// Makes or replaces it; fails if a namelist cannot have the name. A failed command does not take
// this back, so it comes last.
void StoreNamelist(Engine& engine, std::string_view name, TermList members);

}  // namespace rorode
