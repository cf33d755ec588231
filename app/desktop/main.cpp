// rorode-desktop [file.vsc]

#include <QApplication>

#include "desktop/main_window.h"
#include "windows/command_pane.h"

int main(int argc, char** argv) {
  const QApplication application(argc, argv);
  QApplication::setOrganizationName("RORODE");
  QApplication::setApplicationName("RORODE");

  rorode::CMainFrame window;
  window.show();
  const QStringList arguments = QApplication::arguments();
  if (arguments.size() > 1) window.commands().OpenFile(arguments[1]);
  return QApplication::exec();
}
