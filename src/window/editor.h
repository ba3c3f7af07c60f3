// The desktop's opener: start-up's failure path and "Edit Config File" hand it the
// configuration file, "Open Page" the page just made. It is started without waiting for it
// and without a shell, on the path's exact bytes; when it cannot be started, or ends soon
// with a failure (no program for the file, for instance), the caller hears of it. Tests put
// a recording opener in its place, so nothing is started.
#pragma once

#include <QString>
#include <functional>
#include <string>

namespace hexstat {

class Editor {
 public:
  // Called on the window's thread with the failure's description.
  using Failed = std::function<void(const QString& description)>;

  virtual ~Editor() = default;
  // Starts the opener on `path` and returns at once. An opener that cannot be started
  // throws RunFailure with the reason; one that reports failure later calls `failed`.
  virtual void Open(const std::string& path, Failed failed) = 0;
  // Waits, handling events, until every opener started so far has either reported how it
  // went or had its time to (start-up's failure path, whose program ends right after).
  virtual void Settle() = 0;
};

// xdg-open, with the path as its one argument. Its exit status is watched for a few
// seconds: a status other than 0 is a failure, described by what it wrote to standard
// error. After that it is left to run on its own; the program never waits for it to end.
class DesktopEditor : public Editor {
 public:
  void Open(const std::string& path, Failed failed) override;
  void Settle() override;

 private:
  int watching_ = 0;  // openers started whose outcome is not known yet
};

// Writes a new "hexstat.ini" at `path` holding the five settings with their defaults, one
// per line, each under a comment line saying what it is, and a comment naming `examples`,
// where the example program files are; leaves a file that is there already as it is. True
// when it wrote one.
bool CreateDefaultConfig(const std::string& path, const std::string& examples);

}  // namespace hexstat
