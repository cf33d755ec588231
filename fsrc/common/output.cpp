/*
 * Sends result lines to the host's window and to an optional output file, and keeps a numbered
 * trace of commands. WriteOutputLine feeds both destinations, and the off switch silences both but
 * not the trace. The file is divided into pages whose header cites the trace's current line number
 * and uses up the pending notes of sample changes. A failed write, flush or close drops the file,
 * so file_ must be tested again after writing.
 */
#include "common/output.h"

#include "common/engine.h"
#include "common/messages.h"
#include "common/report_lines.h"
#include "common/run_control.h"
#include "common/sample.h"
#include "common/text.h"
#include "format/files.h"

namespace rorode {
namespace {

constexpr std::size_t kPageWidth = 80;
constexpr std::size_t kTraceTextWidth = 71;

std::string DoubleRule() { return '+' + std::string(76, '=') + '+'; }

}  // namespace

// The header goes out once, ahead of the first line of a first pass, even if tracing is disabled
// or the text is STOP. Later passes return before reaching it.
bool ExecutionTrace::Admits(std::string_view text) {
  if (repetition > 1) return false;
  if (!std::exchange(header_written_, true)) {
    host_.SendTraceText(' ' + DoubleRule());
    host_.SendTraceText(
        format::Text("(1X,'|',25X,'RORODE Execution Trace',20X,'Page',I4,' |')", 1));
    host_.SendTraceText(' ' + DoubleRule());
    host_.SendTraceText("  Line   Program Instruction");
    host_.SendTraceText(" ----   " + std::string(kTraceTextWidth, '-'));
  }
  return enabled && !text.starts_with("STOP");
}

void ExecutionTrace::WriteCommandLine(std::string_view text) {
  // The number advances even when the line is not shown, so it goes on counting through NOTRACE
  // and repeated passes; STOP takes none.
  if (!text.starts_with("STOP")) ++line_number;
  if (!Admits(text)) return;
  host_.SendTraceText(
      TrimRight(format::Text("(1X,I4,3X,A)", line_number, text.substr(0, kTraceTextWidth))));
}

void ExecutionTrace::WriteTraceLine(std::string_view text) {
  if (!Admits(text)) return;
  // Eight blanks match the 1X, I4 and 3X of a command line, so the text starts in the same column.
  host_.SendTraceText(TrimRight(std::string(8, ' ').append(text.substr(0, kTraceTextWidth))));
}

struct Output::File {
  format::FileWriter writer;
  int pages = 0;
  std::size_t lines_on_page = 0;
};

Output::Output(Engine& engine, EngineHost& host) : engine_(engine), host_(host), trace_(host) {}

// Defined here because unique_ptr can destroy File only where that type is complete.
Output::~Output() = default;

void Output::WriteOutputLine(std::string_view text) {
  WriteLineToOutputFile(text);
  SendLineToOutputWindow(text);
}

void Output::FlushReportLines(const ReportLines& report) {
  if (engine_.run().IsReplicatePass()) return;
  for (const std::string& line : report.lines()) WriteOutputLine(line);
}

void Output::SendLineToOutputWindow(std::string_view text) {
  if (!off_) host_.SendOutputLine(TrimRight(text), style_);
}

void Output::WriteLineToOutputFile(std::string_view text) {
  if (off_ || !file_) return;
  ++file_->lines_on_page;
  if (!file_->writer.Write(" ") || !file_->writer.WriteLine(TrimRight(text))) DropFailedFile();
}

void Output::WriteResultsPageHeader(PageNote note) {
  if (off_ || !file_) return;
  const int page = ++file_->pages;
  if (note == PageNote::InTrace) trace_.Line("('Results begin on page',I4,' in output.')", page);

  std::string heading =
      format::Text("('| RORODE Estimation Results',22X,'Run log line',I5,'  Page ',I3,' |')",
                   trace_.line_number, page);
  if (trace_.repetition > 1) {
    // The 19 characters cover positions 31 to 49, counted from 0. The last held the R of Run, so
    // the line reads on as "of run log line".
    heading.replace(31, 19, format::Text("('Repetition',I4,' of r')", trace_.repetition));
  }
  WriteLineToOutputFile(DoubleRule());
  WriteLineToOutputFile(heading);
  for (const std::string& reset : std::exchange(sample_notes_, {})) {
    WriteLineToOutputFile(format::Text("('| Sample was reset ',A57,' |')", reset));
  }
  WriteLineToOutputFile(format::Text("('| Current sample contains ',I7,' observations.',30X,'|')",
                                     engine_.sample().size()));
  WriteLineToOutputFile(DoubleRule());
  WriteLineToOutputFile("");
  // A failed write above may have dropped the file. The count starts after the header, but a title
  // and its blank line add two.
  if (file_) file_->lines_on_page = 0;
  if (!title_.empty()) {
    // set_title keeps at most 72 characters, so the subtraction cannot wrap; a title of 20 is
    // preceded by 30 blanks.
    WriteLineToOutputFile(std::string((kPageWidth - title_.size()) / 2, ' ') + title_);
    WriteLineToOutputFile("");
  }
}

bool Output::BreakPageAfter(std::size_t lines) {
  if (!file_ || file_->lines_on_page <= lines) return false;
  WriteResultsPageHeader(PageNote::None);
  return true;
}

void Output::NoteSampleReset(std::string_view verb, std::string_view specification) {
  constexpr std::size_t kLongest = 45;
  std::string note = LeftJustifyText(verb, 8) + ' ';
  if (specification.size() <= kLongest) {
    note += specification;
  } else {
    // A specification of 46 characters is cut to 44 and three dots. After a verb padded to 8 and a
    // blank that makes 56, within the header's A57.
    note.append(specification.substr(0, kLongest - 1)).append("...");
  }
  if (sample_notes_.size() == 2) sample_notes_.erase(sample_notes_.begin());
  sample_notes_.push_back(std::move(note));
}

void Output::set_title(std::string_view title) { title_ = Trim(title.substr(0, 72)); }

bool Output::OpenFile(const std::string& path) {
  // The old file is closed even if the new one then cannot be opened, which leaves no file.
  CloseFile();
  std::optional<format::FileWriter> writer = format::FileWriter::Open(path);
  if (writer) file_ = std::make_unique<File>(File{std::move(*writer)});
  return has_file();
}

void Output::CloseFile() {
  if (file_ && !file_->writer.Close()) DropFailedFile();
  file_.reset();
}

void Output::FlushFile() {
  if (file_ && !file_->writer.Flush()) DropFailedFile();
}

void Output::DropFailedFile() {
  // Dropped before the report, so that anything the report writes finds no file and cannot fail on
  // it again.
  file_.reset();
  ReportNumberedMessage(engine_, Message::OutputFileCorrupted);
}

void Output::Reset() {
  CloseFile();
  title_.clear();
  sample_notes_.clear();
  trace_.line_number = 0;
}

}  // namespace rorode
