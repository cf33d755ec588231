/*
 * Runs commands that read a data set, set the number of rows in the data area or take in a
 * codebook. A read goes from parsed options through ReadData, which picks the reader for the kind
 * of data, to StoreData; a ReadFailure on that path is turned into a command error. Data without a
 * path come from the same dispatcher that supplies the commands, so a reader has to put back a
 * line it does not use. A failed read or a refused row count sets input_ended in the shared run
 * state.
 */
#include "data/read_commands.h"

#include "common/command.h"
#include "common/data_area.h"
#include "common/data_tables.h"
#include "common/engine.h"
#include "common/engine_host.h"
#include "common/list_tables.h"
#include "common/messages.h"
#include "common/names.h"
#include "common/output.h"
#include "common/run_control.h"
#include "common/sample.h"
#include "common/scanning.h"
#include "common/text.h"
#include "data/read/store_data.h"
#include "data/readers/file_signature.h"

namespace rorode {
namespace {

class CommandStreamLines final : public LineSource {
 public:
  explicit CommandStreamLines(Dispatcher& input) : input_(input) {}

  // The line is kept in line_ because the returned view points into it, so the view is good only
  // until the next call.
  std::optional<std::string_view> Next() override { return line_ = input_.NextInputLine(); }
  // Only the latest line can be put back, so call this at most once after each Next. At the end of
  // input line_ is empty and nothing is returned to the dispatcher.
  void Backspace() override {
    if (line_) input_.PutBackInputLine(*line_);
  }

