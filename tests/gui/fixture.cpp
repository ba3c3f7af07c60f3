/*
 * Drives a real window in GUI tests from a throwaway program directory, with a recording editor in
 * place of the desktop opener. Session lays out the input files, writes the configuration, starts
 * the window and then acts on its controls through simulated mouse and keyboard events. A run can
 * be frozen at a chosen point by HeldRun, whose runner puts an observer between MainProg and the
 * window. The raw file helpers take byte strings and call POSIX directly, so names need not be
 * valid text.
 */
#include "tests/gui/fixture.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <thread>

#include "base/failure.h"
#include "window/startup.h"

namespace hexstat::testing {

// A start failure throws before anything is recorded. A reported failure is recorded first, and
// the callback then runs inside this call, before Open returns.
void RecordingEditor::Open(const std::string& path, Failed failed) {
  if (fails)
    throw RunFailure("cannot start the opener \"xdg-open\" on \"" + path +
                     "\": No such file or directory");
  // The hook runs before the path is appended, so it sees the list without this entry.
  if (onOpen) onOpen();
  opened << QString::fromStdString(path);
  if (reportsFailure) {
    failed(QString::fromStdString("xdg-open could not open \"" + path +
                                  "\": xdg-open: no method available for opening it"));
  }
}

namespace {

QtMessageHandler testLog = nullptr;

void DropSizeHintRemark(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (text.contains(QLatin1String("does not support propagateSizeHints"))) return;
  testLog(type, context, text);
}

}  // namespace

void PrepareTests() {
  UseWindowStyle();
  // Call this once per process: a second call would store the filter as its own predecessor, and
  // the next message it passes on would recurse without end.
  testLog = qInstallMessageHandler(DropSizeHintRemark);
}

void Grab(QWidget& widget, const QString& path) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  // A failed QVERIFY2 in a helper returns from the helper alone; the calling test carries on,
  // already marked as failed.
  QVERIFY2(widget.grab().save(path), qPrintable(path));
}

void WriteFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
  file.write(bytes);
}

// Blank lines are dropped, so "a\r\n\r\nb\r\n" gives two entries, and a lone line feed stays
// inside its line. A file that cannot be opened gives the same empty list as an empty one.
QStringList ReadLines(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromLocal8Bit(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

void WriteRawFile(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  QVERIFY2(fd >= 0, path.c_str());
  const ssize_t n = ::write(fd, bytes.data(), bytes.size());
  ::close(fd);
  // Compared after the close because QCOMPARE returns on failure, which would leak the descriptor.
  // A short write counts as a failure; it is not resumed.
  QCOMPARE(n, static_cast<ssize_t>(bytes.size()));
}

std::string ReadRawFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string bytes;
  char buf[65536];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) bytes.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return bytes;
}

void MakeRawDirectory(const std::string& path) {
  QVERIFY2(::mkdir(path.c_str(), 0755) == 0, path.c_str());
}

void RemoveRawTree(const std::string& path) {
  struct stat st {};
  // lstat does not follow links, so a link to a directory is unlinked and its target stays
  // untouched.
  if (::lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    // Children go first because rmdir removes only empty directories.
    for (const std::string& name : ListRawDirectory(path)) RemoveRawTree(path + "/" + name);
    ::rmdir(path.c_str());
  } else {
    ::unlink(path.c_str());
  }
}

std::vector<std::string> ListRawDirectory(const std::string& path) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    // Without this test RemoveRawTree would recurse into the directory itself and climb to its
    // parent.
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  // readdir promises no order, so sorting keeps results comparable between file systems.
  std::sort(names.begin(), names.end());
  return names;
}

namespace {

// Forwards each call to the inner observer, and pauses the calling thread at most once per run.
class HoldingObserver : public RunObserver {
 public:
  HoldingObserver(RunObserver& inner, HeldRun& held, MainWindow& window)
      : inner_(inner), held_(held), window_(window) {}

  void ShowStatus(std::string_view text) override {
    // Holds before forwarding, so the window has not yet been given this status while the run is
    // held. An empty holdAtStatus turns this trigger off.
    if (!passed_ && !held_.holdAtStatus.empty() && text == held_.holdAtStatus) Hold();
    inner_.ShowStatus(text);
  }
  void SetCreateEnabled(bool enabled) override { inner_.SetCreateEnabled(enabled); }
  void ShowProgress(std::uint64_t done, std::uint64_t total) override {
    // Steps count from 1: with holdAtProgressStep at 3, the third call waits before its progress
    // is passed on. Zero matches no step.
    if (!passed_ && ++steps_ == held_.holdAtProgressStep) Hold();
    if (held_.slowProgressMs > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(held_.slowProgressMs));
    }
    inner_.ShowProgress(done, total);
  }
  void ShowFirstPass(std::uint64_t done, std::uint64_t total) override {
    inner_.ShowFirstPass(done, total);
  }

 private:
  void Hold() {
    passed_ = true;
    // Set before the wait starts, since WaitUntilHeld polls it to learn that the run has stopped
    // here.
    held_.reached = true;
    // Bounded, so that a window that waits for its run on its own thread fails the test
    // instead of hanging it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!held_.release && !window_.StopRequested() &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  RunObserver& inner_;
  HeldRun& held_;
  MainWindow& window_;
  bool passed_ = false;
  int steps_ = 0;
};

}  // namespace

