/*
 * Hands the path to xdg-open as a detached process and does not wait for it; only a failed start
 * is reported, through FailFile.
 */
#include "ui/editor.h"

#include <QProcess>

#include "run/failure.h"
#include "ui/bytes.h"

namespace hexstat {

void DesktopEditor::Open(const QString& path) {
  QProcess opener;
  opener.setProgram(QStringLiteral("xdg-open"));
  opener.setArguments({path});
  if (!opener.startDetached()) {
    FailFile("cannot start the editor \"xdg-open\" on", PathBytes(path),
             TextBytes(opener.errorString()));
  }
}

}  // namespace hexstat
