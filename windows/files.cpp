/*
 * Lets the user choose a file through Ask(), which keeps one last-used folder in QSettings for
 * opening and saving alike, and writes files by way of a temporary one.
 */
#include "windows/files.h"

#include <QFileDialog>
#include <QSaveFile>
#include <QSettings>

#include "ui_qt/dialog_window.h"

namespace rorode {
namespace {

constexpr char kFolderKey[] = "Settings/folder";

QString Ask(QFileDialog& dialog) {
  QSettings settings;
  dialog.setDirectory(settings.value(kFolderKey, QDir::currentPath()).toString());
  if (dialog.exec() != QDialog::Accepted) return {};
  const QString path = dialog.selectedFiles().value(0);
  // Stored only once a file is accepted, so a cancelled dialog leaves the folder as it was.
  settings.setValue(kFolderKey, QFileInfo(path).absolutePath());
  return path;
}

}  // namespace

QString AskForFileToOpen(QWidget* parent, const QString& title, const QString& filter) {
  QFileDialog dialog(parent, title, {}, filter);
  dialog.setFileMode(QFileDialog::ExistingFile);
  return Ask(dialog);
}

QString AskForFileToSave(QWidget* parent, const QString& title, const QString& filter,
                         const QString& suffix) {
  QFileDialog dialog(parent, title, {}, filter);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setDefaultSuffix(suffix);
  return Ask(dialog);
}

bool SaveFile(QWidget* parent, const QString& path, const QByteArray& contents) {
  QSaveFile file(path);
  // A short write stops before commit(), and an uncommitted QSaveFile throws its temporary file
  // away, so the old contents remain.
  if (file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size() && file.commit()) {
    return true;
  }
  ui::ShowMessageBox(parent, QMessageBox::Critical,
                     QString("Cannot save %1: %2").arg(path, file.errorString()));
  return false;
}

}  // namespace rorode
