// Choosing and writing files from a window.
#pragma once

#include <QByteArray>
#include <QString>

class QWidget;

namespace rorode {

// These begin in the folder that was used last, and give an empty path when cancelled.
QString AskForFileToOpen(QWidget* parent, const QString& title, const QString& filter = {});
QString AskForFileToSave(QWidget* parent, const QString& title, const QString& filter,
                         const QString& suffix);

// Replaces the file only once all is written. If that fails, says so and returns false.
bool SaveFile(QWidget* parent, const QString& path, const QByteArray& contents);

}  // namespace rorode
