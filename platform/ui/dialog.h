// Push buttons and modal dialogs, and the little that they need of a window system.
#pragma once

#include <functional>
#include <string>

#include "ui/panel.h"

namespace rorode::ui {

class Dialog;

// The window in which a dialog is shown.
class DialogWindow {
 public:
  // Shows another dialog over this one, and tells whether it was accepted.
  virtual bool RunModal(Dialog& dialog) = 0;
  // Shows the message, then puts the focus on the control.
  virtual void Refuse(const Refusal& refusal) = 0;
  // Opens the help topic of the dialog or, if it has none, of the dialog that opened it.
  virtual void ShowHelp() = 0;
  // Shows the form as it is now. This follows every action of the user by itself.
  virtual void Refresh() = 0;
  virtual void CloseAccepted() = 0;
  virtual void CloseCancelled() = 0;

 protected:
  ~DialogWindow() = default;
};

class PushButton : public Control {
 public:
  using Action = std::function<void(DialogWindow&)>;

  PushButton(std::string caption, Action action)
      : caption_(std::move(caption)), action_(std::move(action)) {}

  const std::string& caption() const { return caption_; }
  // Does nothing unless the button is in use.
  void Press(DialogWindow& window) const;

  void Accept(ControlVisitor& visitor) override { visitor.Visit(*this); }

 private:
  std::string caption_;
  Action action_;
};

// A form with a title and a row of buttons below it. OK closes it only if it passes its checks.
class Dialog : public Panel {
 public:
  explicit Dialog(std::string title, std::string ok_caption = "OK");

  const std::string& title() const { return title_; }
  // A dialog may choose its topic as it goes.
  virtual std::string help_topic() const { return help_topic_; }

  Panel& buttons() { return buttons_; }
  // Enter presses this button.
  PushButton& ok_button() { return ok_; }
  // Escape and the window's close box press this one.
  PushButton& cancel_button() { return cancel_; }

  // Shows the dialog over a window. What the user changes is kept only on OK.
  bool Edit(DialogWindow& parent);

 protected:
  // Adds the button "?".
  PushButton& AddHelpButton(std::string topic = {});
  // Called when OK is pressed and the checks have passed.
  virtual void OnOK(DialogWindow& window) { window.CloseAccepted(); }

 private:
  void PressOK(DialogWindow& window);

  std::string title_;
  std::string help_topic_;
  PushButton ok_;
  PushButton cancel_{"Cancel", &DialogWindow::CloseCancelled};
  PushButton help_{"?", &DialogWindow::ShowHelp};
  Panel buttons_{Layout::Buttons};
};

// A button that opens a dialog of further settings. While the button is in use the settings must
// pass their checks, even if the dialog was never opened; while it is not, they are not in use
// either, and write nothing.
class DialogButton : public PushButton {
 public:
  DialogButton(std::string caption, Dialog& dialog);

  std::optional<Refusal> Check() const override;
  std::vector<Control*> parts() const override { return {&dialog_}; }

 private:
  Dialog& dialog_;
};

}  // namespace rorode::ui
