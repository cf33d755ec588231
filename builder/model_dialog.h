// The dialog in which the pages of a model command are filled in and the command is run.
#pragma once

#include <string>

#include "builder/command.h"

namespace rorode::builder {

// What the dialog needs of the program around it.
class CommandRunner {
 public:
  virtual KnownNames GetKnownNames() const = 0;
  // Keeps the windows alive until the run has ended. True if the engine reported an error.
  virtual bool RunCommandsAndWait(const std::string& text) = 0;
  virtual void StopCommands() = 0;

 protected:
  ~CommandRunner() = default;
};

// Refuses what the command's pages cannot check each on its own, with the page that holds the
// control in front. True if it refused.
bool RefuseAtRun(const CCommand& command, ui::CTabCtrlEx& tabs, ui::DialogWindow& window);

// It stays open after a run that fails, so that the user can correct the pages and run again.
class CModelDlg : public Dialog {
 public:
  CModelDlg(CCommand& command, CommandRunner& runner);

  ui::CTabCtrlEx& tabs() { return tabs_; }

 private:
  void OnOK(ui::DialogWindow& window) override;

  CCommand& command_;
  CommandRunner& runner_;
  ui::CTabCtrlEx tabs_;
  PushButton stop_;
  bool running_ = false;
};

}  // namespace rorode::builder
