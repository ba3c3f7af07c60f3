/*
 * Takes the window through start-up: it reads the settings, applies them step by step, and then
 * offers example files if the program directory lacks some. A step that fails is thrown as a Stop,
 * which StartUp turns into a message followed by the editor, and the caller gets false. The order
 * matters because changing to ProgramDir alters the process's current directory, which later steps
 * use to resolve relative paths. The remaining functions build the message texts and find or copy
 * the program files.
 */
#include "window/startup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QStringList>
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

// Start-up stopped on one setting of the file (or on the file itself: `setting` empty).
struct Stop {
  std::string setting;
  // The bytes as configured; when empty, Explain says "no directory" in place of a quoted value.
  std::string value;
  std::string description;
};

// Runs one step of start-up; a failure in it becomes the Stop of `setting`.
template <typename Step>
void OnSetting(const char* setting, const std::string& value, Step step) {
  // Only RunFailure is turned into a Stop; any other exception passes through unchanged.
  try {
    step();
  } catch (const RunFailure& failure) {
    throw Stop{setting, value, failure.what()};
  }
}

// Reads the configuration, changes to ProgramDir, then fills File1, Text1, Drive1, Dir1 and
// the team names, in that order; the first step that fails throws and the rest are not done.
void FillWindow(MainWindow& window) {
  ConfigValues config;
  try {
    config = ReadConfiguration(ConfigFilePath());
  } catch (const RunFailure& failure) {
    throw Stop{"", "", failure.what()};
  }
  // An empty ProgramDir leaves the current directory as it is.
  OnSetting("ProgramDir", config.ProgramDir, [&config] {
    if (config.ProgramDir.empty()) return;
    // c_str() ends at the first NUL, so without this check a value of "/a", NUL, "b" would quietly
    // change to "/a".
    if (config.ProgramDir.find('\0') != std::string::npos) {
      FailFile("cannot change to the program directory", config.ProgramDir,
               "the path holds a NUL byte");
    }
    if (::chdir(config.ProgramDir.c_str()) != 0) {
      FailFileErrno("cannot change to the program directory", config.ProgramDir, errno);
    }
  });
  OnSetting("InputFileDir", config.InputFileDir, [&] {
    window.ShowLogDirectory(config.InputFileDir);
    window.SetInputDirectoryText(config.InputFileDir);
  });
  // No drive letters here: the volume is the listed one that holds the output directory,
  // none for an empty OutputFileDir, and selecting none fails.
  OnSetting("OutputFileDir", config.OutputFileDir, [&] {
    // VolumeHolding resolves a relative path against the current directory, so the ProgramDir step
    // has to come first: with ProgramDir "/srv" and OutputFileDir "out" it looks for the volume of
    // "/srv/out".
    window.SelectVolume(VolumeHolding(window.Volumes(), config.OutputFileDir));
    window.OpenOutputDirectory(config.OutputFileDir);
  });
  window.SetTeamNames(config.TeamRed, config.TeamBlue);
  window.SetContact(config.ContactAddress, config.ContactName);
}

// Follows symbolic links, so a link to nothing counts as absent, as does a path that stat() fails
// on for another reason.
bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// `dir` must not be empty, as that would give a name in the root. "/" and "a.dat" give "/a.dat",
// without a doubled slash.
std::string Join(const std::string& dir, const std::string& name) {
  return dir.ends_with('/') ? dir + name : dir + '/' + name;
}

