// The host that the engine has on the worker thread. It passes every call to the windows' host.
#pragma once

#include "common/engine_host.h"
#include "engine_bridge/call_queue.h"

namespace rorode {

// The engine waits for boxes, questions, plots and matrices, and for nothing else.
class RelayHost final : public EngineHost {
 public:
  RelayHost(EngineHost& target, CallQueue& queue) : target_(target), queue_(queue) {}

  // These two are for the time between runs.
  void BeginRun(bool show_error_boxes);
  bool error_reported() const { return error_reported_; }

  void SendOutputLine(std::string_view text, LineStyle style) override;
  void SendTraceText(std::string_view text) override;
  void SendPlot(const PlotDescription& plot) override;
  void ShowMatrix(const MatrixWindow& matrix) override;
  void SetStatusText(std::string_view verb) override;

  void ShowInformationBox(std::string_view text) override;
  void ShowErrorBox(std::string_view text, bool is_warning) override;
  bool AskYesNo(std::string_view question, bool unattended) override;
  std::optional<std::string> AskForValue(const ValueDialog& dialog) override;
  std::optional<std::string> BrowseForFile(std::string_view title) override;

  void StartProgress(std::size_t steps) override;
  void StepProgress() override;
  void HideProgress() override;

  void ShowIterationHeader(int maximum, std::string_view method) override;
  void SendIterationValues(const IterationRecord& record) override;
  void HideIterationDisplay() override;

 private:
  // A million steps are passed on as this many.
  static constexpr std::size_t kShownSteps = 100;

  struct Progress {
    std::size_t steps = 0;
    std::size_t done = 0;
    std::size_t shown = 0;
  };

  EngineHost& target_;
  CallQueue& queue_;
  Progress progress_;
  bool show_error_boxes_ = false;
  bool error_reported_ = false;
};

}  // namespace rorode
