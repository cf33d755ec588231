// All that the engine asks of the program around it. Every call comes from the thread that runs the
// commands, and returns when it has been dealt with.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rorode {

struct PlotDescription;

enum class LineStyle { Plain, Bold, Red, Blue, Green, LightPurple, Underline };

// One event of an optimization, for the display of its progress.
struct IterationRecord {
  enum class Kind {
    TrialStep = 1,    // values: step, function
    FailedTrialStep,  // values: step
    Iteration,        // values: function
    Convergence,      // values: the three convergence measures
    Finished,         // values: the first three parameters
    Converged,        // values: the three convergence measures
  };
  Kind kind = Kind::Iteration;
  int iteration = 0;
  std::string method;
  std::array<double, 3> values{};
};

// A small dialog with one editable field.
struct ValueDialog {
  std::string title;
  std::string label;
  std::string value;
  std::string explanation;
};

// A matrix too large for the output, which the program may show in a window of its own.
struct MatrixWindow {
  std::string name;
  std::size_t rows = 0;
  std::size_t columns = 0;
  std::vector<double> values;  // row by row
  std::vector<std::string> row_labels;
  std::vector<std::string> column_labels;
};

// The defaults are those of a host with nobody to show things to or to ask.
class EngineHost {
 public:
  virtual ~EngineHost() = default;

  virtual void SendOutputLine(std::string_view text, LineStyle style) = 0;
  virtual void SendTraceText(std::string_view /*text*/) {}
  virtual void SendPlot(const PlotDescription& /*plot*/) {}
  virtual void ShowMatrix(const MatrixWindow& /*matrix*/) {}
  virtual void SetStatusText(std::string_view /*verb*/) {}

  virtual void ShowInformationBox(std::string_view /*text*/) {}
  // A numbered message, which has also been sent as an output line.
  virtual void ShowErrorBox(std::string_view /*text*/, bool /*is_warning*/) {}

  // `unattended` is the answer that lets the work go on and come to an end.
  virtual bool AskYesNo(std::string_view /*question*/, bool unattended) { return unattended; }
  // These two return nothing when they are cancelled.
  virtual std::optional<std::string> AskForValue(const ValueDialog& /*dialog*/) { return {}; }
  virtual std::optional<std::string> BrowseForFile(std::string_view /*title*/) { return {}; }

  virtual void StartProgress(std::size_t /*steps*/) {}
  virtual void StepProgress() {}
  virtual void HideProgress() {}

  virtual void ShowIterationHeader(int /*maximum*/, std::string_view /*method*/) {}
  virtual void SendIterationValues(const IterationRecord& /*record*/) {}
  virtual void HideIterationDisplay() {}
};

// Shows the progress display for as long as it lives.
class ProgressDisplay {
 public:
  ProgressDisplay(EngineHost& host, std::size_t steps) : host_(host) { host_.StartProgress(steps); }
  ProgressDisplay(const ProgressDisplay&) = delete;
  ProgressDisplay& operator=(const ProgressDisplay&) = delete;
  ~ProgressDisplay() { host_.HideProgress(); }

  void Step() { host_.StepProgress(); }

 private:
  EngineHost& host_;
};

}  // namespace rorode