// Joins names for a sentence: "a", "a and b", "a, b and c". The early return for fewer than two
// names also keeps takeLast() off an empty list.
QString Listed(const std::vector<std::string>& names) {
  QStringList shown;
  for (const std::string& name : names) shown << DisplayText(name);
  if (shown.size() < 2) return shown.join(QString());
  const QString last = shown.takeLast();
  return shown.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

// The message before the editor opens, saying why it does.
void Explain(const Stop& stop, const std::string& config, bool written, const std::string& examples,
             Messages& messages) {
  const QString file = DisplayText(config);
  // `written` matters only when the file itself was the trouble. A stop on a named setting is
  // reported as a failure even if a file has just been written.
  if (written && stop.setting.empty()) {
    messages.ShowNotice(FirstStartSummary(config), FirstStartDetails(examples));
    return;
  }
  if (stop.setting.empty()) {
    messages.ShowFailure(QStringLiteral("hexstat cannot start: the settings file %1 cannot be "
                                        "used. The editor opens on it now; mend it and start "
                                        "hexstat again.")
                             .arg(file),
                         DisplayText(stop.description));
    return;
  }
  const QString value = stop.value.empty() ? QStringLiteral("no directory")
                                           : QStringLiteral("\"%1\"").arg(DisplayText(stop.value));
  // The three texts go in through one arg() call, so a "%1" inside a path is not taken for a place
  // to fill.
  messages.ShowFailure(QStringLiteral("hexstat cannot start: the setting %1 in %2 names %3, which "
                                      "cannot be used. The editor opens on the file now; correct "
                                      "the setting and start hexstat again.")
                           .arg(QString::fromLatin1(stop.setting.c_str()), file, value),
                       DisplayText(stop.description));
}

// The program directory (the current one now) without its three files: say which are
// missing and offer the installed example ones.
void OfferExamples(MainWindow& window, Messages& messages) {
  // Called after FillWindow has succeeded, so "." is ProgramDir, or the starting directory if that
  // setting is empty.
  const std::string dir = AbsolutePath(".");
  const std::vector<std::string> missing = MissingProgramFiles(dir);
  if (missing.empty()) return;
  const std::string& examples = window.ExamplesDirectory();
  const bool copy = messages.Ask(
      QStringLiteral("The program directory %1 has no %2, which every run needs. Copy the "
                     "example ones into it?")
          .arg(DisplayText(dir), Listed(missing)),
      QStringLiteral("They come from %1. Only the missing files are copied; a file that is "
                     "there is left as it is. Replace them with your own later.")
          .arg(DisplayText(examples)),
      QStringLiteral("Copy"), QStringLiteral("Not now"));
  if (!copy) return;
  // A copy failure is reported here and goes no further, so start-up still succeeds, just as it
  // does after "Not now".
  try {
    CopyProgramFiles(examples, dir, missing);
    window.ShowStatusMessage(
        QStringLiteral("Copied %1 into %2").arg(Listed(missing), DisplayText(dir)));
  } catch (const RunFailure& failure) {
    messages.ShowFailure(
        QStringLiteral("The example files could not all be copied into %1. Put names.dat, "
                       "between.dat and header.htm there yourself.")
            .arg(DisplayText(dir)),
        DisplayText(failure.what()));
  }
}

// Copies the bytes of one file into a new one, leaving no partial target when reading or writing
// fails. The code relies on FailFileErrno not returning.
void CopyOne(const std::string& from, const std::string& to) {
  int in;
  do {
    in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  } while (in < 0 && errno == EINTR);
  if (in < 0) FailFileErrno("cannot read", from, errno);
  int out;
  do {
    // O_EXCL makes the open fail if `to` has appeared since the caller's check, so an existing
    // file is never overwritten.
    out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  } while (out < 0 && errno == EINTR);
  if (out < 0) {
    // close() may change errno, so the reason is saved first.
    const int err = errno;
    ::close(in);
    FailFileErrno("cannot create", to, err);
  }
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    int err = n < 0 ? errno : 0;
    // write() may take less than it is given: if 40000 of 65536 bytes go out, the next round
    // offers the other 25536. An interrupted write leaves `done` as it is and is tried again.
    for (ssize_t done = 0; err == 0 && done < n;) {
      const ssize_t w = ::write(out, buf + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno != EINTR) err = errno;
      if (w > 0) done += w;
    }
    if (err != 0) {
      ::close(in);
      ::close(out);
      ::unlink(to.c_str());  // half a file would read as a broken one on the next run
      // A negative `n` means that the read failed; otherwise the error came from write(), and the
      // target is named instead.
      FailFileErrno(n < 0 ? "cannot read" : "cannot write", n < 0 ? from : to, err);
    }
    if (n == 0) break;
  }
  ::close(in);
  // Some file systems report a failed write only at close(), so its result decides whether the
  // copy counts.
  if (::close(out) != 0) {
    const int err = errno;
    ::unlink(to.c_str());
    FailFileErrno("cannot write", to, err);
  }
}

}  // namespace

