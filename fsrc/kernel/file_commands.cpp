/*
 * Opens and closes the output and export files, and picks out the statement that names a command
 * file for the loop to read. The export file lives in an engine table and the output file in the
 * engine's output; write errors on the export file show up when it is flushed or closed, and are
 * reported then.
 */
#include "kernel/file_commands.h"

#include "common/engine.h"
#include "common/export_file.h"
#include "common/messages.h"
#include "common/output.h"
#include "common/run_control.h"
#include "common/scanning.h"
#include "common/text.h"
#include "kernel/statement.h"

namespace rorode {
namespace {

std::string FileName(const Command& command) { return Unquote(After(command.text, '=')); }

void CloseExportFile(Engine& engine) {
  if (!engine.table<ExportFile>().Close()) ReportNumberedMessage(engine, Message::WriteError);
}

}  // namespace

void RunFileCommand(Engine& engine, const Command& command) {
  // Refused inside a procedure, and also when the command names nothing.
  if (engine.run().procedure || command.text.empty() || command.text.starts_with('$')) {
    Fail(engine, Message::FilesInProcedure);
  }
  // Four letters decide, so "OUTPUT=" and "OUTP=" are the same.
  const std::string_view role = std::string_view(command.text).substr(0, 4);
  if (role == "FILE") Fail(engine, Message::OpenFileNotValid);
  if (role != "INPU" && role != "OUTP" && role != "EXPO") {
    Fail(engine, Message::ExpectedFileSpecification);
  }
  const std::string path = FileName(command);
  if (path.empty()) return;

  // An export file still open is closed first, so that a failed write to it is reported before the
  // new one takes its place.
  if (role == "EXPO") CloseExportFile(engine);
  const bool opened =
      role == "EXPO" ? engine.table<ExportFile>().Open(path) : engine.out().OpenFile(path);
  if (!opened) FailToOpenFile(engine, path);
}

void CloseOutputFiles(Engine& engine, const Command& command) {
  if (!command.text.starts_with("EX")) return engine.out().CloseFile();
  // Three empty lines end the export file.
  for (int i = 0; i < 3; ++i) engine.table<ExportFile>().WriteLine("");
  CloseExportFile(engine);
}

std::optional<std::string> InputFileNamedBy(Engine& engine, std::string_view statement) {
  // Looks at the verb first, so that other statements are not parsed here.
  if (FirstFourLetters(statement) != "OPEN") return std::nullopt;
  const Command command = ParseCommand(engine, statement);
  // An INPUT without a file name counts as no input file.
  if (!command.text.starts_with("INPU") || FileName(command).empty()) return std::nullopt;
  return FileName(command);
}

void FlushOutputFiles(Engine& engine) {
  engine.out().FlushFile();
  if (!engine.table<ExportFile>().Flush()) ReportNumberedMessage(engine, Message::WriteError);
}

}  // namespace rorode
