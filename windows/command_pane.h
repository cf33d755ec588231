// The editor of a command file.
#pragma once

#include <QPlainTextEdit>

namespace rorode {

// The window that it is in shows the file's name, and whether it has unsaved changes.
class CommandPane : public QPlainTextEdit {
 public:
  explicit CommandPane(QWidget* parent);

  // Each of these asks before it loses edits.
  void New();
  void Open();
  void OpenFile(const QString& path);

  // False if the file was not saved.
  bool Save();
  bool SaveAs();
  // Offers to save any edits. False if the user would rather go on with them.
  bool MayDiscard();

  // The selection, or else the cursor's line; the cursor then moves on to the next line.
  QString TakeSelectionOrLine();
  // The first word of the command on the cursor's line, for its help page.
  QString VerbAtCursor() const;

 private:
  bool SaveTo(const QString& path);
  void SetFile(const QString& path);
  QString FileName() const;

  QString path_;
};

}  // namespace rorode
