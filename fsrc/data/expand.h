// EXPAND(x) and #x in the lists of a model command: dummy variables for the categories of x.
#pragma once

#include <string>
#include <string_view>

namespace rorode {

class Engine;

// Makes the dummies of every such item of the list, over the current sample, and enters them in the
// ExpandTable, where ExpandVariableList finds them. The lowest category is the base and is not
// listed. Reports what is wrong, and then fails.
void ExpandCategoricalVariable(Engine& engine, std::string_view list);

// Deletes the dummies of the last model command, before the next one makes its own.
void SubstituteExpandLists(Engine& engine);

// "REGION=3", in 8 characters.
std::string FormatCategoryLabel(std::string_view name, int value);

}  // namespace rorode
