// The compiled statements of a CREATE command, and the pass that runs them over the sample.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "common/handles.h"
#include "expressions/language/formula.h"
#include "expressions/language/frame.h"

namespace rorode {

class Engine;
class Sample;

struct CreateStatement {
  // An IF or ELSE governs its own statement; as a block, all of them up to the next marker.
  enum class Marker { None, If, Else, BlockIf, BlockElse, EndIf };

  struct Assignment {
    VariableId variable;
    Register target;
    bool is_new;  // the variable is then 0 in the rows in which the statement is not carried out
    Formula value;
  };

  Marker marker = Marker::None;
  std::optional<Formula> condition;
  std::optional<Assignment> assignment;  // none for a marker that stands alone
};

// The rows in which a statement could not be computed.
class FaultLog {
 public:
  void Add(VariableId variable, size_t statement, size_t row, Fault fault);
  bool empty() const { return first_.empty(); }
  void Report(Engine& engine) const;

 private:
  struct Entry {
    VariableId variable;
    size_t statement;
    size_t row;
    Fault fault;
  };

  std::vector<Entry> first_;
  std::array<size_t, std::size(kFunctionStatusLabels)> counts_{};
};

// Runs every statement for each of `rows` in turn, so a lag sees what earlier rows were given.
FaultLog RunCreatePass(Engine& engine, const std::vector<CreateStatement>& statements, Frame& frame,
                       const Sample& rows);

}  // namespace rorode
