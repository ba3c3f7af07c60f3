// Start-up from "hexstat.ini": which lines set what, the order of its steps, and the
// failure path that starts the editor and ends the program without showing the window.
#include "window/startup.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include "base/failure.h"
#include "tests/gui/fixture.h"
#include "window/lists.h"

using hexstat::testing::Session;

// Drives start-up through the test fixture and checks the window, the current directory, the
// recorded messages and the recorded editor calls afterwards. Qt Test runs a slot once per row
// that its "_data" partner adds, so the columns added there must match the QFETCH names and types
// in the slot. Tests that need a window build their own Session, whose fresh directories and
// restored current directory keep one row from affecting the next. The copying of example files
// and the choice of volume are also called directly, without a window.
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
    // Not shown: what the message before the editor says, "|" between its parts.
    QTest::addColumn<QString>("said");
    // The empty "editor" column marks a row as a success: startUp expects the window to show
    // exactly when that column is empty.
    const auto shown = [](const char* name, const char* config, const char* red, const char* blue,
                          const char* logs, const char* output, const char* current) {
      QTest::newRow(name) << config << red << blue << logs << output << current << ""
                          << "";
    };
    // The four window columns stay null because startUp returns before it compares them. The
    // expected settings path is built from `current`, so a row that fails after ProgramDir was
    // entered expects {prog}/hexstat.ini, though the test wrote the file in {start}.
    const auto fails = [](const char* name, const char* config, const char* current,
                          const char* said) {
      const QString none;
      QTest::newRow(name) << config << none << none << none << none << current
                          << QStringLiteral("%1/hexstat.ini").arg(current) << said;
    };
    const char* const start = "{start}";
    shown("a single TeamRed line", "TeamRed = Alpha\r\n", "Alpha", "Blue", start, start, start);
    // Each line misses the accepted form "Key = value" by a little: no space after "=", lower
    // case, a leading ";" or "[", no spaces at all. The defaults Red and Blue must survive, and
    // the current directory must not move.
    shown("ignored lines",
          "TeamRed =Beta\r\nteamred = Gamma\r\n;TeamRed = Delta\r\n[TeamRed = Eps]\r\n"
          "ProgramDir={prog}\r\n\r\n",
          "Red", "Blue", start, start, start);
    shown("the last of two lines wins", "TeamRed = A\r\nTeamRed = B\r\n", "B", "Blue", start, start,
          start);
    // The space after "Reds" belongs to the value, and "TeamBlue = " sets an empty name instead of
    // leaving the default Blue. Bare LF line ends are accepted too.
    shown("every key, no line end at the end",
          "ProgramDir = {prog}\nInputFileDir = {prog}/logs\nOutputFileDir = {prog}/out\n"
          "TeamRed = Reds \nTeamBlue = ",
          "Reds ", "", "{prog}/logs", "{prog}/out", "{prog}");
    // Shows that ProgramDir takes effect before the other two are resolved: "logs" becomes
    // {prog}/logs, and the start directory has no such subdirectory.
    shown("directories relative to ProgramDir",
          "ProgramDir = {prog}\r\nInputFileDir = logs\r\nOutputFileDir = out\r\n", "Red", "Blue",
          "{prog}/logs", "{prog}/out", "{prog}");
    // Empty is allowed for this key only as "stay here"; the row below with an empty OutputFileDir
    // is a failure.
    shown("an empty ProgramDir stays where it is", "ProgramDir = \r\n", "Red", "Blue", start, start,
          start);
    fails("an empty file", "", start, "the settings file {start}/hexstat.ini|is empty");
    fails("no file", "-", start, "first start|{start}/hexstat.ini|names.dat, between.dat");
    fails("ProgramDir not reachable", "ProgramDir = {prog}/missing\r\n", start,
          "setting ProgramDir in {start}/hexstat.ini names \"{prog}/missing\"");
    fails("InputFileDir missing", "ProgramDir = {prog}\r\nInputFileDir = {prog}/missing\r\n",
          "{prog}", "setting InputFileDir in {prog}/hexstat.ini names \"{prog}/missing\"");
    fails("OutputFileDir empty", "ProgramDir = {prog}\r\nOutputFileDir = \r\n", "{prog}",
          "setting OutputFileDir in {prog}/hexstat.ini names no directory");
    fails("OutputFileDir missing", "ProgramDir = {prog}\r\nOutputFileDir = {prog}/missing\r\n",
          "{prog}", "setting OutputFileDir in {prog}/hexstat.ini names \"{prog}/missing\"");
  }

  void startUp() {
    QFETCH(QString, config);
    QFETCH(QString, red);
    QFETCH(QString, blue);
    QFETCH(QString, logs);
    QFETCH(QString, output);
    QFETCH(QString, current);
    QFETCH(QString, editor);
    QFETCH(QString, said);
    Session s;
    // "-" leaves the directory without a file, while an empty string writes a file of no bytes;
    // the two lead to different messages.
    if (config != "-") s.WriteConfig(config);
    QStringList before;  // what was said when the editor opened
    // Copies the messages at the moment the editor opens. One message here and still one in total
    // at the end proves that it came before the editor and that nothing followed it.
    s.editor.onOpen = [&s, &before] { before = s.messages.shown + s.messages.notices; };
    const bool shown = s.Start({"/"});
    QCOMPARE(shown, editor.isEmpty());
    // Expanded only here, since the rows are built before the Session and its temporary
    // directories exist.
    QCOMPARE(s.editor.opened, editor.isEmpty() ? QStringList() : QStringList{s.Expand(editor)});
    QCOMPARE(QDir::currentPath(), s.Expand(current));
    if (!shown) {
      QVERIFY(!s.window().isVisible());
      QCOMPARE(before.size(), 1);
      QCOMPARE(s.messages.shown.size() + s.messages.notices.size(), 1);
      // Each part must occur somewhere in the one message: "the settings file
      // {start}/hexstat.ini|is empty" makes two separate searches, so the wording between them is
      // free to change.
      for (const QString& part : said.split(u'|')) {
        QVERIFY2(before[0].contains(s.Expand(part)), qPrintable(before[0]));
      }
      return;
    }
    QVERIFY(s.messages.shown.isEmpty());
    // A program directory without its three files is offered the example ones, once.
    const bool lacking = !QFileInfo::exists(s.Expand(current) + "/names.dat");
    QCOMPARE(s.messages.asked.size(), lacking ? 1 : 0);
    QCOMPARE(s.Find<QLineEdit>("Text3")->text(), red);
    QCOMPARE(s.Find<QLineEdit>("Text4")->text(), blue);
    const hexstat::RunSettings settings = s.window().GatherSettings();
    QCOMPARE(QString::fromStdString(settings.logDirectory), s.Expand(logs));
    QCOMPARE(QString::fromStdString(settings.outputDirectory), s.Expand(output));
    QCOMPARE(s.Find<QComboBox>("Drive1")->currentText(), QStringLiteral("/"));
  }

  // A program directory that lacks some of names.dat, between.dat and header.htm: the
  // question names the missing ones; Copy brings the example ones in and writes over none.
  void exampleFilesOffered_data() {
    QTest::addColumn<QStringList>("there");     // files the program directory has already
    QTest::addColumn<bool>("copy");             // the answer
    QTest::addColumn<QString>("named");         // what the question names as missing; "" none
    QTest::addColumn<QStringList>("examples");  // the files that are then the example's own
    const QStringList all = {"names.dat", "between.dat", "header.htm"};
    QTest::newRow("empty, copied")
        << QStringList() << true << "names.dat, between.dat and header.htm" << all;
    QTest::newRow("empty, not now")
        << QStringList() << false << "names.dat, between.dat and header.htm" << QStringList();
    QTest::newRow("one there, the other two copied")
        << QStringList{"names.dat"} << true << "between.dat and header.htm"
        << QStringList{"between.dat", "header.htm"};
    QTest::newRow("two there, one copied") << QStringList{"names.dat", "header.htm"} << true
                                           << "between.dat" << QStringList{"between.dat"};
    // The queued answer is true, yet no question may use it up.
    QTest::newRow("all there: no question") << all << true << "" << QStringList();
  }

  void exampleFilesOffered() {
    QFETCH(QStringList, there);
    QFETCH(bool, copy);
    QFETCH(QString, named);
    QFETCH(QStringList, examples);
    Session s;
    const QString dir = s.program() + "/empty";
    const QByteArray own = "the user's own\r\n";
    for (const QString& name : there) hexstat::testing::WriteFile(dir + "/" + name, own);
    // The directory {prog}/empty is used because {prog} itself already has the three files. Logs
    // and output point at {prog}, which exists, so start-up can succeed whatever the answer.
    s.WriteConfig(
        "ProgramDir = {prog}/empty\r\nInputFileDir = {prog}\r\nOutputFileDir = {prog}\r\n");
    s.messages.answers = {copy};
    QVERIFY(s.Start());
    if (named.isEmpty()) {
      QVERIFY(s.messages.asked.isEmpty());
    } else {
      QCOMPARE(s.messages.asked.size(), 1);
      const QString& question = s.messages.asked[0];
      // The comma after the names pins the end of the list: if header.htm were wrongly listed as
      // well, "between.dat," would not match "between.dat and header.htm,".
      QVERIFY2(question.contains(dir + " has no " + named + ","), qPrintable(question));
      QVERIFY2(question.contains(HEXSTAT_EXAMPLES_DIR), qPrintable(question));
      QVERIFY2(question.endsWith("Copy / Not now"), qPrintable(question));
    }
    QVERIFY2(s.messages.shown.isEmpty(), qPrintable(s.messages.shown.join('\n')));
    // Each name falls into one of three cases. With names.dat there and Copy chosen, names.dat
    // keeps the user's bytes and the other two equal the examples; with "Not now" on an empty
    // directory, none may exist.
    for (const char* name : {"names.dat", "between.dat", "header.htm"}) {
      QFile file(dir + "/" + name);
      const QString n = QString::fromLatin1(name);
      if (there.contains(n)) {
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), own);  // never written over
      } else if (examples.contains(n)) {
        QFile example(QStringLiteral(HEXSTAT_EXAMPLES_DIR "/") + n);
        QVERIFY(file.open(QIODevice::ReadOnly) && example.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), example.readAll());
      } else {
        QVERIFY2(!file.exists(), name);
      }
    }
  }

  // Copying never writes over a file that appeared after the question was asked.
  void exampleCopyRefusedOverAFile() {
    QTemporaryDir to;
    hexstat::testing::WriteFile(to.path() + "/header.htm", "mine\r\n");
    try {
      // Calls the copy directly with header.htm in the list although it exists, as if it had
      // appeared after the check. Skipping it must not count as a failure, so a RunFailure fails
      // the test.
      hexstat::CopyProgramFiles(HEXSTAT_EXAMPLES_DIR, to.path().toStdString(),
                                {"names.dat", "header.htm"});
    } catch (const hexstat::RunFailure& failure) {
      QFAIL(failure.what());
    }
    QFile header(to.path() + "/header.htm");
    QVERIFY(header.open(QIODevice::ReadOnly));
    QCOMPARE(header.readAll(), QByteArray("mine\r\n"));
    QVERIFY(QFileInfo::exists(to.path() + "/names.dat"));
    // A file the example set lacks fails, naming it.
    try {
      hexstat::CopyProgramFiles(to.path().toStdString() + "/nowhere", to.path().toStdString(),
                                {"between.dat"});
      QFAIL("no failure");
    } catch (const hexstat::RunFailure& failure) {
      QVERIFY2(QString::fromUtf8(failure.what()).contains("nowhere/between.dat"), failure.what());
    }
    // A failed copy must not leave an empty or partial target behind.
    QVERIFY(!QFileInfo::exists(to.path() + "/between.dat"));
  }

  void editorThatCannotBeStarted() {
    Session s;
    s.editor.fails = true;
    // With no settings file, start-up takes the first-start path, whose message goes to `notices`.
    // The single entry in `shown` is therefore the editor's failure, and it must name the file.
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
    // All three roots hold this path; the longest one wins, not the first in the list.
    row("the longest root", roots, "/home/user/usb/pages", "/home/user/usb");
    row("a root itself", roots, "/home", "/home");
    // "/home/user/usbstick" begins with the text "/home/user/usb" but is not inside it, so a plain
    // prefix comparison would choose wrongly; the answer falls back to "/home".
    row("whole names only", roots, "/home/user/usbstick", "/home");
    row("empty path", roots, "", "");
    // Without "/" among the roots a path can belong to none of them, and the result is empty.
    row("no root holds it", {"/mnt/a"}, "/srv", "");
  }

  void volumeHolding() {
    QFETCH(QStringList, roots);
    QFETCH(QString, path);
    QFETCH(QString, volume);
    QCOMPARE(hexstat::VolumeHolding(roots, path.toStdString()), volume);
  }
};

// Supplies main() with an application object and runs the slots. The .moc include after it is
// needed because a Q_OBJECT class is defined in this .cpp.
QTEST_MAIN(StartupTest)
#include "startup_test.moc"
