// ;MCS: choices drawn from the utilities that the response variable holds.
#pragma once

#include <cstddef>
#include <optional>

#include "common/handles.h"
#include "numerics/matrix.h"

namespace rorode {

class Engine;
struct ModelOptions;

// ;MCS: the response variable holds the utility of each row, and a choice is drawn from it with
// extreme value disturbances of variance 1, the largest utility being chosen. The variable is given
// back its utilities when the command ends, however it ends.
class SimulatedChoices {
 public:
  SimulatedChoices(Engine& engine, const ModelOptions& options, size_t alternatives);
  ~SimulatedChoices();
  SimulatedChoices(const SimulatedChoices&) = delete;
  SimulatedChoices& operator=(const SimulatedChoices&) = delete;

  bool active() const { return variable_.has_value(); }

 private:
  // sqrt(6)/pi
  static constexpr double kGumbelScale = 0.779697;
  Engine& engine_;
  std::optional<VariableId> variable_;
  Vector utilities_;
};

}  // namespace rorode
