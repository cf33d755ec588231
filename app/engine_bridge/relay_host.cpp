/*
 * Turns the engine's calls into closures that make the same call on the windows' host. Posted
 * closures own copies of their arguments, since the engine goes on before they run. Sent ones may
 * refer to the caller's variables, because the engine is blocked until the call is made or the
 * queue closes.
 */
#include "engine_bridge/relay_host.h"

namespace rorode {

// Called before the worker gets its order, so the engine's thread is not using these flags yet.
void RelayHost::BeginRun(bool show_error_boxes) {
  show_error_boxes_ = show_error_boxes;
  error_reported_ = false;
}

void RelayHost::SendOutputLine(std::string_view text, LineStyle style) {
  queue_.Post([this, text = std::string(text), style] { target_.SendOutputLine(text, style); });
}

void RelayHost::SendTraceText(std::string_view text) {
  queue_.Post([this, text = std::string(text)] { target_.SendTraceText(text); });
}

void RelayHost::SendPlot(const PlotDescription& plot) {
  queue_.Send([&] { target_.SendPlot(plot); });
}

void RelayHost::ShowMatrix(const MatrixWindow& matrix) {
  queue_.Send([&] { target_.ShowMatrix(matrix); });
}

void RelayHost::SetStatusText(std::string_view verb) {
  queue_.Post([this, verb = std::string(verb)] { target_.SetStatusText(verb); });
}

void RelayHost::ShowInformationBox(std::string_view text) {
  queue_.Send([&] { target_.ShowInformationBox(text); });
}

// A warning is in the output, and neither halts the run nor fails it.
void RelayHost::ShowErrorBox(std::string_view text, bool is_warning) {
  if (is_warning) return;
  error_reported_ = true;
  if (show_error_boxes_) queue_.Send([&] { target_.ShowErrorBox(text, is_warning); });
}

bool RelayHost::AskYesNo(std::string_view question, bool unattended) {
  // Remains the answer if the queue closes before the question is asked.
  bool answer = unattended;
  queue_.Send([&] { answer = target_.AskYesNo(question, unattended); });
  return answer;
}

std::optional<std::string> RelayHost::AskForValue(const ValueDialog& dialog) {
  // Stays empty, as after a cancelled dialog, if the queue closes first.
  std::optional<std::string> value;
  queue_.Send([&] { value = target_.AskForValue(dialog); });
  return value;
}

std::optional<std::string> RelayHost::BrowseForFile(std::string_view title) {
  std::optional<std::string> path;
  queue_.Send([&] { path = target_.BrowseForFile(title); });
  return path;
}

void RelayHost::StartProgress(std::size_t steps) {
  progress_ = {.steps = steps};
  queue_.Post([this] { target_.StartProgress(kShownSteps); });
}

void RelayHost::StepProgress() {
  // Ignores steps beyond the announced number, and with zero steps keeps the division below from
  // being reached.
  if (progress_.done == progress_.steps) return;
  ++progress_.done;
  // Multiplying first keeps the integer division from giving zero until the last step. Of
  // 1,000,000 steps every 10,000th posts one call; of 30, the first posts 1 * 100 / 30 = 3 and the
  // second brings shown to 6.
  for (; progress_.shown < progress_.done * kShownSteps / progress_.steps; ++progress_.shown) {
    queue_.Post([this] { target_.StepProgress(); });
  }
}

void RelayHost::HideProgress() {
  queue_.Post([this] { target_.HideProgress(); });
}

void RelayHost::ShowIterationHeader(int maximum, std::string_view method) {
  queue_.Post([this, maximum, method = std::string(method)] {
    target_.ShowIterationHeader(maximum, method);
  });
}

void RelayHost::SendIterationValues(const IterationRecord& record) {
  queue_.Post([this, record] { target_.SendIterationValues(record); });
}

void RelayHost::HideIterationDisplay() {
  queue_.Post([this] { target_.HideIterationDisplay(); });
}

}  // namespace rorode
