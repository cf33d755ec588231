// What is known about the data beyond their values. Each is an engine.table<...>().
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/handles.h"

namespace rorode {

class Engine;

// SETPANEL's two variables. Either may have been deleted since: ask CurrentPanel.
struct PanelSetup {
  struct Variables {
    VariableId group;       // identifies the group
    VariableId group_size;  // holds the number of observations of the group
  };
  std::optional<Variables> variables;
};
std::optional<PanelSetup::Variables> CurrentPanel(Engine& engine);

// Labels of up to 16 characters for the first rows of the data; none unless READ brought them.
struct ObservationLabels {
  std::vector<std::string> labels;
  std::string heading;  // the name of the column that held them
  std::string_view of_row(std::size_t row) const {
    return row < labels.size() ? std::string_view(labels[row]) : std::string_view();
  }
};

// Two sets of observation tags: one that READ brings and one that CREATE's GROUPS makes. A set has
// a bracketed name, "[REG]", and the variable of that name holds each row's tag, packed as a
// number.
struct ObservationTagTable {
  std::array<std::string, 2> names;
};
// The variable of the tag set with this bracketed name.
std::optional<VariableId> FindTagSet(Engine& engine, std::string_view name);
// The variable that holds the group numbers of the last GROUPS.
inline constexpr std::string_view kGroupSetVariable = "GROUPSET";

// The string variables ST0, ST1 and ST2.
struct StringTable {
  static constexpr std::size_t kMaxLength = 1000;
  std::array<std::string, 3> texts;
};

}  // namespace rorode
