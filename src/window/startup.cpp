#include "window/startup.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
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
  const ConfigValues config = ReadConfiguration(ConfigFilePath());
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
  window.ShowLogDirectory(config.InputFileDir);
  window.SetInputDirectoryText(config.InputFileDir);
  // No drive letters here: the volume is the listed one that holds the output directory,
  // none for an empty OutputFileDir, and selecting none fails.
  window.SelectVolume(VolumeHolding(window.Volumes(), config.OutputFileDir));
  window.OpenOutputDirectory(config.OutputFileDir);
  window.SetTeamNames(config.TeamRed, config.TeamBlue);
}

}  // namespace

std::string ConfigFilePath() {
  std::string dir(PATH_MAX, '\0');
  while (::getcwd(dir.data(), dir.size()) == nullptr) {
    if (errno != ERANGE) return "hexstat.ini";  // the current directory, by a relative name
    dir.resize(dir.size() * 2);
  }
  dir.resize(std::strlen(dir.c_str()));
  return (dir == "/" ? std::string() : dir) + "/hexstat.ini";
}

QString EditConfigSummary(const std::string& configPath, bool startingUp) {
  const std::size_t slash = configPath.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string(".")
                          : slash == 0               ? std::string("/")
                                                     : configPath.substr(0, slash);
  QString text = QStringLiteral(
                     "No editor could be opened on the settings file. Open \"hexstat.ini\" "
                     "in the directory %1 with a text editor")
                     .arg(DisplayText(dir));
  text += startingUp ? QStringLiteral(", correct it, and start hexstat again.")
                     : QStringLiteral(" of your own; changes take effect at the next start.");
  return text;
}

bool StartUp(MainWindow& window, Editor& editor, Messages& messages) {
  try {
    FillWindow(window);
    return true;
  } catch (const RunFailure&) {
    // The open editor is the only sign of the failure.
  }
  const std::string config = ConfigFilePath();
  CreateDefaultConfig(config);
  const auto tell = [&messages, config](const QString& description) {
    messages.ShowFailure(EditConfigSummary(config, true), description);
  };
  try {
    editor.Open(config, tell);
    editor.Settle();
  } catch (const RunFailure& failure) {
    tell(DisplayText(failure.what()));
  }
  return false;
}

}  // namespace hexstat
