// Stacked data, in which a group takes consecutive observations: setting them up.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "common/handles.h"
#include "common/options/general_options.h"
#include "common/panel_groups.h"

namespace rorode {

class Engine;
struct Command;

// The variables of SETCHOICE, which may have been deleted since: engine.table<ChoiceSetup>().
struct ChoiceSetup {
  struct Variables {
    VariableId group;       // identifies the person; ONE when there is no such grouping
    VariableId choice;      // identifies the task
    VariableId set_size;    // CSET
    VariableId task_count;  // NSET
  };
  std::optional<Variables> variables;
};

// SETPANEL and SETGROUP.
void RunSetPanelCommand(Engine& engine, const Command& command);
void RunSetChoiceCommand(Engine& engine, const Command& command);
void RunReorderCommand(Engine& engine, const Command& command);

}  // namespace rorode
