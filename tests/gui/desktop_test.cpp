// The window as a desktop user meets it: names that are bytes (Latin-1 files and
// directories, Windows-1252 team names) reaching the page exactly, the run on its own
// thread (painting, progress, disabled controls, Quit in the middle), the opener's
// failures, the keys, File1's selection, Dir1's look and the menus added for the desktop.
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <string>
#include <vector>

#include "base/failure.h"
#include "report/writer.h"
#include "tests/gui/fixture.h"
#include "window/bytes.h"
#include "window/editor.h"
#include "window/lists.h"
#include "window/startup.h"

using hexstat::testing::HeldRun;
using hexstat::testing::ListRawDirectory;
using hexstat::testing::MakeRawDirectory;
using hexstat::testing::ReadRawFile;
using hexstat::testing::Session;
using hexstat::testing::WriteFile;
using hexstat::testing::WriteRawFile;

namespace {

// toStdString encodes as UTF-8, so this suits ASCII and UTF-8 names only. A name with a lone byte
// such as E9 cannot be made this way; the tests append those bytes as escapes to a std::string
// instead.
std::string Bytes(const QString& text) { return text.toStdString(); }

// Splits at CR LF only, so a lone LF stays inside its line. A closing CR LF adds no empty line:
// "a\r\nb\r\n" and "a\r\nb" both give {"a", "b"}, and a caller that cares about the end must check
// it apart.
std::vector<std::string> Lines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (from < bytes.size()) {
    const std::size_t end = bytes.find("\r\n", from);
    lines.push_back(bytes.substr(from, end == std::string::npos ? end : end - from));
    from = end == std::string::npos ? bytes.size() : end + 2;
  }
  return lines;
}

// The window's page against one made with the date `date`: the same lines, the date's
// line excepted, which must read today's date in the window's page.
void ComparePagesApartFromDate(const std::string& window, const std::string& other,
                               const std::string& date) {
  // A failed check returns from this helper alone: the test is marked as failed, but its caller
  // goes on. The sizes are compared first because the loop indexes b by the positions of a.
  const std::vector<std::string> a = Lines(window);
  const std::vector<std::string> b = Lines(other);
  QCOMPARE(a.size(), b.size());
  int dates = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The date's line is found in `other`, so the page made with the fixed date must be the second
    // page passed in. The line has to equal the date as a whole; a date inside a longer line would
    // be compared like other text.
    if (b[i] == date) {
      ++dates;
      QCOMPARE(a[i], hexstat::TodayText());
      continue;
    }
    if (a[i] != b[i]) {
      // Both pages are kept under /tmp before the check below returns, since its message shows
      // just the first line that differs.
      WriteRawFile("/tmp/hexstat-window-page.html", window);
      WriteRawFile("/tmp/hexstat-other-page.html", other);
    }
    QVERIFY2(a[i] == b[i], (std::to_string(i) + ": " + a[i] + " | " + b[i]).c_str());
  }
  // Exactly one line was the date. Without this count, a page that lost its date line on both
  // sides would pass unnoticed.
  QCOMPARE(dates, 1);
  // Lines() drops the last line end, so a page with it and one without it look the same up to
  // here.
  QCOMPARE(window.ends_with("\r\n"), other.ends_with("\r\n"));
}

// How many of this process's open files lie in `dir` (named or not).
int OpenFilesUnder(const std::string& dir) {
  // Each entry of /proc/self/fd is a link to what the descriptor has open. A file without a name
  // still links to a path inside its directory, so the prefix finds it too. The added "/" keeps
  // "/x/out2" from counting as "/x/out", and a descriptor closed since the listing makes readlink
  // fail and is passed over. readlink ends nothing with a zero byte, hence the length n.
  int count = 0;
  for (const std::string& fd : ListRawDirectory("/proc/self/fd")) {
    char target[4096];
    const ssize_t n = ::readlink(("/proc/self/fd/" + fd).c_str(), target, sizeof target);
    if (n > 0 && std::string(target, static_cast<std::size_t>(n)).starts_with(dir + "/")) ++count;
  }
  return count;
}

// Copies the example program directory (real patterns, a real match) into `dir`.
void CopyExamples(const QString& dir) {
  const QDir examples(QStringLiteral(HEXSTAT_EXAMPLES_DIR));
  for (const char* name : {"between.dat", "names.dat", "header.htm", "match.log"}) {
    // QFile::copy refuses to overwrite, so a file that the session already put there has to go
    // first.
    QFile::remove(dir + "/" + name);
    QVERIFY2(QFile::copy(examples.filePath(name), dir + "/" + name), qPrintable(name));
  }
}

// The status texts a run shows, each once where it repeats.
class StatusRecorder : public hexstat::RunObserver {
 public:
  // Only neighbours are merged: A, A, B, A is kept as A, B, A. The text is copied into the vector
  // because a string_view need not outlive the call.
  void ShowStatus(std::string_view text) override {
    if (texts.empty() || texts.back() != text) texts.emplace_back(text);
  }
  void SetCreateEnabled(bool) override {}
  std::vector<std::string> texts;
};

// A stand-in for xdg-open on PATH: a shell script, put first on PATH for one test.
class FakeOpener {
 public:
  // The old PATH stays behind the new directory, so the script can still find tools such as
  // dirname. The destructor puts PATH back before dir_ is removed; while an object lives, the
  // whole process sees the changed PATH.
  explicit FakeOpener(const QString& script) : previous_(qgetenv("PATH")) {
    const QString path = dir_.path() + "/xdg-open";
    WriteFile(path, ("#!/bin/sh\n" + script + "\n").toUtf8());
    // The search along PATH passes over a file that is not executable, and would then reach a real
    // xdg-open further on.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("PATH", dir_.path().toUtf8() + ":" + previous_);
  }
  ~FakeOpener() { qputenv("PATH", previous_); }
  QString dir() const { return dir_.path(); }

 private:
  QTemporaryDir dir_;
  QByteArray previous_;
};

}  // namespace

