// rorode-desktop [file.vsc]

#include <QApplication>
#include <csignal>

#include "desktop/main_window.h"
#include "windows/command_pane.h"

int main(int argc, char** argv) {
  // Past a limit on the size of files a write fails and is reported, and the session goes on.
  std::signal(SIGXFSZ, SIG_IGN);
  const QApplication application(argc, argv);
  QApplication::setOrganizationName("RORODE");
  QApplication::setApplicationName("RORODE");

  rorode::CMainFrame window;
  window.show();
  const QStringList arguments = QApplication::arguments();
  if (arguments.size() > 1) window.commands().OpenFile(arguments[1]);
  return QApplication::exec();
}