 private:
  Dispatcher& input_;
  std::optional<std::string> line_;
};

// Foreign and binary data are settled first, so a missing path below can only mean text that
// follows in the command stream.
NamedData ReadData(Engine& engine, const ReadOptions& options) {
  if (options.is_foreign()) return ReadForeignData(engine, options);
  if (options.kind == DataFileKind::Binary) return ReadBinaryData(engine, options);
  if (!options.path) {
    if (!engine.run().dispatcher) Fail(engine, Message::FileNameRequired);
    CommandStreamLines lines(*engine.run().dispatcher);
    return ReadTextData(engine, options, lines);
  }
  std::optional<format::LineReader> file = format::LineReader::Open(*options.path);
  if (!file) FailToOpenFile(engine, *options.path);
  // The bytes are peeked at, not consumed, so a file that passes is still read from its first
  // line.
  if (auto note = DescribeUnreadableFile(file->PeekBytes(kSignatureBytes))) {
    ReadFailure failure(Message::ReadDataError);
    failure.note = std::move(*note);
    throw failure;
  }
  FileLines lines(std::move(*file));
  return ReadTextData(engine, options, lines);
}

// The text of an unreadable record goes into the message itself. Otherwise text, path and note are
// printed first, then the underlying cause, and the fault comes last because Fail does not return.
[[noreturn]] void FailToRead(Engine& engine, const ReadFailure& failure, std::string_view path) {
  if (failure.fault == Message::ReadUnreadableRecord) {
    Fail(engine, failure.fault, failure.text);
  }
  if (!failure.text.empty() || !failure.note.empty()) {
    if (!failure.text.empty()) engine.out().SendLineToOutputWindow(failure.text);
    engine.out().SendLineToOutputWindow(path);
    for (const std::string_view line : Split(failure.note, '\n')) {
      engine.out().SendLineToOutputWindow(line);
    }
  }
  if (failure.cause) {
    ReportNumberedMessage(engine, failure.cause->message, failure.cause->text);
  }
  Fail(engine, failure.fault);
}

// An empty result means only that the dialog was cancelled. Text that yields no number becomes -1,
// which the caller rejects as invalid.
std::optional<int> RequestedRows(Engine& engine, const Command& command) {
  if (!command.text.empty()) return ResolveInteger(engine, command.text).value_or(-1);
  const std::optional<std::string> answer =
      engine.host().AskForValue({.title = "Set Number of Observations in Data Set",
                                 .label = "Rows",
                                 .value = std::to_string(engine.data().rows()),
                                 .explanation = "All variables and namelists will be deleted."});
  if (!answer) return std::nullopt;
  return ParseDigitString(Trim(*answer)).value_or(-1);
}

}  // namespace

void RunReadCommand(Engine& engine, const Command& command) {
  if (HasOption(command.text, "NKMA") && engine.data().variable_count() == 0) {
    return engine.host().ShowInformationBox(
        "Use Tools:Options/Projects to set nkmax, then Exit&Restart");
  }
  const std::optional<std::string_view> file = FindOptionValue(command.text, "FILE");
  try {
    // The inner try is needed because a handler does not catch what its sibling throws: the error
    // raised by FailToRead must still reach the outer handler, which ends the input.
    try {
      const ReadOptions options = ParseReadOptions(engine, command);
      StoreData(engine, options, ReadData(engine, options));
    } catch (const ReadFailure& failure) {
      FailToRead(engine, failure, Unquote(file.value_or("")));
    }
  } catch (const CommandError&) {
    if (!file) ReportNumberedMessage(engine, Message::CommandFileClosed);
    engine.run().input_ended = true;
    throw;
  }
}

void RunRowsCommand(Engine& engine, const Command& command) {
  if (engine.run().procedure) return;
  const std::optional<int> requested = RequestedRows(engine, command);
  if (!requested) return;
  DataAreaState& data = engine.data();
  // A negative request wraps to a huge value here, so the sign is tested on the int.
  const auto rows = static_cast<std::size_t>(*requested);
  const bool is_invalid = *requested < 0 || rows > std::min(kMaxRows, data.cells());
  // Too few rows would call for more columns than are allowed: with 100000 cells and a limit of
  // 1000 variables, 99 rows would be refused and 100 accepted. The test precedes every change, so
  // a refusal leaves the data area as it was.
  if (is_invalid || rows == 0 || rows < data.cells() / kMaxVariables) {
    engine.run().input_ended = true;
    Fail(engine, is_invalid ? Message::RowsInvalid : Message::RowsTooFew);
  }

  NamelistTable& namelists = engine.namelists();
  while (namelists.size() > 0) namelists.Remove(namelists.ids().back());
  SweepNameTables(engine, data.variables());
  engine.table<ObservationLabels>() = {};
  data.Reshape(rows);
  data.set_filled_rows(0);
  // The old sample may name rows that no longer exist, so it is replaced by all the new ones.
  engine.sample() = Sample::Range(0, rows);

  constexpr std::string_view kShape = "('Data matrix will have ',I8,' rows and ',I3,' columns.')";
  engine.out().trace().Line(kShape, rows, data.column_capacity());
  engine.out().Line(kShape, rows, data.column_capacity());
}

void RunCellsCommand(Engine& engine, const Command&) {
  const std::optional<std::string> answer =
      engine.host().AskForValue({.title = "Number of Cells in Data Area",
                                 .label = "Cells",
                                 .value = std::to_string(engine.data().cells())});
  if (!answer) return;
  engine.out().Line("('Dialog returned j = ',I9)", ParseDigitString(Trim(*answer)).value_or(0));
}

void ReadInlineData(Engine& engine, const Command&) {
  std::vector<std::string>& lines = engine.table<Codebook>().lines;
  lines.clear();
  Dispatcher* const input = engine.run().dispatcher;
  // The lines beyond the codebook's room are passed over up to its end, not run as commands.
  std::size_t passed_over = 0;
  const auto report_passed_over = [&] {
    if (passed_over == 0) return;
    ReportWarning(engine, Message::DataLeftInFile,
                  "The codebook holds " + std::to_string(Codebook::kMaxLines) + " lines; " +
                      std::to_string(passed_over) + " lines after them were not kept.");
  };
  while (const std::optional<std::string> line = input ? input->NextInputLine() : std::nullopt) {
    // Four letters in either case are enough to end the codebook, and substr accepts shorter
    // lines. Of 300 lines before the end, 255 are kept and 45 are reported as passed over.
    if (UpperCaseText(line->substr(0, 4)) == "ENDD") return report_passed_over();
    if (lines.size() == Codebook::kMaxLines) {
      ++passed_over;
    } else {
      lines.push_back(line->substr(0, Codebook::kWidth));
    }
  }
  engine.out().WriteOutputLine("End of file");
  report_passed_over();
}

}  // namespace rorode
