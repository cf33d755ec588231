// The conditions of REJECT, INCLUDE, IF[...], WHILE, UNTIL, GOTO and DOIF: X>0&Y[-1]#2.
#pragma once

#include <cstddef>
#include <string_view>

#include "expressions/language/formula.h"
#include "expressions/language/frame.h"

namespace rorode {

class Engine;

// Compiled once and tested for any number of rows. Variables and scalars are read at each test;
// numbers, N and matrix elements are fixed when it is compiled. A missing value is a number like
// any other, and a lag counts data rows.
class Condition {
 public:
  // Reports what is wrong with the text, and then fails.
  Condition(Engine& engine, std::string_view text);

  // Both count from 0. The observation, which is what _OBS reads, is the row's place in the pass.
  bool HoldsAt(std::size_t row, std::size_t observation);
  // Outside a pass over the data, variables are read at the last observation of the sample.
  bool Holds();

 private:
  Engine* engine_;
  Frame frame_;
  Formula formula_;
};

inline bool ConditionHolds(Engine& engine, std::string_view text) {
  return Condition(engine, text).Holds();
}

// For a command whose conditions share a frame with its other formulas.
Formula CompileCondition(Engine& engine, Frame& frame, std::string_view text);
bool IsTrue(const Outcome& value_of_condition);

}  // namespace rorode
