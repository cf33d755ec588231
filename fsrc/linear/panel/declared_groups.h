// The groups into which ;Pds= or ;Str= divides the current sample, usable rows or not.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/handles.h"
#include "criteria/group_layout.h"

namespace rorode {

class Engine;
struct ModelOptions;

struct DeclaredGroups {
  GroupLayout layout;
  // If the groups lie scattered through the sample: its observations, group by group.
  std::vector<size_t> order;
  // The names of the variables that hold each row's group and the size of that group.
  std::string identifier;
  std::string counter;

  bool scattered() const { return !order.empty(); }
};

// Serves ;Reorder, finds the groups, and keeps _STRATUM, _GROUPTI and NPERIOD.
DeclaredGroups DeclareGroups(Engine& engine, const ModelOptions& options);

// Writes each group's value into its rows of the named variable, which takes the name from a
// matrix if need be. Nothing if there is no room for it.
std::optional<VariableId> StoreGroupVariable(Engine& engine, const DeclaredGroups& groups,
                                             std::string_view name, VectorView values);

}  // namespace rorode