// Qt Test calls each private slot as a test, and one with a partner ending in _data once per row
// of it. Tests that need a window build a Session of their own; what they share is the process, so
// a change to PATH or to the quit-on-last-window setting has to be undone before a check can
// return early.
class DesktopTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    hexstat::testing::PrepareTests();
    QApplication::setQuitOnLastWindowClosed(false);  // the test outlives the window
  }

  // --- Names that are bytes ---

  void displayText_data() {
    // The rows pin down one rule: bytes that are valid UTF-8 as a whole are read as UTF-8,
    // otherwise each byte is read as Windows-1252. C3 A8 is valid and becomes one letter, è; E9
    // followed by "t" is not, so E9 becomes é.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");
    QTest::newRow("ASCII") << QByteArray("game.log") << QStringLiteral("game.log");
    QTest::newRow("valid UTF-8") << QByteArray("Cr\xc3\xa8me") << QStringLiteral(u"Crème");
    QTest::newRow("Latin-1") << QByteArray("m\xe9tch.log") << QStringLiteral(u"métch.log");
    QTest::newRow("Windows-1252 only")
        << QByteArray("\x80\x93x\x94\x9f") << QStringLiteral(u"€“x”Ÿ");
    // Windows-1252 gives these five codes no character. They are expected as the control
    // characters of the same numbers, so different bytes still show as different text instead of
    // one replacement character.
    QTest::newRow("unassigned codes")
        << QByteArray("\x81\x8d\x8f\x90\x9d") << QStringLiteral(u"\u0081\u008d\u008f\u0090\u009d");
    // C3 opens a two-byte sequence that never comes to its end, so the text is not UTF-8 and the
    // byte shows as its Windows-1252 letter.
    QTest::newRow("cut UTF-8 sequence") << QByteArray("ab\xc3") << QStringLiteral(u"abÃ");
    // A leading mark is part of the name. If decoding swallowed it, the shown text would stand for
    // a different file.
    QTest::newRow("byte order mark kept")
        << QByteArray("\xef\xbb\xbfX") << QStringLiteral(u"\ufeffX");
  }

  void displayText() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    QCOMPARE(hexstat::DisplayText(hexstat::FromByteArray(bytes)), shown);
  }

  // A lone E9 is not valid UTF-8, so a path that went through a QString and back as UTF-8 would
  // name another file. The test follows such names from hexstat.ini through the lists and the
  // settings to the page on disk, and creates and reads them with the raw helpers.
  void latin1FileAndDirectoryListedAndUsed() {
    Session s;
    const std::string prog = Bytes(s.program());
    const std::string cafe = prog + "/caf\xe9";
    const std::string log = "m\xe9tch.log";
    MakeRawDirectory(cafe);
    // The temporary directory's own clean-up reads names as UTF-8 and would leave these.
    const struct Cleanup {
      // The object is declared after the session and so destroyed before it: the raw names are
      // gone when the session clears its directory, also when a failed check returns early.
      std::string path;
      ~Cleanup() { hexstat::testing::RemoveRawTree(path); }
    } cleanup{cafe};
    MakeRawDirectory(cafe + "/sub\xe9");
    WriteRawFile(cafe + "/" + log, "alice was fragged by bob\r\n");
    s.WriteConfigBytes(
        "ProgramDir = {prog}\r\nInputFileDir = {prog}/caf\xe9\r\n"
        "OutputFileDir = {prog}/caf\xe9\r\n");
    QVERIFY2(s.Start(), qPrintable(s.editor.opened.join(' ')));

    QCOMPARE(s.Find<QLineEdit>("Text1")->text(), s.program() + QStringLiteral(u"/café"));
    auto* files = s.Find<QListWidget>("File1");
    QCOMPARE(files->count(), 1);
    QCOMPARE(files->item(0)->text(), QStringLiteral(u"métch.log"));
    QVERIFY(s.DirEntry(QString()) == nullptr);  // no entry without bytes
    auto* tree = s.Find<QTreeWidget>("Dir1");
    QStringList shown;
    for (QTreeWidgetItemIterator it(tree); *it; ++it) shown << (*it)->text(0);
    QVERIFY2(shown.contains(QStringLiteral(u"café")), qPrintable(shown.join('|')));
    QVERIFY2(shown.contains(QStringLiteral(u"subé")), qPrintable(shown.join('|')));

    s.ClickFile(QStringLiteral(u"métch.log"));
    s.Press("Command2");
    QCOMPARE(s.Find<QLineEdit>("Text2")->text(), QStringLiteral(u"métch.html"));
    // The boxes show é, but the settings must hold the single byte E9. Encoding the shown text
    // would give C3 A9, the name of a file that does not exist.
    const hexstat::RunSettings settings = s.window().GatherSettings();
    QCOMPARE(settings.logDirectory, cafe);
    QCOMPARE(settings.logFileName, log);
    QCOMPARE(settings.outputDirectory, cafe);
    QCOMPARE(settings.outputFileName, std::string("m\xe9tch.html"));
    s.Run();
    QVERIFY2(s.messages.shown.isEmpty(), qPrintable(s.messages.shown.join('\n')));
    QCOMPARE(s.Find<QLabel>("Label1")->text(), QStringLiteral("Finished"));
    QVERIFY(!ReadRawFile(cafe + "/m\xe9tch.html").empty());
    // clean.lst is expected to name the files in the order the run takes them up: the two pattern
    // files, the log twice for its two passes, the page and last the header. A run that reads in
    // another order fails here.
    const std::string trace = ReadRawFile(prog + "/clean.lst");
    const std::string logPath = cafe + "/" + log;
    QCOMPARE(trace, "names.dat\r\nbetween.dat\r\n" + logPath + "\r\n" + logPath + "\r\n" + cafe +
                        "/m\xe9tch.html\r\nheader.htm\r\n");

    // Opening the Latin-1 subdirectory by its exact bytes, from its display form.
    QTreeWidgetItem* sub = nullptr;
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
      if ((*it)->text(0) == QStringLiteral(u"subé")) sub = *it;
    }
    QVERIFY(sub);
    // The place is measured once for both clicks, so the first one must not move the entry. Widget
    // coordinates would be wrong here: visualItemRect answers in those of the viewport, which is
    // why the clicks go there.
    const QPoint at = tree->visualItemRect(sub).center();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(s.window().GatherSettings().outputDirectory, cafe + "/sub\xe9");
    QVERIFY(s.messages.shown.isEmpty());
  }

  // The first two rows show the same Crème but expect different bytes, E8 and C3 A8, so the page
  // cannot be made from the shown text. In the third row typing replaces the name, and the E8 from
  // the file must be gone in favour of UTF-8.
  void teamNamesKeepTheirBytes_data() {
    QTest::addColumn<QByteArray>("red");    // TeamRed in hexstat.ini
    QTest::addColumn<QString>("typed");     // typed into Text3 instead; "" types nothing
    QTest::addColumn<QString>("shown");     // what Text3 shows before the run
    QTest::addColumn<QByteArray>("bytes");  // what the page and hexstat-cli's page hold
    QTest::newRow("Windows-1252 from hexstat.ini")
        << QByteArray("Cr\xe8me") << QString() << QStringLiteral(u"Crème")
        << QByteArray("Cr\xe8me");
    QTest::newRow("UTF-8 from hexstat.ini")
        << QByteArray("Cr\xc3\xa8me") << QString() << QStringLiteral(u"Crème")
        << QByteArray("Cr\xc3\xa8me");
    QTest::newRow("typed, as UTF-8")
        << QByteArray("Cr\xe8me") << QStringLiteral(u"Brûlée") << QStringLiteral(u"Brûlée")
        << QByteArray(
               "Br\xc3\xbbl\xc3\xa9"
               "e");
  }

  // The window's page and hexstat-cli's on the same settings, the same but for the date.
  void teamNamesKeepTheirBytes() {
    QFETCH(QByteArray, red);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(QByteArray, bytes);
    Session s;
    CopyExamples(s.program());
    // The name is split after \x9f because "e" is a hexadecimal digit too: written together, \x9fe
    // would be read as one escape, too large for a char.
    s.WriteConfigBytes(
        "ProgramDir = {prog}\r\nInputFileDir = {prog}\r\nOutputFileDir = {prog}\r\n"
        "TeamRed = " +
        red.toStdString() +
        "\r\nTeamBlue = Bl\x9f"
        "e\r\nContactAddress = me&co@example.org\r\nContactName = <Owner>\r\n");
    QVERIFY(s.Start());
    if (!typed.isEmpty()) {
      s.ClearText("Text3");
      // Key by key, each with its text, as a keyboard with these letters sends them.
      for (const QChar c : typed) {
        // Key code 0 names no key; the line edit takes the letter from the event's text. This way
        // û and é arrive without depending on a keyboard layout.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(s.Find<QLineEdit>("Text3"), &press);
      }
    }
    QCOMPARE(s.Find<QLineEdit>("Text3")->text(), shown);
    QCOMPARE(s.Find<QLineEdit>("Text4")->text(), QStringLiteral(u"BlŸe"));
    // Other controls change; the boxes left alone keep their bytes.
    s.ClickFile("match.log");
    // This option has to stand for the same order as "--sort kills" below, or the two pages would
    // list the players differently.
    auto* kills = s.Find<QRadioButton>("SortType1");
    QTest::mouseClick(kills, Qt::LeftButton, {}, QPoint(6, kills->height() / 2));  // its circle
    QVERIFY(kills->isChecked());
    s.Press("Command2");
    s.OpenDir(s.program());
    // The settings are checked before the run, so that a lost byte is told apart from one that the
    // page writer changed.
    QCOMPARE(s.window().GatherSettings().redTeamName, bytes.toStdString());
    QCOMPARE(s.window().GatherSettings().blueTeamName, std::string("Bl\x9f"
                                                                   "e"));
    s.Run();
    QVERIFY2(s.messages.shown.isEmpty(), qPrintable(s.messages.shown.join('\n')));
    const std::string page = ReadRawFile(Bytes(s.program()) + "/match.html");
    QVERIFY(page.find(bytes.toStdString()) != std::string::npos);
    QVERIFY(page.find("\xef\xbf\xbd") == std::string::npos);  // no replacement character
    // The contact is escaped for HTML: the & of the address becomes &amp; and the angle brackets
    // around Owner become &lt; and &gt;. Raw brackets would turn the name into a tag.
    QVERIFY(page.find("mailto:me&amp;co@example.org\r\n") != std::string::npos);
    QVERIFY(page.find(">&lt;Owner&gt;</") != std::string::npos);

    // hexstat-cli on the same settings.
    const QString config = s.start() + "/cli.ini";
    // TeamRed is `bytes` here and not `red`: in the typed row the window's hexstat.ini still holds
    // the old name while the page has the typed one. The log and the page are named on the command
    // line, so the file needs no directories for them.
    WriteRawFile(Bytes(config), "ProgramDir = " + Bytes(s.program()) +
                                    "\r\nTeamRed = " + bytes.toStdString() +
                                    "\r\nTeamBlue = Bl\x9f"
                                    "e\r\nContactAddress = me&co@example.org\r\n"
                                    "ContactName = <Owner>\r\n");
    QProcess cli;
    cli.setWorkingDirectory(s.start());
    // The fixed date lets the comparison find the date's line, as the window's page carries
    // today's date in that place.
    cli.start(QStringLiteral(HEXSTAT_CLI),
              {"--config", config, "--sort", "kills", "--date", "01-02-2003", "--out",
               s.start() + "/cli.html", s.program() + "/match.log"});
    QVERIFY(cli.waitForFinished(60000));
    QVERIFY2(cli.exitCode() == 0, cli.readAllStandardError().constData());
    ComparePagesApartFromDate(page, ReadRawFile(Bytes(s.start()) + "/cli.html"), "01-02-2003");
  }

  // --- The run on a thread of its own ---

  void longRunKeepsTheWindowLive() {
    Session s;
    CopyExamples(s.program());
    // About 4 MiB of the example match, so that the second pass reports several steps.
    const std::string match = ReadRawFile(Bytes(s.program()) + "/match.log");
    // Whole copies are added until the size reaches 4 << 20 = 4194304 bytes, so the log ends with
    // a complete match. The loop relies on a match that is not empty.
    std::string log;
    while (log.size() < (4u << 20)) log += match;
    WriteRawFile(Bytes(s.program()) + "/long.log", log);
    s.StartInProgram();

    // The same run straight through MainProg first: its page and its status texts.
    StatusRecorder direct;
    // These settings must equal what the window will gather after its start, team names and first
    // sort option included, because both pages are compared at the end. Only the names of the
    // log's page and the date differ.
    hexstat::RunSettings settings;
    settings.logDirectory = Bytes(s.program());
    settings.logFileName = "long.log";
    settings.outputDirectory = Bytes(s.program());
    settings.outputFileName = "direct.html";
    settings.redTeamName = "Reds";
    settings.blueTeamName = "Blues";
    settings.sortChoice = 0;
    settings.matchDate = "01-02-2003";
    // This call runs on the test's own thread and returns when the page is complete, so its texts
    // and direct.html are ready before the window's run begins.
    hexstat::MainProg(settings, direct);

    HeldRun held;
    held.holdAtProgressStep = 3;  // half-way through the log's second pass
    held.slowProgressMs = 250;    // each step gets past the window's pace, so the bar moves
    s.window().SetRunner(held.Runner(s.window()));
    QStringList statuses;
    connect(&s.window(), &hexstat::MainWindow::statusShown, this,
            [&statuses](const QString& text) { statuses << text; });
    auto* bar = s.Find<QProgressBar>("Progress1");
    QList<int> values;
    // valueChanged comes only when the value differs from the last one, so each entry of `values`
    // is a real move of the bar.
    connect(bar, &QProgressBar::valueChanged, this, [&values](int value) { values << value; });
    s.ClickFile("long.log");
    s.Press("Command2");
    // The clock starts before the button is pressed, so the elapsed time covers the whole run and
    // can serve as the upper limit for the bar's updates below.
    QElapsedTimer clock;
    clock.start();
    s.Press("Command1");
    QVERIFY(held.WaitUntilHeld());

    // The window's event loop goes on while the run is held in its second pass.
    int ticks = 0;
    // The ticks grow only while events are handled on this thread. QTRY_VERIFY runs the event loop
    // itself, so a window blocked by the run would leave the count at zero until the check gives
    // up.
    QTimer timer;
    connect(&timer, &QTimer::timeout, this, [&ticks] { ++ticks; });
    timer.start(10);
    QTRY_VERIFY(ticks >= 5);
    QVERIFY(s.window().Running());
    // The worker's status texts and progress steps reach the window through its event queue, so
    // they may arrive after the run is already held. That is why this check and the one of the
    // bar's value wait instead of comparing at once.
    QTRY_COMPARE(s.Find<QLabel>("Label1")->text(), QStringLiteral("Getnames"));
    QVERIFY(bar->isVisible());
    QTRY_VERIFY(bar->value() > 0 && bar->value() < 1000);
    for (const char* name : {"Command1", "Command2", "Text1", "File1", "Text2", "Text3", "Text4",
                             "Dir1", "Drive1", "SortType0", "SortType3", "SortType5"}) {
      QVERIFY2(!s.Find<QWidget>(name)->isEnabled(), name);
    }
    QVERIFY(!s.Find<QAction>("OpenPage")->isEnabled());
    hexstat::testing::Grab(s.window(), QStringLiteral(HEXSTAT_SHOTS "/window-progress.png"));

    // Until this is set the worker stands still at its third step, so it must come before the wait
    // for the end.
    held.release = true;
    QVERIFY(s.WaitForRunEnd());
    const qint64 elapsed = clock.elapsed();
    QVERIFY2(s.messages.shown.isEmpty(), qPrintable(s.messages.shown.join('\n')));
    QVERIFY(!bar->isVisible());
    for (const char* name : {"Command2", "Text1", "File1", "Text2", "Text3", "Text4", "Dir1",
                             "Drive1", "SortType0", "SortType5"}) {
      QVERIFY2(s.Find<QWidget>(name)->isEnabled(), name);
    }
    // A finished run leaves "Create HTML" disabled although the other controls come back, which is
    // why the list above leaves it out.
    QVERIFY(!s.Find<QWidget>("Command1")->isEnabled());
    QVERIFY(s.Find<QAction>("OpenPage")->isEnabled());

    QStringList expected;
    for (const std::string& text : direct.texts) expected << QString::fromStdString(text);
    QCOMPARE(statuses, expected);
    // The bar rises to its end, a few times a second at most.
    QVERIFY2(values.size() >= 3, qPrintable(QString::number(values.size())));
    QCOMPARE(values.back(), 1000);
    QVERIFY(std::is_sorted(values.begin(), values.end()));
    // At most one change per 200 ms, plus two for the start and the end: a run of 3000 ms may move
    // the bar 2 + 15 = 17 times. More would mean that the window repaints for steps nobody can
    // see.
    QVERIFY2(values.size() <= 2 + elapsed / 200, qPrintable(QString::number(values.size())));
    ComparePagesApartFromDate(ReadRawFile(Bytes(s.program()) + "/long.html"),
                              ReadRawFile(Bytes(s.program()) + "/direct.html"), "01-02-2003");
  }

  // The new page must not touch the old one until it is complete. Stopping in the middle of
  // writing therefore has to leave the old bytes, no second file in the directory and no
  // descriptor open.
  void quitDuringARunLeavesTheOldPage() {
    Session s;
    s.StartInProgram();
    s.OpenDir(s.program() + "/out");
    const std::string out = Bytes(s.program()) + "/out";
    WriteRawFile(out + "/page.html", "the old page\r\n");
    HeldRun held;
    held.holdAtStatus = "Header";  // the new page is being written beside the old one
    s.window().SetRunner(held.Runner(s.window()));
    s.ClickFile("game.log");
    s.TypeInto("Text2", "page.html");
    // The answer is queued before the press, because the question is asked while the press is
    // being handled. Without it the test would have no reply ready.
    s.messages.answers = {true};  // the old page is not this window's: replace it
    s.Press("Command1");
    QCOMPARE(s.messages.asked.size(), 1);
    QVERIFY(held.WaitUntilHeld());
    // The new page is open for writing beside the old one (a file without a name where the
    // file system offers one, so the process's open files are what shows it).
    QCOMPARE(OpenFilesUnder(out), 1);

    // Quit, in the program's own event loop, as the user chooses it.
    QApplication::setQuitOnLastWindowClosed(true);
    // A timer of 0 ms fires once exec() below is handling events. Triggered directly, Quit would
    // come before there is a loop to end.
    QTimer::singleShot(0, s.Find<QAction>("Quit"), &QAction::trigger);
    // If the window never closes, the loop ends after ten seconds with code 1 and the test fails
    // instead of hanging. The test never sets held.release, so quitting itself has to bring the
    // run to its end.
    QTimer::singleShot(10000, [] { QApplication::exit(1); });
    const int code = QApplication::exec();
    // Put back before the first check, since a failed one returns at once and later tests would
    // run with the setting still on.
    QApplication::setQuitOnLastWindowClosed(false);
    QCOMPARE(code, 0);
    QVERIFY(!s.window().isVisible());
    QVERIFY(!s.window().Running());
    QCOMPARE(ReadRawFile(out + "/page.html"), std::string("the old page\r\n"));
    QCOMPARE(ListRawDirectory(out), std::vector<std::string>{"page.html"});
    QCOMPARE(OpenFilesUnder(out), 0);
    QVERIFY(s.messages.shown.isEmpty());  // a stop asked for is no failure
  }

  // --- hexstat.ini and the opener ---

  // The new file's comments and its keys: user_test's newConfigExplainsEachKey.
  void aNewConfigServesTheNextStart() {
    // Start-up fails without the file, yet leaves a new one behind and opens it for the user. The
    // second session has its own start directory, so its success rests only on the copied text.
    Session s;  // no hexstat.ini in the start directory
    QVERIFY(!s.Start());
    const std::string ini = Bytes(s.start()) + "/hexstat.ini";
    QCOMPARE(s.editor.opened, QStringList{s.start() + "/hexstat.ini"});
    // The next start finds a file it can use.
    Session again;
    WriteRawFile(Bytes(again.start()) + "/hexstat.ini", ReadRawFile(ini));
    QVERIFY(again.Start({"/"}));
    QCOMPARE(again.Find<QLineEdit>("Text3")->text(), QStringLiteral("Red"));
  }

  void anExistingConfigIsNotRewritten() {
    Session s;
    // An empty file and a missing one both make start-up fail, but only the missing one may be
    // created. Writing the template over an existing file would destroy what the user has.
    s.WriteConfig("");  // empty: start-up fails on it, and it stays as the user left it
    QVERIFY(!s.Start());
    QCOMPARE(ReadRawFile(Bytes(s.start()) + "/hexstat.ini"), std::string());
  }

  void openerFailures_data() {
    QTest::addColumn<bool>("startingUp");   // start-up's failure path, or "Edit Config File"
    QTest::addColumn<bool>("cannotStart");  // the opener cannot be started at all
    QTest::newRow("start-up, opener reports failure") << true << false;
    QTest::newRow("start-up, opener missing") << true << true;
    QTest::newRow("Edit Config File, opener reports failure") << false << false;
    QTest::newRow("Edit Config File, opener missing") << false << true;
  }

  // The opener can fail at once, when it cannot be started, or later, when it reports back; the
  // flag for one of them is set before start-up, which may already use the opener. In both cases
  // one message must name the file, its directory and the next step, which differs between a
  // window that never appeared and one that stays.
  void openerFailures() {
    QFETCH(bool, startingUp);
    QFETCH(bool, cannotStart);
    Session s;
    (cannotStart ? s.editor.fails : s.editor.reportsFailure) = true;
    QString dir;
    if (startingUp) {
      QVERIFY(!s.Start());  // no hexstat.ini
      QVERIFY(!s.window().isVisible());
      dir = s.start();
    } else {
      s.StartInProgram();
      s.Find<QAction>("Config")->trigger();
      QVERIFY(s.window().isVisible());
      dir = s.program();
    }
    QCOMPARE(s.messages.summaries.size(), 1);
    const QString& summary = s.messages.summaries[0];
    QVERIFY2(summary.contains("\"hexstat.ini\"") && summary.contains(dir), qPrintable(summary));
    QVERIFY2(summary.contains(startingUp ? "start hexstat again" : "next start"),
             qPrintable(summary));
    QVERIFY2(s.messages.shown[0].contains(cannotStart ? "cannot start" : "no method available"),
             qPrintable(s.messages.shown[0]));
  }

  // The real opener, with a stand-in for xdg-open on PATH.
  void desktopOpenerReportsItsFailure() {
    // The script fails as the real command does: a reason on the error stream and an exit code
    // other than 0. Both are needed to show that the reason reaches the message.
    FakeOpener fake(
        QStringLiteral("echo \"xdg-open: no method available for opening '$1'\" >&2\n"
                       "exit 3"));
    hexstat::DesktopEditor editor;
    QStringList failures;
    editor.Open("/tmp/x\xe9.ini", [&failures](const QString& d) { failures << d; });
    // Open hands failures to the callback after it has returned, so the list can be read only when
    // Settle has waited for the opener.
    editor.Settle();
    QCOMPARE(failures.size(), 1);
    QVERIFY2(failures[0].contains(QStringLiteral(u"no method available for opening '/tmp/xé.ini'")),
             qPrintable(failures[0]));
  }

  void desktopOpenerGetsTheExactBytes() {
    // The script stores its argument beside itself, and printf '%s' adds no line end, so the file
    // can be compared byte for byte. The path need not exist, because nothing opens it.
    FakeOpener fake(QStringLiteral("printf '%s' \"$1\" > \"$(dirname \"$0\")/argument\""));
    hexstat::DesktopEditor editor;
    QStringList failures;
    const std::string path = "/srv/caf\xe9/m\xe9tch.html";
    editor.Open(path, [&failures](const QString& d) { failures << d; });
    editor.Settle();
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join('\n')));
    QCOMPARE(ReadRawFile(Bytes(fake.dir()) + "/argument"), path);
  }

  void desktopOpenerThatIsNotThere() {
    const QByteArray previous = qgetenv("PATH");
    QTemporaryDir empty;
    qputenv("PATH", empty.path().toUtf8());
    hexstat::DesktopEditor editor;
    // An opener that cannot be started is an exception from Open itself, not a call of the
    // callback. It is caught here and checked only after PATH is back, so that a failure cannot
    // leave later tests with an empty PATH.
    bool threw = false;
    try {
      editor.Open("/tmp/hexstat.ini", [](const QString&) {});
    } catch (const hexstat::RunFailure& failure) {
      threw = QString::fromUtf8(failure.what()).contains("/tmp/hexstat.ini");
    }
    qputenv("PATH", previous);
    QVERIFY(threw);
  }

  // --- Failure messages in plain words ---

  void plainWordsForEachStep_data() {
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("words");
    // An empty status gets a readable row name, as Qt Test needs one to tell the rows apart.
    const auto row = [](const char* status, const char* words) {
      QTest::newRow(*status ? status : "before any status") << QString(status) << QString(words);
    };
    // The last status shown tells which step was under way, so several texts share their words:
    // with "" and "Working" the run is still at names.dat, with "ReadDeaths" and "Between" at a
    // pattern file.
    row("", "names.dat");
    row("Working", "names.dat");
    row("ReadDeaths", "pattern file");
    row("Between", "pattern file");
    row("OpenFile", "log file");
    row("Fname", "log file");
    row("passed", "log file");
    row("Getnames", "log");
    row("Sort", "ranked");
    row("CleanNames", "names");
    row("filez", "page file could not be created");
    row("Header", "header.htm");
  }

  void plainWordsForEachStep() {
    QFETCH(QString, status);
    QFETCH(QString, words);
    const QString summary = hexstat::RunFailureSummary(status.toStdString());
    QVERIFY2(summary.startsWith("The page could not be made: ") && summary.contains(words),
             qPrintable(summary));
  }

  void failedRunsSayWhatFailed_data() {
    QTest::addColumn<QString>("removed");  // the program directory's file removed first
    QTest::addColumn<QString>("page");     // the page name typed
    QTest::addColumn<QString>("status");   // Label1 after the run
    QTest::addColumn<QString>("words");    // in the message's plain words
    // The label still reads "Done", as before any run, because the failure comes before a step has
    // shown its name.
    QTest::newRow("names.dat") << "names.dat"
                               << "page.html"
                               << "Done"
                               << "\"names.dat\"";
    QTest::newRow("between.dat") << "between.dat"
                                 << "page.html"
                                 << "Between"
                                 << "pattern file";
    QTest::newRow("the log") << "game.log"
                             << "page.html"
                             << "Fname"
                             << "log file";
    // Nothing is removed here. The page name leads into a directory that does not exist, so the
    // run reads its input well and fails when it creates the page.
    QTest::newRow("the page's directory") << ""
                                          << "gone/page.html"
                                          << "filez"
                                          << "page file";
    QTest::newRow("header.htm") << "header.htm"
                                << "page.html"
                                << "Header"
                                << "header.htm";
  }

  void failedRunsSayWhatFailed() {
    QFETCH(QString, removed);
    QFETCH(QString, page);
    QFETCH(QString, status);
    QFETCH(QString, words);
    Session s;
    s.StartInProgram();
    s.ClickFile("game.log");
    s.TypeInto("Text2", page);
    // The file goes only after the window has started and the log is selected, so start-up and
    // File1 see a complete directory and the run alone meets the gap.
    if (!removed.isEmpty()) QVERIFY(QFile::remove(s.program() + "/" + removed));
    s.Run();
    QCOMPARE(s.messages.summaries.size(), 1);
    QVERIFY2(s.messages.summaries[0].contains(words), qPrintable(s.messages.summaries[0]));
    QCOMPARE(s.Find<QLabel>("Label1")->text(), status);
    // Nothing was made, so the button stays as it was for another try.
    QVERIFY(s.Find<QPushButton>("Command1")->isEnabled());
    QVERIFY(!s.Find<QAction>("OpenPage")->isEnabled());
  }

  // --- Keys ---

  void enterOnButtonsAndTheDefaultButton_data() {
    QTest::addColumn<QString>("focus");  // the control that has the focus when Enter comes
    QTest::addColumn<bool>("ready");     // "Create HTML" enabled before Enter
    QTest::addColumn<QString>("after");  // "run", "suggested" or "nothing"
    QTest::newRow("Command1") << "Command1" << true << "run";
    QTest::newRow("Command2") << "Command2" << false << "suggested";
    QTest::newRow("Command2 while ready") << "Command2" << true << "suggested";
    QTest::newRow("Text2, default button") << "Text2" << true << "run";
    QTest::newRow("Text3, default button") << "Text3" << true << "run";
    QTest::newRow("an option, default button") << "SortType0" << true << "run";
    QTest::newRow("File1, default button") << "File1" << true << "run";
    QTest::newRow("Text2, button disabled") << "Text2" << false << "nothing";
    QTest::newRow("Dir1 opens, runs nothing") << "Dir1" << true << "nothing";
    QTest::newRow("keypad Enter in Text4") << "Text4 keypad" << true << "run";
  }

  // Enter belongs first to the focused control: ">" suggests a name and Dir1 opens its entry, even
  // while "Create HTML" is the default button. Elsewhere it falls through to that button, and does
  // nothing while the button is disabled.
  void enterOnButtonsAndTheDefaultButton() {
    QFETCH(QString, focus);
    QFETCH(bool, ready);
    QFETCH(QString, after);
    Session s;
    s.StartInProgram();
    s.ClickFile("game.log");
    // With the log already selected, the typed name is the last thing the enable rule asks for;
    // rows that are not ready skip it and keep the button disabled.
    if (ready) s.TypeInto("Text2", "page.html");
    auto* create = s.Find<QPushButton>("Command1");
    QCOMPARE(create->isEnabled(), ready);
    QCOMPARE(create->isDefault(), ready);
    const bool keypad = focus.endsWith(" keypad");
    // The first word of the row is the control's name: "Text4 keypad" gives "Text4". The second
    // word only chooses the key, since Qt has separate codes for Enter on the keypad and Return.
    auto* target = s.Find<QWidget>(focus.section(' ', 0, 0).toLatin1().constData());
    target->setFocus();
    if (keypad) {
      QTest::keyClick(target, Qt::Key_Enter, Qt::KeypadModifier);
    } else {
      QTest::keyClick(target, Qt::Key_Return);
    }
    // This also has to succeed where no run was started, as in the rows that expect a suggestion
    // or nothing.
    QVERIFY(s.WaitForRunEnd());
    // The page named page.html is the proof of a run. In the row where ">" is pressed while ready,
    // the name changes to game.html and neither page may be made.
    const bool ran = QFileInfo::exists(s.program() + "/page.html");
    QCOMPARE(ran, after == "run");
    QCOMPARE(s.Find<QLabel>("Label1")->text(),
             after == "run" ? QStringLiteral("Finished") : QStringLiteral("Done"));
    if (after == "suggested") {
      QCOMPARE(s.Find<QLineEdit>("Text2")->text(), QStringLiteral("game.html"));
      QVERIFY(create->isEnabled());
    }
    QVERIFY(s.messages.shown.isEmpty());
  }

  // When Tab brings the focus, the first log is current but not selected, so the first Down or Up
  // selects it instead of moving past it: with a, b and c, "ddu" picks a, b, a. At the end of the
  // list a further Down stays where it is.
  void arrowKeysInFile1_data() {
    QTest::addColumn<QStringList>("logs");
    QTest::addColumn<QString>("keys");        // d down, u up, e end, h home
    QTest::addColumn<QStringList>("picked");  // the selected log after each key
    QTest::newRow("one log") << QStringList{"game.log"} << "dd"
                             << QStringList{"game.log", "game.log"};
    QTest::newRow("first down is the first log") << QStringList{"a.log", "b.log", "c.log"} << "ddu"
                                                 << QStringList{"a.log", "b.log", "a.log"};
    QTest::newRow("first up is the first log")
        << QStringList{"a.log", "b.log"} << "ud" << QStringList{"a.log", "b.log"};
    QTest::newRow("end, then home")
        << QStringList{"a.log", "b.log", "c.log"} << "eh" << QStringList{"c.log", "a.log"};
  }

  void arrowKeysInFile1() {
    QFETCH(QStringList, logs);
    QFETCH(QString, keys);
    QFETCH(QStringList, picked);
    Session s;
    for (const QString& log : logs) WriteFile(s.program() + "/logs2/" + log, "x\r\n");
    s.WriteConfig(
        "ProgramDir = {prog}\r\nInputFileDir = {prog}/logs2\r\nOutputFileDir = {prog}\r\n");
    QVERIFY(s.Start());
    // The page name is typed first, so the selection by key is the only thing left that can enable
    // "Create HTML".
    s.TypeInto("Text2", "page.html");
    auto* files = s.Find<QListWidget>("File1");
    files->setFocus(Qt::TabFocusReason);  // as Tab brings it there: a current row, no selection
    QStringList seen;
    for (const QChar key : keys) {
      const Qt::Key k = key == 'd'   ? Qt::Key_Down
                        : key == 'u' ? Qt::Key_Up
                        : key == 'e' ? Qt::Key_End
                                     : Qt::Key_Home;
      QTest::keyClick(files, k);
      seen << QString::fromStdString(s.window().GatherSettings().logFileName);
    }
    QCOMPARE(seen, picked);
    QVERIFY(s.Find<QPushButton>("Command1")->isEnabled());  // a selection by key is a click
  }

  void focusAfterARun() {
    Session s;
    s.StartInProgram();
    s.ClickFile("game.log");
    s.TypeInto("Text2", "page.html");
    auto* create = s.Find<QPushButton>("Command1");
    create->setFocus();
    QTest::keyClick(create, Qt::Key_Space);
    QVERIFY(s.WaitForRunEnd());
    QCOMPARE(s.Find<QLabel>("Label1")->text(), QStringLiteral("Finished"));
    QVERIFY(!create->isEnabled());
    // A disabled button cannot keep the focus, and Qt would hand it to some other control. The
    // window has to choose File1, or the user's next letter could change a team name unseen.
    QCOMPARE(QApplication::focusWidget(), s.Find<QWidget>("File1"));
    // The next key goes to the list, not into a team name.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_X);
    QCOMPARE(s.Find<QLineEdit>("Text3")->text(), QStringLiteral("Reds"));
  }

  // --- File1's selection and ">" ---

  void file1KeepsItsSelection_data() {
    QTest::addColumn<QString>("click");  // where the second click goes
    QTest::addColumn<QString>("selected");
    QTest::newRow("empty space below the last log") << "empty"
                                                    << "game.log";
    QTest::newRow("Ctrl+click on the selected log") << "ctrl"
                                                    << "game.log";
    QTest::newRow("a plain click on another log") << "other"
                                                  << "a.b.log";
    QTest::newRow("Ctrl+click on another log") << "ctrl-other"
                                               << "a.b.log";
  }

  void file1KeepsItsSelection() {
    QFETCH(QString, click);
    QFETCH(QString, selected);
    Session s;
    s.StartInProgram();
    s.ClickFile("game.log");
    s.TypeInto("Text2", "page.html");
    auto* files = s.Find<QListWidget>("File1");
    // The rectangle is in viewport coordinates, as the clicks below need it. The name must be in
    // the list: front() of an empty result is undefined.
    const auto rect = [files](const char* name) {
      return files->visualItemRect(files->findItems(name, Qt::MatchExactly).front());
    };
    if (click == "empty") {
      const QPoint below(5, rect("game.log").bottom() + 10);
      // Makes sure that the point really is empty, which holds only while game.log is the last
      // entry and the list has room below it.
      QVERIFY(files->itemAt(below) == nullptr);
      QTest::mouseClick(files->viewport(), Qt::LeftButton, {}, below);
    } else if (click == "ctrl") {
      // In a Qt list a Ctrl+click on the selected entry normally takes the selection away, which
      // would leave a run without its log.
      QTest::mouseClick(files->viewport(), Qt::LeftButton, Qt::ControlModifier,
                        rect("game.log").center());
    } else {
      QTest::mouseClick(files->viewport(), Qt::LeftButton,
                        click == "other" ? Qt::NoModifier : Qt::ControlModifier,
                        rect("a.b.log").center());
    }
    QCOMPARE(QString::fromStdString(s.window().GatherSettings().logFileName), selected);
    QVERIFY(s.Find<QPushButton>("Command1")->isEnabled());
  }

  void suggestAfterARunEnablesCreate() {
    Session s;
    s.StartInProgram();
    s.ClickFile("game.log");
    s.Press("Command2");
    s.Run();
    QVERIFY(!s.Find<QPushButton>("Command1")->isEnabled());
    // A line edit sends no change signal when the text stays the same, so the enable rule must be
    // applied by ">" itself.
    s.Press("Command2");  // the same name again: no change of the text, still the rule
    QCOMPARE(s.Find<QLineEdit>("Text2")->text(), QStringLiteral("game.html"));
    QVERIFY(s.Find<QPushButton>("Command1")->isEnabled());
  }

  // --- Where the page goes, and the menus ---

  void whereThePageGoes() {
    Session s;
    s.StartInProgram();
    s.ClickFile("game.log");
    s.TypeInto("Text2", "page.html");
    auto* create = s.Find<QPushButton>("Command1");
    const QString inProgram = s.program() + "/page.html";
    // The tool tip joins the open directory and the typed name into the full path, so the user can
    // see the target before the run. It has to follow a change of either part, and Text2 shows the
    // same text.
    QVERIFY2(create->toolTip().contains(inProgram), qPrintable(create->toolTip()));
    QCOMPARE(s.Find<QLineEdit>("Text2")->toolTip(), create->toolTip());

    // Opening a folder lists its subfolders and chooses it (a click alone chooses it too:
    // user_test's aClickChoosesThePagesFolder).
    s.OpenDir(s.program() + "/out");
    QVERIFY(s.DirEntry(s.program() + "/out")->isSelected());
    QVERIFY2(create->toolTip().contains(s.program() + "/out/page.html"),
             qPrintable(create->toolTip()));

    s.Run();
    QVERIFY(s.Find<QLabel>("Label1")->toolTip().contains(s.program() + "/out/page.html"));
    auto* openPage = s.Find<QAction>("OpenPage");
    QVERIFY(openPage->isEnabled());
    openPage->trigger();
    QCOMPARE(s.editor.opened, QStringList{s.program() + "/out/page.html"});
    QVERIFY(s.messages.shown.isEmpty());
    // Set only after the first opening, so that one succeeds silently and the second gives exactly
    // one message.
    s.editor.reportsFailure = true;
    openPage->trigger();
    QCOMPARE(s.messages.summaries.size(), 1);
    QVERIFY2(s.messages.summaries[0].contains(s.program() + "/out/page.html"),
             qPrintable(s.messages.summaries[0]));
  }

  void aboutHexstat() {
    Session s;
    s.StartInProgram();
    s.Find<QAction>("About")->trigger();
    QCOMPARE(s.messages.about.size(), 1);
    const QString& text = s.messages.about[0];
    QVERIFY2(text.contains(QStringLiteral("hexstat " HEXSTAT_VERSION)), qPrintable(text));
    QVERIFY2(text.contains("Licence") && text.contains("README.md"), qPrintable(text));
  }

  void placeInside_data() {
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QPoint>("at");
    // A window that fits as a whole keeps its place: its right edge is 279 + 412 = 691 of 1280 and
    // its bottom 51 + 409 = 460 of 1024.
    QTest::newRow("fits where designed")
        << QRect(279, 51, 412, 409) << QRect(0, 0, 1280, 1024) << QPoint(279, 51);
    // 691 is beyond 640, so the window is centred on both axes: (640 - 412) / 2 = 114 and (512 -
    // 409) / 2 = 51, rounded down. That the second number equals the designed one is chance, not a
    // kept place.
    QTest::newRow("too far right at scale 2: centred")
        << QRect(279, 51, 412, 409) << QRect(0, 0, 640, 512) << QPoint(114, 51);
    // Across there is room to centre, (512 - 412) / 2 = 50. Downwards 409 is more than 384, and
    // centring would push the title bar off the top, so the window starts at 0.
    QTest::newRow("taller than the screen: against the top")
        << QRect(279, 51, 412, 409) << QRect(0, 0, 512, 384) << QPoint(50, 0);
    // The free area starts at 300, right of the designed 279. The centre counts from that edge:
    // 300 + (980 - 412) / 2 = 584, and (1024 - 409) / 2 = 307, although the window would have
    // fitted in height.
    QTest::newRow("a panel on the left")
        << QRect(279, 51, 412, 409) << QRect(300, 0, 980, 1024) << QPoint(584, 307);
  }

  void placeInside() {
    QFETCH(QRect, frame);
    QFETCH(QRect, screen);
    QFETCH(QPoint, at);
    QCOMPARE(hexstat::PlaceInside(frame, screen), at);
  }
};

// The macro's main creates the QApplication that the widgets need and runs the slots. The
// generated file included after it is required because a class with Q_OBJECT is defined in a
// source file here, not in a header.
QTEST_MAIN(DesktopTest)
#include "desktop_test.moc"
