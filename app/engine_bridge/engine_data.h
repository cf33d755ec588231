// What the windows may read of the engine's tables. There is no lock: never during a run.
#pragma once

#include <string>
#include <vector>

namespace rorode {

class Engine;

class CEngineData {
 public:
  explicit CEngineData(Engine& engine) : engine_(engine) {}

  // In the order of the tables. The constant ONE is not among the variables, nor are the
  // variables in which the engine marks samples, which hold no data for a model to use.
  std::vector<std::string> GetVariableNames() const;
  std::vector<std::string> GetMatrixNames() const;
  std::vector<std::string> GetNamelistNames() const;
  // The selection equation held for a later model has two binary indicators (a bivariate probit).
  bool HoldsTwoIndicatorSelection() const;
  // The draws of the simulated estimators, as DEFAULTS leaves them.
  int GetSimulationDraws() const;

 private:
  Engine& engine_;
};

}  // namespace rorode
