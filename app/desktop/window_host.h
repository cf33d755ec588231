// The desktop as the engine sees it: each of its calls becomes something in a window.
#pragma once

#include <QEventLoop>
#include <functional>

#include "engine_bridge/engine_runner.h"

class QLabel;
class QWidget;

namespace rorode {

class LineView;
class RunStatusView;

// Where a run is shown.
struct RunViews {
  QWidget* window;
  LineView* output;
  LineView* trace;
  RunStatusView* status;
  QLabel* verb;
};

class WindowHost final : public FrontEnd {
 public:
  // `running_changed` is called when a run starts and when it has ended.
  WindowHost(const RunViews& views, std::function<void()> running_changed);

  CEngineRunner& runner() { return runner_; }
  const CEngineRunner& runner() const { return runner_; }

  void SendOutputLine(std::string_view text, LineStyle style) override;
  void SendTraceText(std::string_view text) override;
  void SendPlot(const PlotDescription& plot) override;
  void ShowMatrix(const MatrixWindow& matrix) override;
  void SetStatusText(std::string_view verb) override;

  void ShowInformationBox(std::string_view text) override;
  void ShowErrorBox(std::string_view text, bool is_warning) override;
  bool AskYesNo(std::string_view question, bool unattended) override;
  std::optional<std::string> AskForValue(const ValueDialog& request) override;
  std::optional<std::string> BrowseForFile(std::string_view title) override;

  void StartProgress(std::size_t steps) override;
  void StepProgress() override;
  void HideProgress() override;

  void ShowIterationHeader(int maximum, std::string_view method) override;
  void SendIterationValues(const IterationRecord& record) override;
  void HideIterationDisplay() override;

 private:
  void Wake() override;
  void WaitForRunToFinish() override;
  void OnRunStarted() override;
  void OnRunFinished() override;

  RunViews views_;
  std::function<void()> running_changed_;
  QEventLoop waiting_;
  // Last, so that the worker has ended before anything that it calls is destroyed.
  CEngineRunner runner_{*this};
};

}  // namespace rorode
