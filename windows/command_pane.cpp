/*
 * Edits one command file and keeps the text, `path_` and the window's title in step. New, Open and
 * OpenFile pass through MayDiscard() before the text is replaced, and MayDiscard() may itself
 * save. A load or a save ends in SetFile(), which clears the modified flags, so it must come after
 * the text is in place or on disk.
 */
#include "windows/command_pane.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextDocumentFragment>

#include "ui_qt/dialog_window.h"
#include "windows/files.h"
#include "windows/output_window.h"

namespace rorode {
namespace {

constexpr char kFilter[] = "Command files (*.vsc);;All files (*)";

// A file that is not UTF-8 is taken as Latin-1, in which every byte is a character.
QString Decode(const QByteArray& bytes) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = utf8(bytes);
  // The conversion to QString above does the decoding, so hasError() counts only after it.
  // Stateless makes a sequence cut off at the end an error too: one final byte E9 turns the whole
  // file to Latin-1.
  return utf8.hasError() ? QString::fromLatin1(bytes) : text;
}

}  // namespace

CommandPane::CommandPane(QWidget* parent) : QPlainTextEdit(parent) {
  setFont(FixedFont());
  setLineWrapMode(NoWrap);
  setPlaceholderText("Type commands here. Ctrl+Enter runs the line.");
  // window() is looked up once here, so the parent must already be in its final window.
  connect(this, &QPlainTextEdit::modificationChanged, window(), &QWidget::setWindowModified);
  SetFile({});
}

void CommandPane::New() {
  if (!MayDiscard()) return;
  clear();
  SetFile({});
}

void CommandPane::Open() {
  const QString path = AskForFileToOpen(this, "Open Commands", kFilter);
  if (!path.isEmpty()) OpenFile(path);
}

void CommandPane::OpenFile(const QString& path) {
  if (!MayDiscard()) return;
  QFile file(path);
  const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  // One test covers a failed open and a failed read; the old text and path stay.
  if (file.error() != QFile::NoError) {
    ui::ShowMessageBox(this, QMessageBox::Critical,
                       QString("Cannot open %1: %2").arg(path, file.errorString()));
    return;
  }
  setPlainText(Decode(bytes));
  SetFile(path);
}

bool CommandPane::Save() { return path_.isEmpty() ? SaveAs() : SaveTo(path_); }

bool CommandPane::SaveAs() {
  const QString path = AskForFileToSave(this, "Save Commands", kFilter, "vsc");
  return !path.isEmpty() && SaveTo(path);
}

bool CommandPane::MayDiscard() {
  if (!document()->isModified()) return true;
  const auto answer = ui::ShowMessageBox(
      this, QMessageBox::Question, QString("Save changes to %1?").arg(FileName()),
      QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
  // A cancelled file dialog or a failed write makes Save() false, so the edits stay.
  return answer == QMessageBox::Discard || (answer == QMessageBox::Save && Save());
}

QString CommandPane::TakeSelectionOrLine() {
  if (textCursor().hasSelection()) return textCursor().selection().toPlainText();
  const QString line = textCursor().block().text();
  moveCursor(QTextCursor::NextBlock);
  return line;
}

QString CommandPane::VerbAtCursor() const {
  const QString line = textCursor().block().text().trimmed();
  qsizetype end = 0;
  while (end < line.size() && (line[end].isLetterOrNumber() || line[end] == '_')) ++end;
  // "  list_all x" gives "list_all"; a line that opens with another sign gives an empty word.
  return line.left(end);
}

bool CommandPane::SaveTo(const QString& path) {
  if (!SaveFile(this, path, toPlainText().toUtf8())) return false;
  // Only after success, so that a failed Save As keeps the old name.
  SetFile(path);
  return true;
}

void CommandPane::SetFile(const QString& path) {
  path_ = path.isEmpty() ? path : QFileInfo(path).absoluteFilePath();
  window()->setWindowTitle(FileName() + "[*] - " + QCoreApplication::applicationName());
  document()->setModified(false);
  // setModified() signals only a change, so the window's flag is cleared by hand as well.
  window()->setWindowModified(false);
}

QString CommandPane::FileName() const {
  return path_.isEmpty() ? "Untitled" : QFileInfo(path_).fileName();
}

}  // namespace rorode
