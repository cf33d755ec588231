// LOCAL: scalars, matrices and variables that hide the user's own until the run of a procedure
// ends.
#pragma once

#include <string_view>
#include <vector>

#include "common/handles.h"

namespace rorode {

class Engine;

class LocalNames {
 public:
  explicit LocalNames(Engine& engine) : engine_(engine) {}
  LocalNames(const LocalNames&) = delete;
  LocalNames& operator=(const LocalNames&) = delete;
  // Removes them.
  ~LocalNames();

  // Takes the text of LOCAL;Scalar=list;Matrix=list;Variable=list. Only the first of a run counts.
  void Declare(std::string_view text);

 private:
  Engine& engine_;
  std::vector<ScalarId> scalars_;
  std::vector<MatrixId> matrices_;
  std::vector<VariableId> variables_;
};

}  // namespace rorode
