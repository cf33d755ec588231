/*
 * Fills a dialog with a command's pages and runs the text they make. Pressing Run first asks the
 * command for the checks that its pages cannot make alone, then wraps the text, hands it to the
 * runner and closes the window only if the run succeeded. While the run lasts, running_ turns off
 * the tabs, Run and Cancel and turns on Stop.
 */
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

bool RefuseAtRun(const CCommand& command, ui::CTabCtrlEx& tabs, ui::DialogWindow& window) {
  const auto refusal = command.CheckAtRun();
  if (!refusal) return false;
  // The page in front has passed its checks, so the one that holds the control can come forward.
  for (size_t i = 0; i < tabs.GetPageCount(); ++i) {
    // If no page holds the control, the page in front stays there and the refusal is still shown.
    if (std::ranges::count(ui::AllControls(tabs.GetPage(i)), refusal->control)) {
      (void)tabs.SetActivePage(i);
    }
  }
  window.Refresh();
  window.Refuse(*refusal);
  return true;
}

void CModelDlg::OnOK(ui::DialogWindow& window) {
  if (RefuseAtRun(command_, tabs_, window)) return;
  const std::string text = command_.WrapCommandText(kLineWidth);
  // Set before Refresh so that the rules made in the constructor see the run, and Stop can be
  // pressed while the call below waits.
  running_ = true;
  window.Refresh();
  const bool failed = runner_.RunCommandsAndWait(text);
  running_ = false;
  if (!failed) window.CloseAccepted();
}

}  // namespace rorode::builder