std::string ConfigFilePath() {
  std::string dir(PATH_MAX, '\0');
  // A path can be longer than PATH_MAX, so the buffer doubles for as long as getcwd() reports it
  // too small.
  while (::getcwd(dir.data(), dir.size()) == nullptr) {
    if (errno != ERANGE) return "hexstat.ini";  // the current directory, by a relative name
    dir.resize(dir.size() * 2);
  }
  // Cuts the buffer down to the path; otherwise its trailing NUL bytes would stay in the string.
  dir.resize(std::strlen(dir.c_str()));
  return (dir == "/" ? std::string() : dir) + "/hexstat.ini";
}

QString EditConfigSummary(const std::string& configPath, bool startingUp) {
  const std::size_t slash = configPath.rfind('/');
  // "/etc/hexstat.ini" gives "/etc", "/hexstat.ini" gives "/", and the bare relative name that
  // ConfigFilePath can return gives ".".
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

QString FirstStartSummary(const std::string& config) {
  return QStringLiteral(
             "This is hexstat's first start here: it has written the settings file %1, which "
             "the editor opens now.")
      .arg(DisplayText(config));
}

QString FirstStartDetails(const std::string& examples) {
  return QStringLiteral(
             "Set ProgramDir to a directory that holds names.dat, between.dat and header.htm "
             "(example ones are installed in %1), and InputFileDir and OutputFileDir to the "
             "directories of the logs and of the pages. Then start hexstat again.")
      .arg(DisplayText(examples));
}

std::vector<std::string> MissingProgramFiles(const std::string& directory) {
  std::vector<std::string> missing;
  for (const char* name : kProgramFiles) {
    if (!Exists(Join(directory, name))) missing.emplace_back(name);
  }
  return missing;
}

void CopyProgramFiles(const std::string& from, const std::string& to,
                      const std::vector<std::string>& names) {
  // Stops at the first failure, keeping the files already copied. Each name is checked again
  // because it may have appeared while the question was open.
  for (const std::string& name : names) {
    if (!Exists(Join(to, name))) CopyOne(Join(from, name), Join(to, name));
  }
}

bool StartUp(MainWindow& window, Editor& editor, Messages& messages) {
  Stop stop;
  try {
    FillWindow(window);
    OfferExamples(window, messages);
    return true;
  } catch (const Stop& stopped) {
    // Copied out so that the messages and the editor run after the handler has ended.
    stop = stopped;
  }
  const std::string config = ConfigFilePath();
  const bool written = CreateDefaultConfig(config, window.ExamplesDirectory());
  Explain(stop, config, written, window.ExamplesDirectory(), messages);
  // Holds its own copy of the path but only a reference to `messages`, which must outlive every
  // call of it.
  const auto tell = [&messages, config](const QString& description) {
    messages.ShowFailure(EditConfigSummary(config, true), description);
  };
  // A failure to open can arrive through the callback or as a RunFailure; both end in the same
  // message, which tells the user how to edit the file by hand.
  try {
    editor.Open(config, tell);
    editor.Settle();
  } catch (const RunFailure& failure) {
    tell(DisplayText(failure.what()));
  }
  // False even when the editor opened well: the window was not filled, and main ends with exit
  // code 1.
  return false;
}

}  // namespace hexstat
