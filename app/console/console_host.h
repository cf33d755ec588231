// The engine's host where there is no window: results on standard output, progress on standard
// error.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "common/engine_host.h"
#include "format/files.h"

namespace rorode {

class ConsoleHost : public EngineHost {
 public:
  // Plot n is written to the file <plot_prefix><n>.svg.
  ConsoleHost(std::optional<format::FileWriter> trace, std::string plot_prefix);

  void SendOutputLine(std::string_view text, LineStyle style) override;
  void SendTraceText(std::string_view text) override;
  void SendPlot(const PlotDescription& plot) override;
  void ShowInformationBox(std::string_view text) override;

  bool AskYesNo(std::string_view question, bool unattended) override;
  std::optional<std::string> AskForValue(const ValueDialog& dialog) override;
  std::optional<std::string> BrowseForFile(std::string_view title) override;

  void StartProgress(std::size_t steps) override;
  void StepProgress() override;
  void HideProgress() override { ClearStatus(); }
  void SendIterationValues(const IterationRecord& record) override;
  void HideIterationDisplay() override { ClearStatus(); }

  // False if some of the output, the trace or the plots could not be written.
  bool Finish();

 private:
  void ShowStatus(const std::string& text);
  void ClearStatus();

  std::optional<format::FileWriter> trace_;
  std::string plot_prefix_;
  bool coloured_;
  bool shows_status_;
  bool can_ask_;

  std::size_t plots_ = 0;
  bool lost_a_plot_ = false;
  std::string last_line_;
  bool status_shown_ = false;
  std::chrono::steady_clock::time_point last_status_;
  std::size_t steps_ = 0;
  std::size_t steps_done_ = 0;
};

}  // namespace rorode
