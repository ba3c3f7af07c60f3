// hexstat: the desktop window. Start-up fills it from "hexstat.ini" in the current directory
// before it is shown; when start-up fails, the editor opens on that file and the program
// ends without a window.
#include <QApplication>

#include "base/pagefile.h"
#include "window/editor.h"
#include "window/lists.h"
#include "window/messages.h"
#include "window/startup.h"
#include "window/window.h"

int main(int argc, char** argv) {
  hexstat::RemoveTemporaryPageOnSignals();
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("hexstat"));
  QApplication::setDesktopFileName(QStringLiteral("hexstat"));
  hexstat::UseWindowStyle();

  hexstat::DesktopEditor editor;
  hexstat::BoxMessages messages;
  hexstat::MainWindow window(editor, messages, hexstat::MountedVolumeRoots());
  if (!hexstat::StartUp(window, editor, messages)) return 1;
  messages.setParent(&window);
  window.show();
  return QApplication::exec();
}
