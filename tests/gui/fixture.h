// What every window test needs: a program directory of its own with small data files, a
// recording editor and message sink in place of xdg-open and the message box, and a window
// started from a "hexstat.ini" the test writes, in a start directory of its own.
#pragma once

#include <QDir>
#include <QListWidget>
#include <QStringList>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <memory>

#include "window/editor.h"
#include "window/messages.h"
#include "window/window.h"

namespace hexstat::testing {

class RecordingEditor : public Editor {
 public:
  void Open(const QString& path) override;
  QStringList opened;  // every path the editor was started on, in order
  bool fails = false;  // when true, Open throws as an editor that cannot be started
};

class RecordingMessages : public Messages {
 public:
  void ShowFailure(const QString& description) override { shown << description; }
  QStringList shown;
};

// For initTestCase: the window's style, and the offscreen platform's one remark on a
// fixed-size window (it cannot pass size hints to a window manager it does not have) kept
// out of the test log.
void PrepareTests();

// Writes `bytes` to `path`, creating the directories above it.
void WriteFile(const QString& path, const QByteArray& bytes);
QStringList ReadLines(const QString& path);

// One test's world: the start directory holds "hexstat.ini"; the program directory holds
// names.dat, between.dat, header.htm, the logs game.log and a.b.log, and the directories
// logs/ (inner.log), out/ and empty/. The current directory is put back on destruction.
class Session {
 public:
  Session();
  ~Session();

  QString start() const { return start_.path(); }
  QString program() const { return program_.path(); }
  // {start} and {prog} in `text` become the two directories.
  QString Expand(QString text) const;

  // Writes "hexstat.ini" (after Expand) into the start directory.
  void WriteConfig(const QString& text);
  // Makes a window over `volumes` ("/" and the program directory when empty), runs start-up
  // from the start directory and, when it succeeds, shows the window. True when shown.
  bool Start(QStringList volumes = {});
  // Start() on the usual configuration: everything in the program directory.
  void StartInProgram();

  MainWindow& window() { return *window_; }
  template <typename Control>
  Control* Find(const char* name) {
    return window_->findChild<Control*>(QString::fromLatin1(name));
  }

  // The user's ways of working the controls.
  void ClickFile(const QString& name);                      // File1
  void TypeInto(const char* control, const QString& text);  // keys into a text box
  void ClearText(const char* control);                      // select all, then Delete
  QTreeWidgetItem* DirEntry(const QString& path);           // Dir1's entry of `path`
  void HighlightDir(const QString& path);                   // one click in Dir1
  void OpenDir(const QString& path);                        // double click in Dir1
  void Press(const char* button);

  RecordingEditor editor;
  RecordingMessages messages;

 private:
  QString previous_;
  QTemporaryDir start_;
  QTemporaryDir program_;
  std::unique_ptr<MainWindow> window_;
};

}  // namespace hexstat::testing
