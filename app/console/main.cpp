// rorode: runs a command file, or commands typed at a terminal.
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "common/run_control.h"
#include "common/version.h"
#include "console/command_line.h"
#include "console/console_host.h"
#include "console/terminal.h"
#include "kernel/command_loop.h"

namespace rorode {
namespace {

enum ExitStatus { kSuccess = 0, kCommandFailed = 1, kBadUsage = 2 };

// A signal handler can reach nothing but a global.
std::atomic<std::atomic<bool>*> stop_flag = nullptr;

// Makes Ctrl-C the stop request for as long as it lives.
class StopOnInterrupt {
 public:
  explicit StopOnInterrupt(Engine& engine) {
    stop_flag = &engine.run().stop_requested;
    struct sigaction action {};  // without SA_RESTART, so that it also ends a wait for input
    action.sa_handler = [](int) { *stop_flag.load() = true; };
    sigaction(SIGINT, &action, nullptr);
  }
  ~StopOnInterrupt() { std::signal(SIGINT, SIG_DFL); }
};

format::LineReader OpenCommandFile(const std::string& path) {
  std::error_code unknown;
  std::optional<format::LineReader> reader = format::LineReader::Open(path);
  if (!reader || std::filesystem::is_directory(path, unknown))
    throw UsageError("cannot read " + path);
  return std::move(*reader);
}

std::optional<format::FileWriter> OpenTraceFile(const CommandLine& arguments) {
  if (!arguments.trace_file) return std::nullopt;
  std::error_code unknown;
  if (arguments.file &&
      std::filesystem::equivalent(*arguments.file, *arguments.trace_file, unknown)) {
    throw UsageError("the trace would overwrite the command file");
  }
  std::optional<format::FileWriter> writer = format::FileWriter::Open(*arguments.trace_file);
  if (!writer) throw UsageError("cannot write " + *arguments.trace_file);
  return writer;
}

std::string PlotPrefix(const CommandLine& arguments) {
  const std::string name = std::filesystem::path(arguments.file.value_or("rorode")).stem();
  return std::filesystem::path(arguments.plot_folder) / (name + "-plot-");
}

ExitStatus Run(const CommandLine& arguments) {
  // Past a limit on the size of files a write fails, and SAVE or WRITE reports it; by default the
  // signal would end the session and lose all that has not been saved.
  std::signal(SIGXFSZ, SIG_IGN);
  std::unique_ptr<CommandSource> source = std::make_unique<StandardInput>();
  if (arguments.file) source = std::make_unique<FileSource>(OpenCommandFile(*arguments.file));
  ConsoleHost host(OpenTraceFile(arguments), PlotPrefix(arguments));
  Engine engine(host, arguments.cells);
  const StopOnInterrupt interrupt(engine);

  // At a prompt a stop request ends the command, and not the session.
  RunEnd end;
  while ((end = RunCommandLoop(engine, *source)) == RunEnd::StopRequest) {
    std::fputs("\nStopped.\n", stderr);
    if (!source->is_interactive()) break;
  }
  const bool written = host.Finish();
  if (!written) std::fputs("rorode: the output could not be written\n", stderr);
  const bool sound = written && end != RunEnd::StopRequest && engine.run().failures == 0;
  return sound ? kSuccess : kCommandFailed;
}

ExitStatus Main(const std::vector<std::string>& words) try {
  const CommandLine arguments = ParseCommandLine(words);
  if (arguments.action == CommandLine::Action::Run) return Run(arguments);
  const bool help = arguments.action == CommandLine::Action::ShowHelp;
  if (help && arguments.help_topic) {
    const std::string_view page = HelpPageText(*arguments.help_topic);
    std::fwrite(page.data(), 1, page.size(), stdout);
    return kSuccess;
  }
  std::fputs((help ? std::string(HelpText()) : std::string(VersionLine()) + '\n').c_str(), stdout);
  return kSuccess;
} catch (const UsageError& error) {
  std::fprintf(stderr, "rorode: %s\nTry \"rorode --help\".\n", error.what());
  return kBadUsage;
}

}  // namespace
}  // namespace rorode

int main(int argc, char** argv) { return rorode::Main({argv + 1, argv + argc}); }
