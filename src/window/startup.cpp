#include "window/startup.h"

#include <unistd.h>

#include <QDir>
#include <cerrno>
#include <string>

#include "base/failure.h"
#include "settings/config.h"
#include "window/bytes.h"
#include "window/editor.h"
#include "window/lists.h"
#include "window/messages.h"
#include "window/window.h"

namespace hexstat {
namespace {

// Reads the configuration, changes to ProgramDir, then fills File1, Text1, Drive1, Dir1 and
// the team names, in that order; the first step that fails throws and the rest are not done.
void FillWindow(MainWindow& window) {
  const ConfigValues config = ReadConfiguration(PathBytes(ConfigFilePath()));
  // An empty ProgramDir leaves the current directory as it is.
  if (!config.ProgramDir.empty()) {
    if (config.ProgramDir.find('\0') != std::string::npos) {
      FailFile("cannot change to the program directory", config.ProgramDir,
               "the path holds a NUL byte");
    }
    if (::chdir(config.ProgramDir.c_str()) != 0) {
      FailFileErrno("cannot change to the program directory", config.ProgramDir, errno);
    }
  }
  const QString input = PathText(config.InputFileDir);
  window.ShowLogDirectory(input);
  window.SetInputDirectoryText(input);
  // No drive letters here: the volume is the listed one that holds the output directory,
  // none for an empty OutputFileDir, and selecting none fails.
  const QString output = PathText(config.OutputFileDir);
  window.SelectVolume(VolumeHolding(window.Volumes(), output));
  window.OpenOutputDirectory(output);
  window.SetTeamNames(TextOf(config.TeamRed), TextOf(config.TeamBlue));
}

}  // namespace

QString ConfigFilePath() { return QDir::currentPath() + QStringLiteral("/hexstat.ini"); }

bool StartUp(MainWindow& window, Editor& editor, Messages& messages) {
  try {
    FillWindow(window);
    return true;
  } catch (const RunFailure&) {
    // The open editor is the only sign of the failure.
  }
  try {
    editor.Open(ConfigFilePath());
  } catch (const RunFailure& failure) {
    messages.ShowFailure(TextOf(failure.what()));
  }
  return false;
}

}  // namespace hexstat
