// Stacked data, in which a group takes consecutive observations: setting them up and counting them.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "common/handles.h"
#include "common/options/general_options.h"

namespace rorode {

class DataAreaState;
class Engine;
class Sample;
struct Command;

enum class PanelFault { NotAMultiple, NonpositiveSize, LastGroupIncomplete };
std::string_view PanelFaultText(PanelFault fault);

struct PanelGroups {
  std::vector<std::size_t> sizes;
  std::optional<PanelFault> fault;  // for the caller to report, under its own number
};

// Cuts the sample into groups of a fixed size, or of the size that a variable has at the first
// observation of each. Without a grouping, every observation is a group.
PanelGroups CheckPanelGroupCounts(const DataAreaState& data, const Sample& sample,
                                  const Grouping& grouping);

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
