// The program's window: commands on the left, output on the right, and the menus.
#pragma once

#include <QMainWindow>

#include "builder/model_dialog.h"
#include "desktop/window_host.h"

class QActionGroup;
class QLineEdit;
class QSplitter;
class QTabWidget;

namespace rorode {

class CommandPane;

class CMainFrame final : public QMainWindow, private builder::CommandRunner {
 public:
  CMainFrame();

  CommandPane& commands() { return *commands_; }
  LineView& output() { return *views_.output; }
  WindowHost& host() { return host_; }

 private:
  void closeEvent(QCloseEvent* event) override;

  void ArrangePanes();
  void AddFileMenu();
  void AddEditMenu();
  void AddInsertMenu();
  void AddRunMenuAndCommandBar();
  void AddModelMenu();
  void AddOptionsMenu();
  void AddWindowAndHelpMenus();
  void EnableActions();

  void Run(const QString& text);
  void RunCommandBar();
  void RunModelDialog(builder::CCommand& command);
  void InsertCommand();
  void SaveOutput();
  void SelectOutputIfWanted();

  builder::KnownNames GetKnownNames() const override;
  bool RunCommandsAndWait(const std::string& text) override;
  void StopCommands() override;

  CommandPane* commands_;
  QLineEdit* command_bar_;
  QSplitter* splitter_;
  QTabWidget* results_;
  // The actions that need the engine, and those that need a run.
  QActionGroup* when_idle_;
  QActionGroup* when_running_;
  QAction* insert_command_ = nullptr;
  QAction* pause_ = nullptr;
  QAction* select_output_ = nullptr;
  RunViews views_;
  WindowHost host_;
};

}  // namespace rorode
