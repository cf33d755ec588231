// PROC = name(parameters) ... ENDPROC, and PROC;DELETE.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rorode {

class Engine;

class ProcedureCapture {
 public:
  explicit ProcedureCapture(Engine& engine) : engine_(engine) {}

  // True if the statement has been dealt with: it opens, closes or belongs to a procedure.
  bool Takes(std::string_view statement);

  // Stores the procedure that is being entered, if there is one.
  void Finish();

 private:
  void Begin(std::string_view statement);
  void Add(std::string command);

  struct Draft {
    std::string header;  // "NAME(A,B)"; empty for a procedure without a name
    std::vector<std::string> commands;
    std::size_t characters = 0;
    // Past the room of a procedure the rest of it is passed over, and nothing is stored.
    bool too_long = false;
  };

  Engine& engine_;
  std::optional<Draft> draft_;
};

}  // namespace rorode
