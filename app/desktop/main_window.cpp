/*
 * Builds the main window: the command editor beside the output and trace tabs, with the menus and
 * the command bar that act on them. Commands from the menus, the command bar and the model dialogs
 * go to the host's runner. Two action groups follow its state: EnableActions, which the host calls
 * back, turns one on while a run is going and the other while none is. The layout, the ticked
 * options and the wizard's last choice are kept in QSettings.
 */
#include "desktop/main_window.h"

#include <QActionGroup>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>

#include "builder/insert_command.h"
#include "builder/model_menu.h"
#include "ui_qt/dialog_window.h"
#include "windows/command_pane.h"
#include "windows/files.h"
#include "windows/output_window.h"
#include "windows/viewers.h"

namespace rorode {
namespace {

// The names under which values are stored between sessions. After a change to one, the value
// stored under the old name is no longer found and the default applies.
constexpr char kGeometryKey[] = "Settings/geometry";
constexpr char kSplitterKey[] = "Settings/splitter";
constexpr char kSelectOutputKey[] = "Execution/select_Output_Window";
constexpr char kErrorBoxesKey[] = "Execution/show_Error_Boxes";
constexpr char kLastCategoryKey[] = "CommandBuilder/lastCategory";
constexpr char kLastCommandKey[] = "CommandBuilder/lastCommand";

constexpr QSize kFirstSize(1024, 700);
constexpr int kFirstCommandsWidth = 360;

// A menu item with a tick that is kept in the settings.
QAction* AddSetting(QMenu* menu, const QString& text, const char* key, bool at_first) {
  QAction* action = menu->addAction(text);
  action->setCheckable(true);
  action->setChecked(QSettings().value(key, at_first).toBool());
  // Connected after the stored tick is set, so that loading it does not write it back.
  QObject::connect(action, &QAction::toggled, [key](bool on) { QSettings().setValue(key, on); });
  return action;
}

}  // namespace

CMainFrame::CMainFrame()
    : commands_(new CommandPane(this)),
      command_bar_(new QLineEdit),
      splitter_(new QSplitter),
      results_(new QTabWidget),
      when_idle_(new QActionGroup(this)),
      when_running_(new QActionGroup(this)),
      views_{this, new LineView, new LineView, new RunStatusView, new QLabel("Ready")},
      host_(views_, [this] { EnableActions(); }) {
  // A group is exclusive by default, and a click could then not take the tick off Pause, the one
  // item here that has a tick.
  when_running_->setExclusive(false);
  // The order of these steps matters: the command bar shows the action made for the Insert menu,
  // and EnableActions unticks the Pause item of the Run menu.
  ArrangePanes();
  AddFileMenu();
  AddEditMenu();
  AddInsertMenu();
  AddRunMenuAndCommandBar();
  AddModelMenu();
  AddOptionsMenu();
  AddWindowAndHelpMenus();
  EnableActions();
  commands_->setFocus();
}

// A run that is going is stopped when the window is destroyed.
void CMainFrame::closeEvent(QCloseEvent* event) {
  // An ignored event keeps the window open, and the layout is then not stored.
  if (!commands_->MayDiscard()) return event->ignore();
  QSettings settings;
  settings.setValue(kGeometryKey, saveGeometry());
  settings.setValue(kSplitterKey, splitter_->saveState());
}

void CMainFrame::ArrangePanes() {
  results_->setDocumentMode(true);
  results_->addTab(views_.output, "Output");
  results_->addTab(views_.trace, "Trace");
  splitter_->addWidget(commands_);
  splitter_->addWidget(results_);
  splitter_->setChildrenCollapsible(false);
  // 360 for the commands and 1024 - 360 = 664 for the results, until a stored split replaces them
  // below.
  splitter_->setSizes({kFirstCommandsWidth, kFirstSize.width() - kFirstCommandsWidth});
  setCentralWidget(splitter_);

  views_.verb->setTextFormat(Qt::PlainText);
  statusBar()->addWidget(views_.verb);
  statusBar()->addWidget(views_.status, 1);

  resize(kFirstSize);
  const QSettings settings;
  // On a first start both values are empty, the restores do nothing and the sizes set above stay.
  restoreGeometry(settings.value(kGeometryKey).toByteArray());
  splitter_->restoreState(settings.value(kSplitterKey).toByteArray());
}

void CMainFrame::AddFileMenu() {
  QMenu* menu = menuBar()->addMenu("&File");
  menu->addAction("&New", QKeySequence::New, commands_, &CommandPane::New);
  menu->addAction("&Open...", QKeySequence::Open, commands_, &CommandPane::Open);
  menu->addAction("&Save", QKeySequence::Save, commands_, &CommandPane::Save);
  menu->addAction("Save &As...", QKeySequence::SaveAs, commands_, &CommandPane::SaveAs);
  menu->addSeparator();
  menu->addAction("Save O&utput As...", this, &CMainFrame::SaveOutput);
  menu->addSeparator();
  menu->addAction("E&xit", QKeySequence::Quit, this, &QWidget::close);
}

// Each pane handles the keys for these itself. Copy serves the output as well.
void CMainFrame::AddEditMenu() {
  QMenu* menu = menuBar()->addMenu("&Edit");
  menu->addAction("&Undo", commands_, &CommandPane::undo);
  menu->addAction("&Redo", commands_, &CommandPane::redo);
  menu->addSeparator();
  menu->addAction("Cu&t", commands_, &CommandPane::cut);
  menu->addAction("&Copy", this, [this] {
    // The cast gives null when the focus is elsewhere, as in the command bar, and nothing is
    // copied.
    if (auto* pane = qobject_cast<QPlainTextEdit*>(focusWidget())) pane->copy();
  });
  menu->addAction("&Paste", commands_, &CommandPane::paste);
}

void CMainFrame::AddRunMenuAndCommandBar() {
  QMenu* menu = menuBar()->addMenu("&Run");
  when_idle_->addAction(menu->addAction("Run &Line or Selection", QKeySequence("Ctrl+Return"), this,
                                        [this] { Run(commands_->TakeSelectionOrLine()); }));
  when_idle_->addAction(menu->addAction("Run &All", QKeySequence("F5"), this,
                                        [this] { Run(commands_->toPlainText()); }));
  pause_ = when_running_->addAction(menu->addAction("&Pause"));
  pause_->setCheckable(true);
  // EnableActions and StopCommands untick the item in code, which comes through here too and lifts
  // the pause.
  connect(pause_, &QAction::toggled, [this](bool on) { host_.runner().PauseCommands(on); });
  when_running_->addAction(
      menu->addAction("&Stop", QKeySequence("Ctrl+."), this, [this] { StopCommands(); }));

  command_bar_->setFont(FixedFont());
  command_bar_->setPlaceholderText("Type a command and press Enter");
  connect(command_bar_, &QLineEdit::returnPressed, this, &CMainFrame::RunCommandBar);
  QToolBar* bar = addToolBar("Command bar");
  bar->setMovable(false);
  // Keeps the window's context menu from offering to hide the bar.
  bar->toggleViewAction()->setVisible(false);
  // The bar shows the menu's own actions, so one change enables or ticks both.
  bar->addActions(menu->actions());
  bar->addSeparator();
  bar->addAction(insert_command_);
  bar->addWidget(command_bar_);
}

void CMainFrame::AddInsertMenu() {
  QMenu* menu = menuBar()->addMenu("&Insert");
  insert_command_ = menu->addAction("&Command...", this, &CMainFrame::InsertCommand);
  insert_command_->setToolTip("Insert Command");
  when_idle_->addAction(insert_command_);
}

// The wizard's text replaces the selection of the command bar, with the cursor after it.
void CMainFrame::InsertCommand() {
  QSettings settings;
  const auto row = [&settings](const char* key) -> std::optional<size_t> {
    // A missing key gives row 0, the first; a stored -1 stands for no choice.
    const int value = settings.value(key, 0).toInt();
    return value < 0 ? std::nullopt : std::optional<size_t>(value);
  };
  builder::CCommandBuilderPage wizard(GetKnownNames(),
                                      {row(kLastCategoryKey), row(kLastCommandKey)});
  const bool accepted =
      ui::QtDialogWindow(wizard, this, ShowHelpWindow).exec() == QDialog::Accepted;
  const auto index = [](std::optional<size_t> row) { return row ? static_cast<int>(*row) : -1; };
  // Stored after a cancel as well, so that the wizard can open next time where it was left.
  settings.setValue(kLastCategoryKey, index(wizard.choice().category));
  settings.setValue(kLastCommandKey, index(wizard.choice().command));
  if (!accepted) return;
  command_bar_->insert(QString::fromStdString(wizard.text()));
  command_bar_->setFocus();
}

void CMainFrame::AddModelMenu() {
  QMenu* menu = menuBar()->addMenu("&Model");
  when_idle_->addAction(menu->menuAction());
  QMenu* submenu = nullptr;
  for (const builder::ModelMenuEntry& entry : builder::ModelMenu()) {
    // A new submenu starts where the name differs from that of the entry before, so the entries of
    // one submenu must be adjacent: names A, A, B, A would give three submenus, two of them called
    // A.
    if (!submenu || submenu->title() != entry.submenu) submenu = menu->addMenu(entry.submenu);
    // The action holds a reference to the entry, so what ModelMenu returns has to outlive the
    // menu. The result of make() has to last until the modal dialog is closed.
    when_idle_->addAction(
        submenu->addAction(entry.text, this, [this, &entry] { RunModelDialog(*entry.make()); }));
  }
}

void CMainFrame::AddOptionsMenu() {
  QMenu* menu = menuBar()->addMenu("&Options");
  select_output_ = AddSetting(menu, "&Bring output window to front", kSelectOutputKey, true);
  QAction* boxes = AddSetting(menu, "Show &errors in message boxes", kErrorBoxesKey, false);
  // The signal below reports later changes only, so the stored value is passed on here.
  host_.runner().set_show_error_boxes(boxes->isChecked());
  connect(boxes, &QAction::toggled, [this](bool on) { host_.runner().set_show_error_boxes(on); });
}

void CMainFrame::AddWindowAndHelpMenus() {
  QMenu* menu = menuBar()->addMenu("&Window");
  menu->addAction("&Output", this, [this] { results_->setCurrentWidget(views_.output); });
  menu->addAction("&Trace", this, [this] { results_->setCurrentWidget(views_.trace); });
  menu->addSeparator();
  menu->addAction("&Clear Output", views_.output, &LineView::clear);
  // F1 in the command editor opens the page of the command on the cursor's line.
  menuBar()->addMenu("&Help")->addAction("&Commands", QKeySequence::HelpContents, this, [this] {
    ShowHelpWindow(commands_->hasFocus() ? commands_->VerbAtCursor().toStdString() : "", this);
  });
}

void CMainFrame::EnableActions() {
  const bool running = host_.runner().IsRunning();
  // Lifts a pause whenever the actions are set anew, so that it is not carried into the next run.
  pause_->setChecked(false);
  when_idle_->setEnabled(!running);
  when_running_->setEnabled(running);
}

void CMainFrame::Run(const QString& text) {
  if (text.trimmed().isEmpty()) return;
  SelectOutputIfWanted();
  host_.runner().RunCommands(text.toStdString());
}

// The text stays, selected, so that it can be either corrected or typed over.
void CMainFrame::RunCommandBar() {
  // The bar stays usable during a run, so the Return key needs this test; the menu's run items are
  // disabled by their group.
  if (host_.runner().IsRunning()) return;
  Run(command_bar_->text());
  command_bar_->selectAll();
}

void CMainFrame::RunModelDialog(builder::CCommand& command) {
  builder::CModelDlg dialog(command, *this);
  ui::QtDialogWindow(dialog, this, ShowHelpWindow).exec();
}

void CMainFrame::SaveOutput() {
  const QString path = AskForFileToSave(this, "Save Output", "Text files (*.txt)", "txt");
  if (!path.isEmpty()) SaveFile(this, path, views_.output->Text().toUtf8());
}

void CMainFrame::SelectOutputIfWanted() {
  if (select_output_->isChecked()) results_->setCurrentWidget(views_.output);
}

builder::KnownNames CMainFrame::GetKnownNames() const {
  const CEngineData data = host_.runner().data();
  // Filled by position: the order has to match that of KnownNames.
  return {data.GetVariableNames(), data.GetMatrixNames(), data.GetNamelistNames(),
          data.HoldsTwoIndicatorSelection(), data.GetSimulationDraws()};
}

// Unlike Run, this passes blank text on too, and returns what the runner reports.
bool CMainFrame::RunCommandsAndWait(const std::string& text) {
  SelectOutputIfWanted();
  return host_.runner().RunCommandsAndWait(text);
}

void CMainFrame::StopCommands() {
  // The stop goes first: unticking Pause resumes a paused run, which should know by then that it
  // has to end.
  host_.runner().StopCommands();
  pause_->setChecked(false);
}

}  // namespace rorode
