// Where results go: the output window, the output file of OPEN;OUTPUT, and the execution trace.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/engine_host.h"
#include "common/scoped_value.h"
#include "format/format.h"

namespace rorode {

class Engine;
class ReportLines;

// The numbered listing of the commands that were run.
class ExecutionTrace {
 public:
  explicit ExecutionTrace(EngineHost& host) : host_(host) {}

  // The first line of a command, which takes the next line number.
  void WriteCommandLine(std::string_view text);
  // A continuation line or a note.
  void WriteTraceLine(std::string_view text);

  template <class... Items>
  void Line(std::string_view layout, const Items&... items) {
    if (repetition <= 1) WriteTraceLine(format::Text(layout, items...));
  }

  bool enabled = true;          // TRACE, NOTRACE
  std::size_t line_number = 0;  // of the last command
  std::size_t repetition = 0;   // only the first pass of a procedure is traced

 private:
  bool Admits(std::string_view text);

  EngineHost& host_;
  bool header_written_ = false;
};

class Output {
 public:
  explicit Output(Engine& engine, EngineHost& host);
  ~Output();

  // To the window and the file: out.Line("('Mean = ',F12.5)", mean).
  template <class... Items>
  void Line(std::string_view layout, const Items&... items) {
    if (off_) return;
    for (const std::string& record : format::Records(layout, items...)) WriteOutputLine(record);
  }
  void WriteOutputLine(std::string_view text);
  void Blank() { WriteOutputLine(""); }
  void Rule(std::size_t width, char mark = '-') { WriteOutputLine(std::string(width, mark)); }
  // A box or a table. Those of replicate passes are not shown.
  void FlushReportLines(const ReportLines& report);

  // To one of the two.
  void SendLineToOutputWindow(std::string_view text);
  void WriteLineToOutputFile(std::string_view text);

  // Starts a page of results in the output file, if there is one.
  enum class PageNote { None, InTrace };
  void WriteResultsPageHeader(PageNote note = PageNote::InTrace);
  // Starts a new page, and says so, if the output file has more than `lines` on the present one.
  bool BreakPageAfter(std::size_t lines);
  // Remembers, for the next page header, that `verb` changed the sample.
  void NoteSampleReset(std::string_view verb, std::string_view specification);

  ExecutionTrace& trace() { return trace_; }

  // While output is off only numbered messages appear: const auto quiet = out.Silence();
  bool is_off() const { return off_; }
  void set_off(bool off) { off_ = off; }
  ScopedValue<bool> Silence(bool silent = true) { return {off_, off_ || silent}; }
  ScopedValue<LineStyle> Styled(LineStyle style) { return {style_, style}; }

  const std::string& title() const { return title_; }
  void set_title(std::string_view title);

  // False if the file cannot be made.
  bool OpenFile(const std::string& path);
  void CloseFile();
  bool has_file() const { return file_ != nullptr; }
  // Hands what has been written to the operating system; a failure is reported and closes the file.
  void FlushFile();

  void Reset();

 private:
  void DropFailedFile();

  Engine& engine_;
  EngineHost& host_;
  ExecutionTrace trace_;
  bool off_ = false;
  LineStyle style_ = LineStyle::Plain;
  std::string title_;
  std::vector<std::string> sample_notes_;
  struct File;
  std::unique_ptr<File> file_;
};

}  // namespace rorode
