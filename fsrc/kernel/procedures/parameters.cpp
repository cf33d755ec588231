/*
 * Makes a stored procedure the current one, with arguments put in place of its parameters.
 * LoadProcedure checks the call and substitutes in a copy, so the stored commands can be used
 * again with other arguments.
 */
#include "kernel/procedures/parameters.h"

#include "common/engine.h"
#include "common/messages.h"
#include "common/names.h"
#include "common/procedure_library.h"
#include "common/scanning.h"
#include "common/text.h"
#include "format/format.h"

namespace rorode {
namespace {

// The underscore is not a delimiter, so a parameter X is left alone in X_1.
bool IsDelimiter(char c) { return IsOneOf(c, "()<>[]{}!#$%\\,?;:|&~=*-+/^@\"'"); }

// A parameter is replaced where it stands between delimiters, or after the "B_" of a coefficient.
std::string SubstituteProcedureParameters(std::string_view command,
                                          const std::vector<std::string>& parameters,
                                          const std::vector<std::string_view>& arguments) {
  constexpr std::string_view kCoefficient = "B_";
  std::string text;
  for (size_t i = 0; i < command.size();) {
    const bool in_label = command.substr(0, i).ends_with(kCoefficient);
    const std::string_view rest = command.substr(i);
    const auto stands_here = [&](const std::string& name) {
      return rest.starts_with(name) && rest.size() > name.size() && IsDelimiter(rest[name.size()]);
    };
    // Setting k to the end skips the search where no name may start.
    size_t k = i > 0 && (in_label || IsDelimiter(command[i - 1])) ? 0 : parameters.size();
    while (k < parameters.size() && !stands_here(parameters[k])) ++k;

    if (k == parameters.size()) {
      text += command[i++];
    } else {
      // After B_ the argument is cut so that the whole stays within kNameLength: with 8, INCOME12
      // becomes B_INCOME.
      text += arguments[k].substr(0, in_label ? kNameLength - kCoefficient.size() : rest.npos);
      // Moving on by at least one keeps an empty parameter name from looping forever.
      i += std::max<size_t>(parameters[k].size(), 1);
    }
  }
  return text;
}

}  // namespace

void LoadProcedure(Engine& engine, std::string_view call) {
  ProcedureLibrary& library = engine.table<ProcedureLibrary>();
  const std::optional<ProcedureId> id = library.Find(ShortName(Before(call, '(')));
  const bool has_arguments = Contains(call, "(");
  // Brackets must be closed, and present exactly when the procedure has parameters.
  if (!id || has_arguments != call.ends_with(')') ||
      has_arguments == library[*id].parameters.empty()) {
    Fail(engine, Message::ProcedureUnknown);
  }
  const Procedure& procedure = library[*id];
  std::vector<std::string> commands = procedure.commands;
  if (has_arguments) {
    call.remove_suffix(1);
    const std::vector<std::string_view> arguments = SplitOutsideBrackets(After(call, '('), ',');
    if (arguments.size() != procedure.parameters.size()) {
      Fail(engine, Message::ProcedureParameterCount,
           format::Text("('Expected',I3,' parameters for ',A8,'. Found',I3,'.')",
                        procedure.parameters.size(), library.name(*id), arguments.size()));
    }
    for (std::string& command : commands) {
      command = SubstituteProcedureParameters(command, procedure.parameters, arguments);
    }
  }
  // Set last, so a refused call leaves the previous procedure current.
  library.current = std::move(commands);
}

}  // namespace rorode
