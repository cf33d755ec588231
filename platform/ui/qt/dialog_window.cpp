/*
 * Runs a form as a modal Qt window. FormView makes the widgets from the form and its button panel,
 * and a pressed button is handed this window as a DialogWindow, through which it can close the
 * window, refuse input, open an inner dialog or show help. Both panels must be built before a
 * widget is looked up or the view is refreshed.
 */
#include "ui_qt/dialog_window.h"

#include <QApplication>
#include <QPushButton>
#include <QVBoxLayout>

namespace rorode::ui {

QtDialogWindow::QtDialogWindow(Dialog& dialog, QWidget* parent, HelpViewer help)
    : QDialog(parent), dialog_(dialog), help_(std::move(help)), help_topic_(dialog.help_topic()) {
  setWindowTitle(QString::fromStdString(dialog.title()));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(view_.Build(dialog), 1);
  layout->addWidget(view_.Build(dialog.buttons()));
  // WidgetOf gives null for a control that is not built yet, so the button panel has to be in the
  // view by now.
  static_cast<QPushButton*>(WidgetOf(dialog.ok_button()))->setDefault(true);
  view_.Refresh();
}

// Widgets send signals as they are hidden and destroyed, and by then the view is gone.
QtDialogWindow::~QtDialogWindow() {
  for (QWidget* widget : findChildren<QWidget*>()) widget->blockSignals(true);
}

// QDialog::reject is not called, so Escape leaves the window open unless the cancel button itself
// ends in CloseCancelled.
void QtDialogWindow::reject() { dialog_.cancel_button().Press(*this); }

bool QtDialogWindow::RunModal(Dialog& dialog) {
  QtDialogWindow window(dialog, this, help_);
  // An inner dialog without a topic of its own takes over that of the window that opens it.
  if (window.help_topic_.empty()) window.help_topic_ = help_topic_;
  return window.exec() == Accepted;
}

void QtDialogWindow::Refuse(const Refusal& refusal) {
  ShowMessageBox(this, QMessageBox::Warning, QString::fromStdString(refusal.message));
  if (QWidget* widget = view_.WidgetOf(refusal.control)) widget->setFocus(Qt::TabFocusReason);
}

void QtDialogWindow::ShowHelp() {
  const std::string own = dialog_.help_topic();
  if (help_) help_(own.empty() ? help_topic_ : own, this);
}

QMessageBox::StandardButton ShowMessageBox(QWidget* parent, QMessageBox::Icon icon,
                                           const QString& text,
                                           QMessageBox::StandardButtons buttons) {
  QWidget* const modal = QApplication::activeModalWidget();
  QMessageBox box(icon, QApplication::applicationName(), text, buttons, modal ? modal : parent);
  box.setTextFormat(Qt::PlainText);
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

}  // namespace rorode::ui
