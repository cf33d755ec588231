// Tests of windows that need no display, with a user who answers their modal dialogs.
#pragma once

#include <gmock/gmock.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QMessageBox>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <deque>
#include <functional>
#include <stdexcept>

namespace rorode {

// Gives each test its own QApplication, settings folder and queue of answers. A timer looks for
// modal dialogs and hands each one the answer at the front of the queue.
class QtTest : public testing::Test {
 protected:
  QtTest() {
    // Set before the QApplication is made, which reads the platform in its constructor.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "default.warning=false");
    application_ = std::make_unique<QApplication>(argc_, argv_);
    QApplication::setOrganizationName("RORODE");
    QApplication::setApplicationName("RORODE");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.path());
    watch_ = std::make_unique<QTimer>();
    QObject::connect(watch_.get(), &QTimer::timeout, [this] { NoticeDialog(); });
    watch_->start(1);
  }

  ~QtTest() override { EXPECT_TRUE(answers_.empty()) << "a dialog never appeared"; }

  // What the user does in the next modal dialog to appear. Any other fails the test.
  void OnDialog(std::function<void(QWidget&)> answer) { answers_.push_back(std::move(answer)); }

  // Checks only that the text is contained in the message. A dialog that is no QMessageBox makes
  // the cast throw, and the box must have the given button.
  void OnMessage(std::string text, QMessageBox::StandardButton button = QMessageBox::Ok) {
    OnDialog([=](QWidget& dialog) {
      auto& box = dynamic_cast<QMessageBox&>(dialog);
      EXPECT_THAT(box.text().toStdString(), testing::HasSubstr(text));
      box.button(button)->click();
    });
  }

  static QAbstractButton& Button(QWidget& window, const QString& caption) {
    for (auto* button : window.findChildren<QAbstractButton*>()) {
      if (button->text() == caption && button->isVisible()) return *button;
    }
    throw std::runtime_error("no button " + caption.toStdString());
  }

  static void WaitUntil(const std::function<bool()>& done) {
    const QDeadlineTimer deadline(std::chrono::minutes(1));
    while (!done()) {
      if (deadline.hasExpired()) throw std::runtime_error("waited in vain");
      // This may sleep until an event comes, but the timer of 1 ms keeps waking it, so the
      // deadline is checked even when nothing else happens.
      QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
  }

  // With RORODE_SCREENSHOTS=folder the tests leave pictures of their windows there.
  static void Photograph(QWidget& window, const QString& name) {
    const QString pictures = qEnvironmentVariable("RORODE_SCREENSHOTS");
    if (!pictures.isEmpty()) window.grab().save(pictures + '/' + name + ".png");
  }

  QTemporaryDir folder;

 private:
  void NoticeDialog() {
    QWidget* dialog = QApplication::activeModalWidget();
    // The mark keeps later ticks from giving a second answer to a dialog that is still open.
    if (!dialog || dialog->property("noticed").toBool()) return;
    dialog->setProperty("noticed", true);
    if (answers_.empty()) {
      ADD_FAILURE() << "unexpected dialog: " << dialog->property("text").toString().toStdString();
      // Hiding ends the dialog's own event loop; otherwise the test would hang.
      dialog->hide();
      return;
    }
    // Not from this timer, which has to go on while the answer opens further dialogs.
    QTimer::singleShot(0, dialog, [dialog, answer = answers_.front()] {
      answer(*dialog);
      EXPECT_FALSE(dialog->isVisible()) << "the dialog stayed open";
      dialog->hide();
    });
    // Removed before the answer runs, so that a dialog opened by that answer gets the next one.
    answers_.pop_front();
  }

  // QApplication keeps references to these, so they are members declared before it and outlive it.
  int argc_ = 1;
  char name_[8] = "tests";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> application_;
  std::unique_ptr<QTimer> watch_;
  std::deque<std::function<void(QWidget&)>> answers_;
};

}  // namespace rorode
