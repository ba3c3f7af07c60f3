// What every window test needs: a program directory of its own with small data files, a
// recording editor and message sink in place of xdg-open and the message box, and a window
// started from a "hexstat.ini" the test writes, in a start directory of its own.
#pragma once

#include <QDir>
#include <QListWidget>
#include <QStringList>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "window/editor.h"
#include "window/messages.h"
#include "window/window.h"

namespace hexstat::testing {

class RecordingEditor : public Editor {
 public:
  void Open(const std::string& path, Failed failed) override;
  void Settle() override { ++settled; }
  QStringList opened;           // every path the editor was started on, in order
  bool fails = false;           // when true, Open throws as an opener that cannot be started
  bool reportsFailure = false;  // when true, the opener starts and then says it failed
  int settled = 0;
  std::function<void()> onOpen;  // called as the opener starts
};

class RecordingMessages : public Messages {
 public:
  void ShowFailure(const QString& summary, const QString& description) override {
    summaries << summary;
    shown << summary + "\n" + description;
  }
  void ShowNotice(const QString& summary, const QString& details) override {
    notices << summary + "\n" + details;
  }
  // Answers each question with the next of `answers`, and "no" once they are used up.
  bool Ask(const QString& question, const QString& details, const QString& yes,
           const QString& no) override {
    asked << question + "\n" + details + "\n" + yes + " / " + no;
    return answers.isEmpty() ? false : answers.takeFirst();
  }
  void ShowAbout(const QString& text) override { about << text; }
  QStringList summaries;  // what failed, in plain words
  QStringList shown;      // each summary with the description under it
  QStringList notices;    // each notice with its details
  QStringList asked;      // each question, its details and its two answers
  QList<bool> answers;
  QStringList about;
};

// For initTestCase: the window's style, and the offscreen platform's one remark on a
// fixed-size window (it cannot pass size hints to a window manager it does not have) kept
// out of the test log.
void PrepareTests();

// Saves a picture of `widget` at `path`, creating the directories above it.
void Grab(QWidget& widget, const QString& path);

// Writes `bytes` to `path`, creating the directories above it.
void WriteFile(const QString& path, const QByteArray& bytes);
QStringList ReadLines(const QString& path);

// Files whose names are bytes, as the system gives them (no encoding on the way).
void WriteRawFile(const std::string& path, const std::string& bytes);
std::string ReadRawFile(const std::string& path);  // "" when it cannot be read
void MakeRawDirectory(const std::string& path);
void RemoveRawTree(const std::string& path);
std::vector<std::string> ListRawDirectory(const std::string& path);  // sorted, no . or ..

// A run that MainProg makes, with an observer in between that can hold it at one point
// until the test lets it go on (or the window asks it to stop), and slow its progress.
struct HeldRun {
  std::string holdAtStatus;          // hold before this status text reaches the window
  int holdAtProgressStep = 0;        // hold before this progress step (1 the first; 0 none)
  int slowProgressMs = 0;            // sleep this long before each progress step
  std::atomic<bool> reached{false};  // the run is being held
  std::atomic<bool> release{false};  // lets it go on
  // The runner for `window`; this object must outlive the run.
  MainWindow::Runner Runner(MainWindow& window);
  bool WaitUntilHeld();  // false when the run did not get there within a minute
};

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
  // The same with the bytes of `text` as they are ({start} and {prog} expanded).
  void WriteConfigBytes(const std::string& text);
  // Makes a window over `volumes` ("/" and the program directory when empty), its example
  // program files those of the source tree, runs start-up from the start directory and,
  // when it succeeds, shows the window. True when shown.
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
  // Presses "Create HTML" and waits for the run to end (it works on a thread of its own).
  void Run();
  // Waits for a run that is on to end; false when it did not within a minute.
  bool WaitForRunEnd();

  RecordingEditor editor;
  RecordingMessages messages;

 private:
  QString previous_;
  QTemporaryDir start_;
  QTemporaryDir program_;
  std::unique_ptr<MainWindow> window_;
};

}  // namespace hexstat::testing
