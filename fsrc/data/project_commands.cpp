/*
 * Carries out SAVE and LOAD. SAVE captures the session, streams it with the data columns to a
 * replacing file and commits that at the end. LOAD recognizes the form of the file, reads it into
 * an image, fits the data area to the cells at hand, restores the session and reports. Damaged or
 * invalid files surface as exceptions, which RunLoadCommand turns into messages according to the
 * form.
 */
#include "data/project_commands.h"

#include "common/command.h"
#include "common/engine.h"
#include "common/engine_host.h"
#include "common/messages.h"
#include "common/output.h"
#include "common/report_lines.h"
#include "common/run_control.h"
#include "common/scanning.h"
#include "common/text.h"
#include "data/project/project_file.h"
#include "data/project/session.h"
#include "format/bytes.h"
#include "format/files.h"

namespace rorode {
namespace {

constexpr std::string_view kExtension = ".vsw";

// The three other file keywords are tested first to get a message of their own. The path after the
// equals sign may be empty, and both commands then end without doing anything.
std::string ReadPath(Engine& engine, std::string_view text) {
  if (text.empty()) Fail(engine, Message::FilesInProcedure);
  if (text.starts_with("INPU") || text.starts_with("OUTP") || text.starts_with("EXPO")) {
    Fail(engine, Message::FileSpecificationRequired);
  }
  if (!text.starts_with("FILE")) Fail(engine, Message::ExpectedFileSpecification);
  return Unquote(After(text, '='));
}

// The columns are passed beside the image, because CaptureSession leaves them out.
void WriteProject(Engine& engine, const std::string& path, const ProjectExtension& extension) {
  std::optional<format::ReplacingFile> file = format::ReplacingFile::Open(path);
  if (!file) FailToOpenFile(engine, path);
  std::vector<ColumnView> columns;
  for (const VariableId variable : engine.data().variables()) {
    columns.push_back(engine.data().column(variable));
  }
  WriteProjectFile(CaptureSession(engine, extension), columns, [&](std::string_view bytes) {
    // Asked at each block, so that a stop takes effect in the middle of a large file. The
    // exception skips Commit, and the older file stays.
    engine.run().ThrowIfStopped();
    if (!file->Write(bytes)) FailToWriteFile(engine, Message::ProjectReadError, path);
  });
  // Only here does the new file take the place of the older one, so a failure at this point has to
  // be reported too.
  if (!file->Commit()) FailToWriteFile(engine, Message::ProjectReadError, path);
}

// Under the name that the save file gives, beside the save file, or where the user says.
std::optional<std::string> FindDosData(Engine& engine, const std::string& save_path,
                                       const std::string& name) {
  // For a save file /work/old.sav that names C:\TMP\A.DAT, this gives /work/A.DAT. Without a slash
  // in the save path the directory part is empty, since npos + 1 is 0.
  const std::string beside =
      save_path.substr(0, save_path.rfind('/') + 1) + name.substr(name.find_last_of("\\/:") + 1);
  for (const std::string& path : {name, beside}) {
    if (std::optional<std::string> bytes = format::ReadWholeFile(path)) return bytes;
  }
  ReportNumberedMessage(engine, Message::ProjectCannotFind,
                        format::Text("('Cannot find:',A47)", "Temp file " + name));
  // The user is asked only after both places have failed. Cancelling gives nothing, as does a
  // chosen file that cannot be read.
  const std::optional<std::string> chosen = engine.host().BrowseForFile("DOS temp/data file");
  return chosen ? format::ReadWholeFile(*chosen) : std::nullopt;
}

ProjectImage ReadImage(Engine& engine, const std::string& path, ProjectForm& form) {
  const std::optional<std::string> bytes = format::ReadWholeFile(path);
  if (!bytes) FailToOpenFile(engine, path);
  // Set through the reference before the contents are parsed, so that the handlers in
  // RunLoadCommand know the form even when a reader throws.
  form = RecognizeProjectFile(*bytes);
  if (form == ProjectForm::OlderSession) return ReadOlderSession(*bytes);
  if (form != ProjectForm::DosSave) return ReadProjectFile(*bytes, form);
  engine.out().WriteOutputLine("Loading project from a SAVE file made by a PC/DOS version");
  return ReadDosSaveFile(*bytes,
                         [&](const std::string& name) { return FindDosData(engine, path, name); });
}

// Nothing of the file has been restored yet, so the session goes on as it was.
[[noreturn]] void FailAsUnreadable(Engine& engine) {
  Fail(engine, Message::LoadError, "LOAD command. Problem with file OPEN or READ. Session kept.");
}

// Ends the command before the session is touched. The size it suggests includes the ten work
// columns that FitDataArea looks for: 20000 rows and 40 variables make 50 columns and 1000000
// cells.
[[noreturn]] void FailAsTooLarge(Engine& engine, const ProjectImage& image) {
  constexpr std::string_view kFrame =
      "+===========================================================+";
  const std::size_t cells = engine.data().cells();
  const std::size_t columns = std::min(image.variables.size() + 10, kMaxVariables);
  ReportLines box;
  box.AddText(kFrame);
  box.AddText("|The data set in this project file will not fit in your     |");
  box.AddText("|data area (number of cells for data) as currently defined  |");
  box.AddLine("('|for RORODE/TARNEX. Your current setting is ',I8,' cells. |')", cells);
  box.AddLine("('|The data set has',I8,' rows and',I4,' columns (+workspace).|')", image.rows,
              columns);
  box.AddText("|This is a system setting that you must adjust before it is |");
  box.AddText("|possible to continue.  To do so, do the following steps:   |");
  box.AddText("|The Tools dialog box is in the desktop menu at the top     |");
  box.AddText("|left of your screen. It is the third to rightmost item.    |");
  box.AddText("|1. Go to Tools:Options/Projects tab and change the default |");
  // The number is at least 8 characters wide, and a longer one widens the line instead of being
  // cut off.
  box.AddLine(
      "('|   memory allocation from ',I8,' to ',A,' or higher.  |')", cells,
      RightJustifyText(std::to_string(image.rows * columns),
                       std::max<std::size_t>(8, std::to_string(image.rows * columns).size())));
  box.AddText("|2. Exit TARNEX again, so that it can install the new       |");
  box.AddText("|   system setting for the data area                        |");
  box.AddText("|3. Restart TARNEX. You can now reload this project file.   |");
  box.AddText(kFrame);
  engine.out().FlushReportLines(box);
  engine.host().ShowInformationBox("You must adjust data area to proceed. See Window:Output.");
  // Counted by hand, since this path ends through AbandonCommand and not through Fail.
  ++engine.run().failures;
  AbandonCommand();
}

// Runs after the restore, when much of the image has been moved out, and so uses just its row
// count and layout flag. The notes for a DOS file go to both the output and the trace.
void ReportRestored(Output& out, ProjectForm form, const ProjectImage& image, DataAreaShape shape) {
  if (form == ProjectForm::DosSave) {
    for (const std::string_view line :
         {"Session restored from DOS SAVE file.",
          "NOTE: Could not restore calendar. If time series, use DATES",
          "Any text editor, current proc. and proc library were lost.",
          "Could not recover ;HOLD model results. If lost, pls remake.",
          "You should now save the current session with RORODE."}) {
      out.WriteOutputLine(line);
      out.trace().WriteTraceLine(line);
    }
    return;
  }
  if (image.is_old_layout) {
    out.SendLineToOutputWindow("LOAD has reconstructed your previous session.");
  } else {
    out.Line("('Project file contained',I8,' observations.')", image.rows);
    // The slash in the format starts a new line, so this writes two.
    if (shape.widened) out.Line("('Configuring data area ...'/'Session restored.')");
  }
  out.trace().WriteTraceLine("Session has been restored.");
}

}  // namespace

void RunSaveCommand(Engine& engine, const Command& command, const ProjectExtension& extension) {
  const RunControlBlock& run = engine.run();
  // Inside a procedure SAVE is allowed only under replication, and there it acts only in a
  // replicate pass; in another pass it returns without a message.
  if (run.procedure && !run.IsReplicationActive()) Fail(engine, Message::FilesInProcedure);
  if (run.procedure && !run.IsReplicatePass()) return;
  std::string path = ReadPath(engine, command.text);
  if (path.empty()) return;
  // Compared in capitals, so a path ending in .VSW gets no second extension.
  if (!UpperCaseText(path).ends_with(UpperCaseText(kExtension))) path += kExtension;
  if (run.procedure) {  // each imputed data set gets its own file
    // On pass 7 wage.vsw becomes wage_007.vsw. The position relies on the extension being there,
    // which the line before sees to.
    path.insert(path.size() - kExtension.size(), format::Text("('_',I3.3)", run.procedure->pass));
  }
  WriteProject(engine, path, extension);
  engine.out().trace().WriteTraceLine("Session has been saved.");
  WarnBoundedDataValues(engine);
}

// Reading and fitting come before RestoreSession, so a file that fails in either leaves the tables
// alone.
void RunLoadCommand(Engine& engine, const Command& command, const ProjectExtension& extension) {
  if (engine.run().procedure) Fail(engine, Message::FilesInProcedure);
  const std::string path = ReadPath(engine, command.text);
  if (path.empty()) return;
  // Needs a value from the start, because the handlers read it.
  ProjectForm form = ProjectForm::ByteStream;
  try {
    ProjectImage image = ReadImage(engine, path, form);
    // The budget is the cells of the present area; a restore changes its shape, not its size.
    const std::optional<DataAreaShape> shape = FitDataArea(image, engine.data().cells());
    if (!shape) FailAsTooLarge(engine, image);
    RestoreSession(engine, image, shape->rows, extension);
    ReportRestored(engine.out(), form, image, *shape);
  } catch (const format::DamagedData&) {
    if (form == ProjectForm::DosSave) FailAsUnreadable(engine);
    Fail(engine, Message::ProjectEndOfFile);
  } catch (const InvalidProject& fault) {
    if (form == ProjectForm::DosSave) FailAsUnreadable(engine);
    // An extra line ahead of the general error, which follows in either case.
    if (fault.too_many_variables) ReportNumberedMessage(engine, Message::ProjectTooManyVariables);
    Fail(engine, Message::ProjectReadError);
  }
  // Reached only after a successful load, as both handlers end in Fail.
  WarnBoundedDataValues(engine);
}

}  // namespace rorode
