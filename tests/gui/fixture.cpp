#include "tests/gui/fixture.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "base/failure.h"
#include "window/startup.h"

namespace hexstat::testing {

void RecordingEditor::Open(const QString& path) {
  if (fails)
    throw RunFailure("cannot start the editor \"xdg-open\" on \"" + path.toStdString() +
                     "\": No such file or directory");
  opened << path;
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
  testLog = qInstallMessageHandler(DropSizeHintRemark);
}

void WriteFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
  file.write(bytes);
}

QStringList ReadLines(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromLocal8Bit(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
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

bool Session::Start(QStringList volumes) {
  if (volumes.isEmpty()) volumes = {QStringLiteral("/"), program()};
  window_ = std::make_unique<MainWindow>(editor, messages, volumes);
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
  list->scrollToItem(items.front());
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                    list->visualItemRect(items.front()).center());
}

void Session::TypeInto(const char* control, const QString& text) {
  QTest::keyClicks(Find<QLineEdit>(control), text);
}

void Session::ClearText(const char* control) {
  auto* text = Find<QLineEdit>(control);
  QTest::keyClick(text, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(text, Qt::Key_Delete);
}

QTreeWidgetItem* Session::DirEntry(const QString& path) {
  auto* tree = Find<QTreeWidget>("Dir1");
  for (QTreeWidgetItemIterator it(tree); *it; ++it) {
    if ((*it)->data(0, Qt::UserRole).toString() == path) return *it;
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
  const QPoint at = tree->visualItemRect(item).center();
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
  QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at);
}

void Session::Press(const char* button) {
  QTest::mouseClick(Find<QPushButton>(button), Qt::LeftButton);
}

}  // namespace hexstat::testing
