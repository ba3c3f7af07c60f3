// Starting the text editor on the configuration file: start-up's failure path and the
// "Edit Config File" command hand it a path; it starts the desktop's opener without waiting.
// Tests put a recording editor in its place, so nothing is started.
#pragma once

#include <QString>

namespace hexstat {

class Editor {
 public:
  virtual ~Editor() = default;
  // Starts the editor on `path` and returns at once. An editor that cannot be started
  // throws RunFailure with the reason.
  virtual void Open(const QString& path) = 0;
};

// xdg-open, started detached with the path as its one argument (no shell in between), on a
// file created empty first when it is missing.
class DesktopEditor : public Editor {
 public:
  void Open(const QString& path) override;
};

}  // namespace hexstat
