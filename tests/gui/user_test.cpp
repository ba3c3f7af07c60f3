// The window as a desktop user drives it with keys and mouse: no page replaced by another
// match without a question, the page name following the selected log, Quit in the log's
// first pass, Enter in the log-folder box, one default ring, the output folder chosen by a
// click, the status bar, the placement with a frame, and the list's order and tooltips.
#include <fcntl.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTreeWidget>
#include <string>
#include <vector>

#include "settings/config.h"
#include "tests/gui/fixture.h"
#include "window/editor.h"
#include "window/lists.h"
#include "window/messages.h"
#include "window/startup.h"

using hexstat::testing::ListRawDirectory;
using hexstat::testing::ReadRawFile;
using hexstat::testing::Session;
using hexstat::testing::WriteFile;

namespace {

std::string Bytes(const QString& text) { return text.toStdString(); }

QStringList Listed(Session& s) {
  auto* files = s.Find<QListWidget>("File1");
  QStringList names;
  for (int i = 0; i < files->count(); ++i) names << files->item(i)->text();
  return names;
}

QString StatusBarText(Session& s) { return s.window().statusBar()->currentMessage(); }

// Two logs that share their name up to the first ".", with different matches in them.
constexpr char kFirst[] = "ctf.2026-12-01.log";
constexpr char kSecond[] = "ctf.2026-12-08.log";

void WriteStemLogs(Session& s) {
  WriteFile(s.program() + "/ctf/" + kFirst, "alice was fragged by bob\r\n");
  WriteFile(s.program() + "/ctf/" + kSecond, "carol was fragged by dave\r\n");
}

}  // namespace

class UserTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    hexstat::testing::PrepareTests();
    QApplication::setQuitOnLastWindowClosed(false);  // the test outlives the window
  }

  // --- No page replaced by another match without asking ---

  void replaceAsks_data() {
    QTest::addColumn<QString>("before");  // "run": a run of the first log; "file": a page there
    QTest::addColumn<QString>("name");    // typed into Text2, or ">" for the suggestion
    QTest::addColumn<QString>("next");    // "down": Down in File1; "same": the first log again
    QTest::addColumn<bool>("answer");     // Replace (true) or Cancel
    QTest::addColumn<QString>("asked");   // the question, "" for none
    QTest::addColumn<bool>("ran");        // a second run made the page
    const QString typed = "Replace match.html with the statistics of ctf.2026-12-08.log?";
    const QString stem = "Replace ctf.html with the statistics of ctf.2026-12-08.log?";
    QTest::newRow("Down + Enter after a run, Cancel keeps the page")
        << "run"
        << "match.html"
        << "down" << false << typed << false;
    QTest::newRow("Down + Enter after a run, Replace") << "run"
                                                       << "match.html"
                                                       << "down" << true << typed << true;
    QTest::newRow("two logs sharing a stem ask") << "run"
                                                 << ">"
                                                 << "down" << false << stem << false;
    QTest::newRow("the same log again: its own page") << "run"
                                                      << "match.html"
                                                      << "same" << false << "" << true;
    QTest::newRow("a page the window did not make")
        << "file"
        << "match.html"
        << "same" << false << "Replace match.html with the statistics of ctf.2026-12-01.log?"
        << false;
  }

  void replaceAsks() {
    QFETCH(QString, before);
    QFETCH(QString, name);
    QFETCH(QString, next);
    QFETCH(bool, answer);
    QFETCH(QString, asked);
    QFETCH(bool, ran);
    Session s;
    WriteStemLogs(s);
    s.WriteConfig(
        "ProgramDir = {prog}\r\nInputFileDir = {prog}/ctf\r\nOutputFileDir = {prog}/out\r\n");
    QVERIFY(s.Start());
    const QString page = s.program() + "/out/" + (name == ">" ? "ctf.html" : name);
    s.ClickFile(kFirst);
    if (name == ">") {
      s.Press("Command2");
    } else {
      s.TypeInto("Text2", name);
    }
    if (before == "run") {
      s.Run();
      QVERIFY(s.messages.asked.isEmpty());  // a new page: nothing to ask
    } else {
      WriteFile(page, "someone else's page\r\n");
    }
    const std::string old = ReadRawFile(Bytes(page));
    QVERIFY(!old.empty());
    int runs = 0;
    connect(&s.window(), &hexstat::MainWindow::runEnded, this, [&runs] { ++runs; });

    s.messages.answers = {answer};
    auto* files = s.Find<QListWidget>("File1");
    if (next == "down") {
      // After a run the focus is on the log list: Down selects the next log, Enter presses
      // the default button.
      QCOMPARE(QApplication::focusWidget(), files);
      QTest::keyClick(files, Qt::Key_Down);
      QCOMPARE(QString::fromStdString(s.window().GatherSettings().logFileName),
               QString::fromLatin1(kSecond));
      QTest::keyClick(files, Qt::Key_Return);
    } else {
      s.ClickFile(kFirst);
      s.Press("Command1");
    }
    QVERIFY(s.WaitForRunEnd());
    QCOMPARE(s.messages.asked.size(), asked.isEmpty() ? 0 : 1);
    if (!asked.isEmpty()) {
      QVERIFY2(s.messages.asked[0].startsWith(asked + "\n"), qPrintable(s.messages.asked[0]));
      QVERIFY2(s.messages.asked[0].endsWith("Replace / Cancel"), qPrintable(s.messages.asked[0]));
    }
    QCOMPARE(runs, ran ? 1 : 0);
    const std::string now = ReadRawFile(Bytes(page));
    if (ran) {
      QVERIFY(!now.empty());
    } else {
      QCOMPARE(now, old);  // byte for byte
      QVERIFY2(StatusBarText(s).contains("was kept as it was"), qPrintable(StatusBarText(s)));
    }
    if (ran) {
      // The second run read the log it was asked for.
      const QString read = s.program() + "/ctf/" + (next == "down" ? kSecond : kFirst);
      QVERIFY(hexstat::testing::ReadLines(s.program() + "/clean.lst").contains(read));
    }
    QCOMPARE(ListRawDirectory(Bytes(s.program() + "/out")),
             std::vector<std::string>{Bytes(QFileInfo(page).fileName())});
    QVERIFY(s.messages.shown.isEmpty());
  }

  // The question as the box shows it: Cancel the default, the page and the log named.
  void replaceQuestionBox() {
    const auto box = hexstat::QuestionBox(
        "Replace match.html with the statistics of ctf.2026-12-08.log?",
        "/srv/www/match.html holds the statistics of /home/ann/logs/ctf.2026-12-01.log.", "Replace",
        "Cancel", nullptr);
    QCOMPARE(box->defaultButton()->text(), QStringLiteral("Cancel"));
    QCOMPARE(box->escapeButton(), static_cast<QAbstractButton*>(box->defaultButton()));
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box.get()));
    hexstat::testing::Grab(*box, QStringLiteral(HEXSTAT_SHOTS "/question.png"));
  }

  // --- The suggestion follows the selected log; a typed name stays ---

  void suggestionFollowsTheLog_data() {
    QTest::addColumn<QString>("steps");  // f: click the first log, s: the second, d: Down,
                                         // >: press ">", t: type "mine.html", x: type "x"
    QTest::addColumn<QString>("text2");
    QTest::addColumn<bool>("ready");
    QTest::newRow("> then another log") << "f>s"
                                        << "a.html" << true;
    QTest::newRow("> then Down") << "s>d"
                                 << "game.html" << true;
    QTest::newRow("> then back") << "f>sf"
                                 << "game.html" << true;
    QTest::newRow("a typed name stays") << "ftsf"
                                        << "mine.html" << true;
    QTest::newRow("> then edited stays") << "f>xs"
                                         << "game.htmlx" << true;
    QTest::newRow("no > yet: nothing follows") << "fs"
                                               << "" << false;
  }

  void suggestionFollowsTheLog() {
    QFETCH(QString, steps);
    QFETCH(QString, text2);
    QFETCH(bool, ready);
    Session s;
    s.StartInProgram();  // a.b.log, then game.log
    auto* files = s.Find<QListWidget>("File1");
    for (const QChar step : steps) {
      if (step == 'f') s.ClickFile("game.log");
      if (step == 's') s.ClickFile("a.b.log");
      if (step == 'd') QTest::keyClick(files, Qt::Key_Down);
      if (step == '>') s.Press("Command2");
      if (step == 't') s.TypeInto("Text2", "mine.html");
      if (step == 'x') s.TypeInto("Text2", "x");
    }
    QCOMPARE(s.Find<QLineEdit>("Text2")->text(), text2);
    QCOMPARE(s.Find<QPushButton>("Command1")->isEnabled(), ready);
  }

  // --- Responsive from the first byte ---

  // Quit while the first pass reads a log of 8 GiB (sparse: no disk behind it): the run
  // ends at once, the bar has moved, the old page is whole and nothing is left beside it.
  void quitDuringTheFirstPass() {
    Session s;
    const std::string big = Bytes(s.program()) + "/big.log";
    const int fd = ::open(big.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    QVERIFY(fd >= 0);
    QCOMPARE(::ftruncate(fd, off_t{8} << 30), 0);
    ::close(fd);
    s.StartInProgram();
    s.OpenDir(s.program() + "/out");
    const std::string out = Bytes(s.program()) + "/out";
    hexstat::testing::WriteRawFile(out + "/page.html", "the old page\r\n");
    s.ClickFile("big.log");
    s.TypeInto("Text2", "page.html");
    s.messages.answers = {true};  // replace the old page
    auto* bar = s.Find<QProgressBar>("Progress1");
    QList<int> inFirstPass;
    auto* label = s.Find<QLabel>("Label1");
    connect(bar, &QProgressBar::valueChanged, this, [&inFirstPass, label](int value) {
      if (label->text() == "Fname") inFirstPass << value;
    });
    s.Press("Command1");
    QCOMPARE(s.messages.asked.size(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(inFirstPass.size() >= 2, 20000);
    QCOMPARE(label->text(), QStringLiteral("Fname"));
    QVERIFY(std::is_sorted(inFirstPass.begin(), inFirstPass.end()));
    QVERIFY(inFirstPass.back() > 0 && inFirstPass.back() < 200);

    QElapsedTimer clock;
    clock.start();
    s.Find<QAction>("Quit")->trigger();  // closes the window, which stops and joins the run
    const qint64 took = clock.elapsed();
    qInfo("Quit during the first pass took %lld ms", static_cast<long long>(took));
    QVERIFY(!s.window().Running());
    QVERIFY(!s.window().isVisible());
    QVERIFY2(took < 200, qPrintable(QString::number(took)));
    QCOMPARE(ReadRawFile(out + "/page.html"), std::string("the old page\r\n"));
    QCOMPARE(ListRawDirectory(out), std::vector<std::string>{"page.html"});
    QVERIFY(s.messages.shown.isEmpty());  // a stop asked for is no failure
  }

  // --- A first start that leads somewhere ---

  void newConfigExplainsEachKey() {
    Session s;  // no hexstat.ini in the start directory
    QVERIFY(!s.Start());
    const std::string ini = Bytes(s.start()) + "/hexstat.ini";
    const QStringList lines = QString::fromStdString(ReadRawFile(ini)).split("\r\n");
    QCOMPARE(lines.back(), QString());  // every line ends in CR LF
    // Each key's line stands right under a comment naming it and saying what it is.
    for (const hexstat::ConfigKey& key : hexstat::kConfigKeys) {
      const QString line = QString::fromLatin1(key.prefix.data(), key.prefix.size()) +
                           QString::fromLatin1(key.defaultValue.data(), key.defaultValue.size());
      const qsizetype at = lines.indexOf(line);
      QVERIFY2(at > 0, qPrintable(line));
      const QString name = line.section(' ', 0, 0);
      QCOMPARE(lines[at - 1],
               "; " + name + ": " + QString::fromLatin1(key.meaning.data(), key.meaning.size()));
    }
    QVERIFY(lines.contains("; Example program files (names.dat, between.dat, header.htm): " +
                           QStringLiteral(HEXSTAT_EXAMPLES_DIR)));
    for (const QString& line : lines) {
      QVERIFY2(line.isEmpty() || line.startsWith("; ") || line.contains(" = "), qPrintable(line));
    }
    // The comments read back as nothing: the five settings are the defaults.
    const hexstat::ConfigValues read = hexstat::ReadConfiguration(ini);
    const hexstat::ConfigValues defaults;
    QCOMPARE(read.ProgramDir, defaults.ProgramDir);
    QCOMPARE(read.InputFileDir, std::string("."));
    QCOMPARE(read.OutputFileDir, std::string("."));
    QCOMPARE(read.TeamRed, std::string("Red"));
    QCOMPARE(read.TeamBlue, std::string("Blue"));
    // The first-start message came before the editor.
    QCOMPARE(s.messages.notices.size(), 1);
    QVERIFY2(s.messages.notices[0].contains(s.start() + "/hexstat.ini"),
             qPrintable(s.messages.notices[0]));
    QCOMPARE(s.editor.opened, QStringList{s.start() + "/hexstat.ini"});
  }

  // The picture shows the paths a user of the package sees.
  void firstStartMessageBox() {
    Session s;
    QVERIFY(!s.Start());
    QCOMPARE(s.messages.notices.value(0),
             hexstat::FirstStartSummary(Bytes(s.start()) + "/hexstat.ini") + "\n" +
                 hexstat::FirstStartDetails(HEXSTAT_EXAMPLES_DIR));
    const auto box =
        hexstat::NoticeBox(hexstat::FirstStartSummary("/home/ann/hexstat.ini"),
                           hexstat::FirstStartDetails("/usr/share/doc/hexstat/examples"), nullptr);
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box.get()));
    hexstat::testing::Grab(*box, QStringLiteral(HEXSTAT_SHOTS "/first-start.png"));
  }

  // --- Keys that mean what they say ---

  void enterInText1_data() {
    QTest::addColumn<QString>("typed");  // pasted into Text1 before Enter
    QTest::addColumn<QString>("added");  // a log written into the program directory first
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<bool>("ready");  // Command1 after Enter
    QTest::newRow("another directory") << "{prog}/logs"
                                       << "" << QStringList{"inner.log"} << false;
    QTest::newRow("the same directory, a log added since")
        << "{prog}"
        << "fresh.log" << QStringList{"a.b.log", "fresh.log", "game.log"} << true;
    QTest::newRow("a directory that cannot be listed")
        << "{prog}/missing"
        << "" << QStringList{"a.b.log", "game.log"} << true;
  }

  void enterInText1() {
    QFETCH(QString, typed);
    QFETCH(QString, added);
    QFETCH(QStringList, listed);
    QFETCH(bool, ready);
    Session s;
    s.StartInProgram();
    s.ClickFile("game.log");
    s.TypeInto("Text2", "page.html");
    QVERIFY(s.Find<QPushButton>("Command1")->isEnabled());
    if (!added.isEmpty()) WriteFile(s.program() + "/" + added, "x\r\n");
    auto* text1 = s.Find<QLineEdit>("Text1");
    text1->setFocus();
    text1->setText(s.Expand(typed));  // pasted: typed key by key, each partial path is listed
    QTest::keyClick(text1, Qt::Key_Return);
    QVERIFY(s.WaitForRunEnd());
    QVERIFY(!QFileInfo::exists(s.program() + "/page.html"));  // Create HTML not pressed
    QCOMPARE(s.Find<QLabel>("Label1")->text(), QStringLiteral("Done"));
    QCOMPARE(Listed(s), listed);
    QCOMPARE(s.Find<QPushButton>("Command1")->isEnabled(), ready);
    QVERIFY(s.messages.shown.isEmpty());
    if (typed.endsWith("missing")) {
      QVERIFY2(StatusBarText(s).contains("cannot be listed"), qPrintable(StatusBarText(s)));
    }
  }

  void oneDefaultRing_data() {
    QTest::addColumn<QString>("focus");
    QTest::addColumn<bool>("createRing");   // Command1 is the default button
    QTest::addColumn<bool>("suggestRing");  // Command2 is
    QTest::newRow("a text box") << "Text3" << true << false;
    QTest::newRow("Create HTML itself") << "Command1" << true << false;
    QTest::newRow(">") << "Command2" << false << true;
    QTest::newRow("> and then away") << "Command2 Text4" << true << false;
  }

  void oneDefaultRing() {
    QFETCH(QString, focus);
    QFETCH(bool, createRing);
    QFETCH(bool, suggestRing);
    Session s;
    s.StartInProgram();
    s.ClickFile("game.log");
    s.TypeInto("Text2", "page.html");
    for (const QString& name : focus.split(' ')) {
      s.Find<QWidget>(name.toLatin1().constData())->setFocus(Qt::TabFocusReason);
    }
    QCOMPARE(s.Find<QPushButton>("Command1")->isDefault(), createRing);
    QCOMPARE(s.Find<QPushButton>("Command2")->isDefault(), suggestRing);
  }

  // --- The output folder as users read it, and the status bar ---

  void aClickChoosesThePagesFolder() {
    Session s;
    s.StartInProgram();
    s.ClickFile("game.log");
    s.TypeInto("Text2", "page.html");
    auto* create = s.Find<QPushButton>("Command1");
    QVERIFY2(create->toolTip().contains(s.program() + "/page.html"), qPrintable(create->toolTip()));
    s.HighlightDir(s.program() + "/out");
    QVERIFY(s.DirEntry(s.program() + "/out")->isSelected());
    QVERIFY(!s.DirEntry(s.program())->isSelected());
    QCOMPARE(s.window().GatherSettings().outputDirectory, Bytes(s.program() + "/out"));
    QVERIFY2(create->toolTip().contains(s.program() + "/out/page.html"),
             qPrintable(create->toolTip()));
    QVERIFY(create->isEnabled());  // a change of Dir1: the enable rule
    s.Run();
    QVERIFY(QFileInfo::exists(s.program() + "/out/page.html"));
    QVERIFY(!QFileInfo::exists(s.program() + "/page.html"));
    // The status bar names the page's folder, and says why the page lists nobody: the
    // fixture's players never join a team.
    QCOMPARE(StatusBarText(s),
             QStringLiteral("The page page.html is in the folder %1/out. The page lists no player: "
                            "4 players, none has a team; a team comes from an event type "
                            "beginning with red or blue")
                 .arg(s.program()));
    hexstat::testing::Grab(s.window(), QStringLiteral(HEXSTAT_SHOTS "/status-bar.png"));
  }

  void aPageWithRowsHasNoWarningInTheStatusBar() {
    Session s;
    WriteFile(s.program() + "/between.dat",
              "(start), was fragged by,fragged by ,(end),kill\r\n"
              "(start),\" joined red\",(start),\" joined red\",redjoin\r\n");
    WriteFile(s.program() + "/game.log",
              "alice joined red\r\nbob joined red\r\nalice was fragged by bob\r\n");
    s.StartInProgram();
    s.ClickFile("game.log");
    s.TypeInto("Text2", "page.html");
    s.Run();
    QCOMPARE(StatusBarText(s),
             QStringLiteral("The page page.html is in the folder %1").arg(s.program()));
  }

  void failuresInTheStatusBar() {
    Session s;
    s.StartInProgram();
    QVERIFY(QFile::remove(s.program() + "/between.dat"));
    s.ClickFile("game.log");
    s.TypeInto("Text2", "page.html");
    s.Run();
    QCOMPARE(s.messages.summaries.size(), 1);
    QCOMPARE(StatusBarText(s), s.messages.summaries[0]);
    QVERIFY2(StatusBarText(s).contains("between.dat"), qPrintable(StatusBarText(s)));
  }

  // The open folder's subfolders are in view, however deep it lies.
  void subfoldersScrolledIntoView() {
    Session s;
    const QString deep = s.program() + "/d1/d2/d3/d4/d5/d6/d7";
    for (const char* sub : {"s1", "s2", "s3"}) QDir().mkpath(deep + "/" + sub);
    s.WriteConfig(
        "ProgramDir = {prog}\r\nInputFileDir = {prog}\r\nOutputFileDir = {prog}/d1/d2/d3/d4/d5/"
        "d6/d7\r\n");
    QVERIFY(s.Start());
    auto* tree = s.Find<QTreeWidget>("Dir1");
    const QRect view = tree->viewport()->rect();
    // Deeper than the list has rows: the root is scrolled out, the open one and its
    // subfolders are in.
    QTRY_VERIFY(!view.intersects(tree->visualItemRect(s.DirEntry("/"))));
    for (const QString& path : {deep, deep + "/s1", deep + "/s3"}) {
      QVERIFY2(view.contains(tree->visualItemRect(s.DirEntry(path))), qPrintable(path));
    }
  }

  // --- Placement with the frame ---

  void placeFramed_data() {
    QTest::addColumn<QRect>("window");  // the window's own area, menu and status bar included
    QTest::addColumn<QMargins>("frame");
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QPoint>("at");  // the own area's top left corner
    const QMargins wm(4, 24, 4, 4);
    QTest::newRow("fits where designed, frame and all")
        << QRect(279, 53, 412, 427) << wm << QRect(0, 0, 1280, 1024) << QPoint(279, 53);
    QTest::newRow("the title bar above the screen: moved down")
        << QRect(279, 10, 412, 427) << wm << QRect(0, 0, 1280, 1024) << QPoint(434, 308);
    QTest::newRow("scale 2 on 1024x768, compact")
        << QRect(279, 53, 412, 363) << hexstat::ExpectedFrame(2) << QRect(0, 0, 512, 384)
        << QPoint(50, 16);
    QTest::newRow("taller than the screen: the title bar stays on it")
        << QRect(0, 0, 412, 427) << wm << QRect(0, 0, 512, 384) << QPoint(50, 24);
  }

  void placeFramed() {
    QFETCH(QRect, window);
    QFETCH(QMargins, frame);
    QFETCH(QRect, screen);
    QFETCH(QPoint, at);
    QCOMPARE(hexstat::PlaceFramed(window, frame, screen), at);
  }

  // --- Small mends ---

  void logNamesSortBytesAsUnsigned() {
    Session s;
    const std::string dir = Bytes(s.program()) + "/mixed";
    hexstat::testing::MakeRawDirectory(dir);
    for (const char* name : {"\xe9t\xe9.log", "Zulu.log", "alpha.log", "\xc3\x9f.log"}) {
      hexstat::testing::WriteRawFile(dir + "/" + name, "x\r\n");
    }
    const struct Cleanup {
      std::string path;
      ~Cleanup() { hexstat::testing::RemoveRawTree(path); }
    } cleanup{dir};
    const std::vector<std::string> want = {"alpha.log", "Zulu.log", "\xc3\x9f.log",
                                           "\xe9t\xe9.log"};
    QCOMPARE(hexstat::ListEntries(dir, hexstat::EntryKind::kLogs), want);
  }

  void cutNamesShowATooltip() {
    Session s;
    const QString longName = "a-log-whose-name-is-far-too-long-for-the-list.log";
    WriteFile(s.program() + "/" + longName, "x\r\n");
    s.StartInProgram();
    auto* files = s.Find<QListWidget>("File1");
    const auto tip = [files](const QString& name) {
      return files->findItems(name, Qt::MatchExactly).front()->toolTip();
    };
    QCOMPARE(tip(longName), longName);
    QCOMPARE(tip("game.log"), QString());
  }

  void theLogListGrowsWithTheWindow() {
    Session s;
    s.StartInProgram();
    auto* files = s.Find<QListWidget>("File1");
    const QSize least = s.window().minimumSize();
    QCOMPARE(s.window().size(), least);
    const QRect list = files->geometry();
    const QRect create = s.Find<QPushButton>("Command1")->geometry();
    s.window().resize(least + QSize(100, 150));
    QTRY_COMPARE(files->height(), list.height() + 150);
    QCOMPARE(files->width(), list.width() + 100);
    // The output frame keeps its controls, moved down and over.
    QCOMPARE(s.Find<QWidget>("Frame2")->y(), 3720 / 15 + 150);
    QCOMPARE(s.Find<QPushButton>("Command1")->geometry(), create.translated(100, 0));
    s.window().resize(QSize(100, 100));  // not below the designed size
    QCOMPARE(s.window().size(), least);
  }

  void readmeWhereThePackagePutsIt() {
    Session s;
    s.StartInProgram();
    s.Find<QAction>("About")->trigger();
    const QString readme = QString::fromStdString(hexstat::InstalledReadme());
    QVERIFY2(s.messages.about.value(0).contains(readme), qPrintable(s.messages.about.value(0)));
    QCOMPARE(readme, QStringLiteral(HEXSTAT_INSTALLED_README));
    s.Find<QAction>("Readme")->trigger();
    QCOMPARE(s.editor.opened, QStringList{readme});
  }
};

QTEST_MAIN(UserTest)
#include "user_test.moc"
