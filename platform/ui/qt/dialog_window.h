// A dialog on the screen, and message boxes.
#pragma once

#include <QDialog>
#include <QMessageBox>
#include <functional>
#include <string>

#include "ui_qt/form_view.h"

namespace rorode::ui {

// Shows a help topic over a window.
using HelpViewer = std::function<void(const std::string& topic, QWidget* parent)>;

// exec() runs it. The dialog must outlive the window.
class QtDialogWindow final : public QDialog, private DialogWindow {
 public:
  QtDialogWindow(Dialog& dialog, QWidget* parent, HelpViewer help = {});
  ~QtDialogWindow() override;

  QWidget* WidgetOf(const Control& control) const { return view_.WidgetOf(&control); }

  // Escape and the close box.
  void reject() override;

 private:
  bool RunModal(Dialog& dialog) override;
  void Refuse(const Refusal& refusal) override;
  void ShowHelp() override;
  void Refresh() override { view_.Refresh(); }
  void CloseAccepted() override { done(Accepted); }
  void CloseCancelled() override { done(Rejected); }

  Dialog& dialog_;
  HelpViewer help_;
  std::string help_topic_;
  FormView view_{*this};
};

// Shows plain text over the parent or, if one is open, over the modal dialog. Gives the button.
QMessageBox::StandardButton ShowMessageBox(QWidget* parent, QMessageBox::Icon icon,
                                           const QString& text,
                                           QMessageBox::StandardButtons buttons = QMessageBox::Ok);

}  // namespace rorode::ui
