#include "builder/model_dialog.h"

#include <algorithm>

namespace rorode::builder {
namespace {

constexpr size_t kLineWidth = 75;

}  // namespace

CModelDlg::CModelDlg(CCommand& command, CommandRunner& runner)
    : Dialog(command.GetName(), "Run"),
      command_(command),
      runner_(runner),
      stop_("Stop", [&runner](auto&) { runner.StopCommands(); }) {
  for (size_t i = 0; i < command.GetPageCount(); ++i) tabs_.AddPage(command.GetPage(i));
  Add(tabs_);
  OfferNames(tabs_, runner.GetKnownNames());

  buttons().Add(stop_);
  AddHelpButton(command.help_topic()).EnabledWhen([this] { return !help_topic().empty(); });

  const Rule running = [this] { return running_; };
  stop_.EnabledWhen(running);
  tabs_.EnabledWhen(!running);
  ok_button().EnabledWhen(!running);
  cancel_button().EnabledWhen(!running);
}

void CModelDlg::OnOK(ui::DialogWindow& window) {
  if (const auto refusal = command_.CheckAtRun()) {
    // The page in front has passed its checks, so the one that holds the control can come forward.
    for (size_t i = 0; i < tabs_.GetPageCount(); ++i) {
      if (std::ranges::count(ui::AllControls(tabs_.GetPage(i)), refusal->control)) {
        (void)tabs_.SetActivePage(i);
      }
    }
    window.Refresh();
    window.Refuse(*refusal);
    return;
  }
  const std::string text = command_.WrapCommandText(kLineWidth);
  running_ = true;
  window.Refresh();
  const bool failed = runner_.RunCommandsAndWait(text);
  running_ = false;
  if (!failed) window.CloseAccepted();
}

}  // namespace rorode::builder
