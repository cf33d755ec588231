// A command as its handler gets it, and the way from one command to another.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/verbs.h"

namespace rorode {

class Engine;
struct ModelOptions;

struct Command {
  CommandNumber number = CommandNumber::Stop;
  ModelCode model = ModelCode::None;  // when the number is Model
  std::string verb;                   // the whole word as typed, in capitals: "REGRESS"

  // The specifications: what stands between the first ";" and the "$", in capitals and without
  // blanks, but for titles and file names. A path in double quotes still has them (see Unquote).
  // `Regress ; Lhs = y ; Rhs = one, x $` gives "LHS=Y;RHS=ONE,X".
  std::string text;
  // The same stretch with its letter case and blanks.
  std::string typed;
};

// Supplied by the kernel, which alone knows every command.
class Dispatcher {
 public:
  virtual void RunNestedCommand(std::string_view command) = 0;
  virtual void HandOverTo(ModelCode model, const ModelOptions& options) = 0;

  // Inline data are read from the lines that follow the command: nothing at the end of the input.
  virtual std::optional<std::string> NextInputLine() = 0;
  virtual void PutBackInputLine(std::string line) = 0;

 protected:
  ~Dispatcher() = default;
};

// Runs one whole command ("MATRIX;a=b$") without echo. Its errors are thrown to the caller. Where a
// direct call points the right way, make that call instead.
void RunNestedCommand(Engine& engine, std::string_view command);

// Lets the estimator of another model code carry out the command.
void HandOverTo(Engine& engine, ModelCode model, const ModelOptions& options);

}  // namespace rorode