MainWindow::Runner HeldRun::Runner(MainWindow& window) {
  // The runner keeps references to this HeldRun and the window, so both must outlive any run it
  // starts.
  return [this, &window](const RunSettings& settings, RunObserver& observer) {
    HoldingObserver holding(observer, *this, window);
    MainProg(settings, holding);
  };
}

bool HeldRun::WaitUntilHeld() {
  // qWaitFor keeps processing events while it polls, so the window stays responsive; false means
  // the hold was not reached within a minute.
  return QTest::qWaitFor([this] { return reached.load(); }, 60000);
}

Session::Session() : previous_(QDir::currentPath()) {
  const QString p = program();
  WriteFile(p + "/names.dat", "ALICE\r\n<b>Alice</b>\r\n");
  WriteFile(p + "/between.dat", "(start), was fragged by,fragged by ,(end),kill\r\n");
  WriteFile(p + "/header.htm", "<html><body><table>\r\n");
  WriteFile(p + "/game.log", "alice was fragged by bob\r\nbob was fragged by alice\r\n");
  WriteFile(p + "/a.b.log", "]console line\r\n");
  WriteFile(p + "/notes.txt", "not a log\r\n");
  WriteFile(p + "/logs/inner.log", "bob was fragged by alice\r\n");
  QDir(p).mkpath(QStringLiteral("out"));
  QDir(p).mkpath(QStringLiteral("empty"));
}

Session::~Session() {
  // The window goes first, while the session's directory is still current.
  window_.reset();
  QDir::setCurrent(previous_);
}

QString Session::Expand(QString text) const {
  return text.replace(QStringLiteral("{start}"), start())
      .replace(QStringLiteral("{prog}"), program());
}

void Session::WriteConfig(const QString& text) {
  WriteFile(start() + "/hexstat.ini", Expand(text).toLocal8Bit());
}

// Keeps the given bytes as they are, apart from the placeholders, whereas WriteConfig encodes to
// the local 8-bit charset.
void Session::WriteConfigBytes(const std::string& text) {
  QByteArray bytes = QByteArray::fromStdString(text);
  bytes.replace("{start}", start().toUtf8()).replace("{prog}", program().toUtf8());
  WriteRawFile((start() + "/hexstat.ini").toStdString(), bytes.toStdString());
}

bool Session::Start(QStringList volumes) {
  if (volumes.isEmpty()) volumes = {QStringLiteral("/"), program()};
  window_ = std::make_unique<MainWindow>(editor, messages, volumes);
  window_->SetExamplesDirectory(HEXSTAT_EXAMPLES_DIR);
  // StartUp runs with start() as current directory, where the configuration is written, so write
  // that before calling Start.
  QDir::setCurrent(start());
  if (!StartUp(*window_, editor, messages)) return false;
  window_->show();
  if (!QTest::qWaitForWindowExposed(window_.get())) return false;
  return true;
}

void Session::StartInProgram() {
  WriteConfig(
      QStringLiteral("ProgramDir = {prog}\r\nInputFileDir = {prog}\r\n"
                     "OutputFileDir = {prog}\r\nTeamRed = Reds\r\nTeamBlue = Blues\r\n"));
  QVERIFY(Start());
}

void Session::ClickFile(const QString& name) {
  auto* list = Find<QListWidget>("File1");
  const QList<QListWidgetItem*> items = list->findItems(name, Qt::MatchExactly);
  QVERIFY2(items.size() == 1, qPrintable(name));
  // Scrolling comes before the rectangle is taken; otherwise the click could land outside the
  // visible viewport.
  list->scrollToItem(items.front());
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                    list->visualItemRect(items.front()).center());
}

void Session::TypeInto(const char* control, const QString& text) {
  // Keys are inserted at the cursor beside existing text; use ClearText first to replace it.
  QTest::keyClicks(Find<QLineEdit>(control), text);
}

void Session::ClearText(const char* control) {
  auto* text = Find<QLineEdit>(control);
  QTest::keyClick(text, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(text, Qt::Key_Delete);
}

// Finds only entries already in the tree, matching the stored path bytes as UTF-8, and gives null
// otherwise.
QTreeWidgetItem* Session::DirEntry(const QString& path) {
  auto* tree = Find<QTreeWidget>("Dir1");
  for (QTreeWidgetItemIterator it(tree); *it; ++it) {
    if ((*it)->data(0, Qt::UserRole).toByteArray() == path.toUtf8()) return *it;
  }
  return nullptr;
}

void Session::HighlightDir(const QString& path) {
  auto* tree = Find<QTreeWidget>("Dir1");
  QTreeWidgetItem* item = DirEntry(path);
  QVERIFY2(item, qPrintable(path));
  tree->scrollToItem(item);
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
}

void Session::OpenDir(const QString& path) {
  auto* tree = Find<QTreeWidget>("Dir1");
  QTreeWidgetItem* item = DirEntry(path);
  QVERIFY2(item, qPrintable(path));
  tree->scrollToItem(item);
  // Taken once, so the click and the double click hit the same point.
  const QPoint at = tree->visualItemRect(item).center();
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
  QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at);
}

void Session::Press(const char* button) {
  QTest::mouseClick(Find<QPushButton>(button), Qt::LeftButton);
}

void Session::Run() {
  Press("Command1");
  QVERIFY(WaitForRunEnd());
}

bool Session::WaitForRunEnd() {
  // Returns true at once if no run is in progress.
  return QTest::qWaitFor([this] { return !window_->Running(); }, 60000);
}

}  // namespace hexstat::testing
