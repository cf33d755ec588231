// What an EXECUTE command asks for.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/handles.h"
#include "estimation/replication/resampling.h"
#include "kernel/subsamples.h"

namespace rorode {

// ;name=first,last,step
struct ScalarLoop {
  ScalarId scalar;
  double step = 1.0;
};

// ;Sample: one pass for each of these rows.
struct RowLoop {
  Sample rows;
};

// FOR[[tag]=list]
struct TagLoop {
  std::string name;  // as it was written, with its brackets or braces
  std::vector<Subsample> subsamples;
};

// ;:name=list
struct VariableLoop {
  std::string name;
  std::vector<VariableId> variables;
};

// ;While and ;Until
struct ConditionExit {
  std::string condition;
  bool goes_on_if = true;
};

// ;Query, and ;Query=scalar
struct QueryExit {
  std::optional<ScalarId> scalar;
};

// ;Imputation=labels and ;Report
struct ImputationRun {
  std::vector<std::string> model_names;
  bool shows_progress = false;
};

struct ExecutePlan {
  std::vector<std::string> commands;
  std::size_t repetitions = 1;
  // What differs from one pass to the next.
  std::variant<std::monostate, ScalarLoop, RowLoop, TagLoop, VariableLoop> loop;
  // What ends the run, if not the number of repetitions.
  std::variant<std::monostate, ConditionExit, QueryExit> exit;
  std::array<std::optional<double>, 3> thresholds;  // ;T(j)=value

  std::optional<BootstrapSettings> resampling;
  std::optional<ImputationRun> imputation;

  bool ignores_errors = false;
  bool echoes = false;
  bool silent = false;
  bool load_only = false;
};

// Reads the specifications, loads the procedure and gives the loop scalar its first value.
ExecutePlan ParseExecute(Engine& engine, std::string_view text);

}  // namespace rorode
