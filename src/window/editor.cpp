#include "window/editor.h"

#include <QFile>
#include <QProcess>

#include "base/failure.h"
#include "window/bytes.h"

namespace hexstat {

void DesktopEditor::Open(const QString& path) {
  // The opener refuses a file that is not there; an editor would offer to create it. So a
  // missing file is created empty first (where that fails, the opener says so itself).
  QFile file(path);
  if (!file.exists() && file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) file.close();
  QProcess opener;
  opener.setProgram(QStringLiteral("xdg-open"));
  opener.setArguments({path});
  if (!opener.startDetached()) {
    FailFile("cannot start the editor \"xdg-open\" on", PathBytes(path),
             TextBytes(opener.errorString()));
  }
}

}  // namespace hexstat
