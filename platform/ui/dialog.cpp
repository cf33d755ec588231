/*
 * Runs a dialog from the press of a button to its closing. Edit takes a snapshot before the window
 * opens and puts it back on refusal, while OK passes through Check first.
 */
#include "ui/dialog.h"

namespace rorode::ui {

void PushButton::Press(DialogWindow& window) const {
  if (in_use()) action_(window);
}

Dialog::Dialog(std::string title, std::string ok_caption)
    : title_(std::move(title)),
      ok_(std::move(ok_caption), [this](DialogWindow& window) { PressOK(window); }) {
  buttons_.Add(ok_, cancel_);
}

bool Dialog::Edit(DialogWindow& parent) {
  const auto put_back = Remember();
  const bool accepted = parent.RunModal(*this);
  if (!accepted) put_back();
  return accepted;
}

PushButton& Dialog::AddHelpButton(std::string topic) {
  help_topic_ = std::move(topic);
  buttons_.Add(help_);
  return help_;
}

void Dialog::PressOK(DialogWindow& window) {
  if (const auto refusal = Check()) {
    window.Refuse(*refusal);
  } else {
    OnOK(window);
  }
}

DialogButton::DialogButton(std::string caption, Dialog& dialog)
    : PushButton(std::move(caption), [&dialog](DialogWindow& window) { dialog.Edit(window); }),
      dialog_(dialog) {
  // The dialog is no member of the button's panel, so this rule is what carries the button's state
  // to the settings inside.
  dialog.EnabledWhen([this] { return in_use(); });
}

std::optional<Refusal> DialogButton::Check() const {
  if (!in_use()) return std::nullopt;
  auto refusal = Control::Check();
  // The refusing field sits in a dialog that need not be open, so the focus goes to the button
  // that opens it.
  if (refusal) refusal->control = this;
  return refusal;
}

}  // namespace rorode::ui
