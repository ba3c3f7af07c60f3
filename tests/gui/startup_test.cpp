// Start-up from "hexstat.ini": which lines set what, the order of its steps, and the
// failure path that starts the editor and ends the program without showing the window.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include "tests/gui/fixture.h"
#include "window/lists.h"

using hexstat::testing::Session;

class StartupTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { hexstat::testing::PrepareTests(); }

  void startUp_data() {
    QTest::addColumn<QString>("config");  // "-" for no file at all
    QTest::addColumn<QString>("red");     // Text3, and Text4 below
    QTest::addColumn<QString>("blue");
    QTest::addColumn<QString>("logs");     // the directory File1 shows
    QTest::addColumn<QString>("output");   // the directory open in Dir1
    QTest::addColumn<QString>("current");  // the current directory afterwards
    QTest::addColumn<QString>("editor");   // the file the editor was started on: not shown
    const auto shown = [](const char* name, const char* config, const char* red, const char* blue,
                          const char* logs, const char* output, const char* current) {
      QTest::newRow(name) << config << red << blue << logs << output << current << "";
    };
    const auto fails = [](const char* name, const char* config, const char* current) {
      const QString none;
      QTest::newRow(name) << config << none << none << none << none << current
                          << QStringLiteral("%1/hexstat.ini").arg(current);
    };
    const char* const start = "{start}";
    shown("a single TeamRed line", "TeamRed = Alpha\r\n", "Alpha", "Blue", start, start, start);
    shown("ignored lines",
          "TeamRed =Beta\r\nteamred = Gamma\r\n;TeamRed = Delta\r\n[TeamRed = Eps]\r\n"
          "ProgramDir={prog}\r\n\r\n",
          "Red", "Blue", start, start, start);
    shown("the last of two lines wins", "TeamRed = A\r\nTeamRed = B\r\n", "B", "Blue", start, start,
          start);
    shown("every key, no line end at the end",
          "ProgramDir = {prog}\nInputFileDir = {prog}/logs\nOutputFileDir = {prog}/out\n"
          "TeamRed = Reds \nTeamBlue = ",
          "Reds ", "", "{prog}/logs", "{prog}/out", "{prog}");
    shown("directories relative to ProgramDir",
          "ProgramDir = {prog}\r\nInputFileDir = logs\r\nOutputFileDir = out\r\n", "Red", "Blue",
          "{prog}/logs", "{prog}/out", "{prog}");
    shown("an empty ProgramDir stays where it is", "ProgramDir = \r\n", "Red", "Blue", start, start,
          start);
    fails("an empty file", "", start);
    fails("no file", "-", start);
    fails("ProgramDir not reachable", "ProgramDir = {prog}/missing\r\n", start);
    fails("InputFileDir missing", "ProgramDir = {prog}\r\nInputFileDir = {prog}/missing\r\n",
          "{prog}");
    fails("OutputFileDir empty", "ProgramDir = {prog}\r\nOutputFileDir = \r\n", "{prog}");
    fails("OutputFileDir missing", "ProgramDir = {prog}\r\nOutputFileDir = {prog}/missing\r\n",
          "{prog}");
  }

  void startUp() {
    QFETCH(QString, config);
    QFETCH(QString, red);
    QFETCH(QString, blue);
    QFETCH(QString, logs);
    QFETCH(QString, output);
    QFETCH(QString, current);
    QFETCH(QString, editor);
    Session s;
    if (config != "-") s.WriteConfig(config);
    const bool shown = s.Start({"/"});
    QCOMPARE(shown, editor.isEmpty());
    QCOMPARE(s.editor.opened, editor.isEmpty() ? QStringList() : QStringList{s.Expand(editor)});
    QCOMPARE(QDir::currentPath(), s.Expand(current));
    QVERIFY(s.messages.shown.isEmpty());  // the open editor is the only sign
    if (!shown) {
      QVERIFY(!s.window().isVisible());
      return;
    }
    QCOMPARE(s.Find<QLineEdit>("Text3")->text(), red);
    QCOMPARE(s.Find<QLineEdit>("Text4")->text(), blue);
    const hexstat::RunSettings settings = s.window().GatherSettings();
    QCOMPARE(QString::fromStdString(settings.logDirectory), s.Expand(logs));
    QCOMPARE(QString::fromStdString(settings.outputDirectory), s.Expand(output));
    QCOMPARE(s.Find<QComboBox>("Drive1")->currentText(), QStringLiteral("/"));
  }

  void editorThatCannotBeStarted() {
    Session s;
    s.editor.fails = true;
    QVERIFY(!s.Start());
    QCOMPARE(s.messages.shown.size(), 1);
    QVERIFY2(s.messages.shown[0].contains(s.start() + "/hexstat.ini"),
             qPrintable(s.messages.shown[0]));
    QVERIFY(!s.window().isVisible());
  }

  void volumeHolding_data() {
    QTest::addColumn<QStringList>("roots");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("volume");
    const QStringList roots = {"/", "/home", "/home/user/usb"};
    const auto row = [](const char* name, const QStringList& roots, const char* path,
                        const char* volume) {
      QTest::newRow(name) << roots << QString::fromLatin1(path) << QString::fromLatin1(volume);
    };
    row("root only", roots, "/srv/pages", "/");
    row("the longest root", roots, "/home/user/usb/pages", "/home/user/usb");
    row("a root itself", roots, "/home", "/home");
    row("whole names only", roots, "/home/user/usbstick", "/home");
    row("empty path", roots, "", "");
    row("no root holds it", {"/mnt/a"}, "/srv", "");
  }

  void volumeHolding() {
    QFETCH(QStringList, roots);
    QFETCH(QString, path);
    QFETCH(QString, volume);
    QCOMPARE(hexstat::VolumeHolding(roots, path.toStdString()), volume);
  }
};

QTEST_MAIN(StartupTest)
#include "startup_test.moc"
