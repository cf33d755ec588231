// An engine with an in-memory host, for tests that are a few commands and a check.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/engine.h"
#include "common/engine_host.h"
#include "common/plot_description.h"
#include "numerics/matrix.h"

namespace rorode {

class Session : public EngineHost {
 public:
  explicit Session(size_t cells = kDefaultDataCells);

  // Runs commands and returns their output, without the echo. A numbered error fails the test.
  std::string Run(std::string_view commands);
  // Runs commands that may fail, and returns the numbers of their errors (not of their warnings).
  // An internal error fails the test.
  std::vector<int> Errors(std::string_view commands);
  // The output of the last run.
  const std::string& output() const { return output_; }

  // Makes or replaces a variable, and makes its rows the sample. Names are in capitals.
  void SetVariable(std::string_view name, Vector values);

  // These throw, and so fail the test, if there is no such thing.
  double Scalar(std::string_view name);
  Matrix NamedMatrix(std::string_view name);
  Vector Variable(std::string_view name);  // over the current sample
  Vector Estimates();                      // B
  Vector StandardErrors();                 // from VARB

  Engine& engine() { return engine_; }

  std::string trace;
  std::vector<std::string> echo;
  std::vector<PlotDescription> plots;
  // For the engine's questions and dialogs; when they run out, nobody is there to ask.
  std::deque<bool> answers;
  std::deque<std::string> typed_values;
  // Called with every line of output, for instance to ask for a stop.
  std::function<void(std::string_view)> on_line;

 private:
  void SendOutputLine(std::string_view text, LineStyle style) override;
  void SendTraceText(std::string_view text) override;
  void SendPlot(const PlotDescription& plot) override { plots.push_back(plot); }
  void ShowInformationBox(std::string_view text) override {
    SendOutputLine(text, LineStyle::Plain);
  }
  bool AskYesNo(std::string_view question, bool unattended) override;
  std::optional<std::string> AskForValue(const ValueDialog& dialog) override;

  std::string output_;
  std::vector<int> errors_;
  Engine engine_;  // last, since it writes to the host as it starts
};

// The text with every run of blanks made one, for comparing tables.
std::string Squeezed(std::string_view text);

}  // namespace rorode
