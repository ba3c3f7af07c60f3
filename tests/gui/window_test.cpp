// The window through its controls' object names: its opening state and places, the enable
// rule, ">", the input directory typed key by key, runs that finish and runs that fail,
// the volume list, the File menu.
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include "tests/gui/fixture.h"
#include "window/lists.h"

using hexstat::testing::ReadLines;
using hexstat::testing::Session;
using hexstat::testing::WriteFile;

namespace {

// Collects the menu bar's titles in display order. QAction::text() keeps the mnemonic ampersand,
// so callers compare against "&File", not "File".
QStringList menuTitles(Session& s) {
  QStringList titles;
  for (const QAction* menu : s.window().menuBar()->actions()) titles << menu->text();
  return titles;
}

}  // namespace

// Qt Test runs each private slot as a test and feeds a slot named X from the table built by
// X_data. Each test builds its own Session, so tests share no window, settings or message list.
// The one thing they do share is the application object with its quit-on-close flag, so a test
// that changes the flag has to put it back.
class WindowTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test calls this once, before the first test.
  void initTestCase() {
    hexstat::testing::PrepareTests();
    QApplication::setQuitOnLastWindowClosed(false);  // the test outlives the window
  }

  void opensWithFormulaSelectedAndCreateDisabled() {
    Session s;
    s.StartInProgram();
    QCOMPARE(s.window().windowTitle(), QStringLiteral("Varnok Hexlar Client Log Stat Generator"));
    QVERIFY(s.Find<QRadioButton>("SortType0")->isChecked());
    // hasFocus() is true only while the window is the active one, so this line also depends on the
    // session having shown and activated its window.
    QVERIFY(s.Find<QRadioButton>("SortType0")->hasFocus());
    QVERIFY(!s.Find<QPushButton>("Command1")->isEnabled());
    QCOMPARE(s.Find<QLineEdit>("Text2")->text(), QString());
    QCOMPARE(s.Find<QLabel>("Label1")->text(), QStringLiteral("Done"));
    QCOMPARE(s.Find<QLineEdit>("Text1")->text(), s.program());
    QCOMPARE(s.Find<QLineEdit>("Text3")->text(), QStringLiteral("Reds"));
    QCOMPARE(s.Find<QLineEdit>("Text4")->text(), QStringLiteral("Blues"));
    QCOMPARE(s.Find<QComboBox>("Drive1")->currentText(), s.program());
    // The exact list is compared, so another file turning up in File1, or a different order, fails
    // the test as surely as a missing log.
    const QStringList logs = {QStringLiteral("a.b.log"), QStringLiteral("game.log")};
    auto* files = s.Find<QListWidget>("File1");
    QStringList listed;
    for (int i = 0; i < files->count(); ++i) listed << files->item(i)->text();
    QCOMPARE(listed, logs);
    QVERIFY(s.messages.shown.isEmpty());
  }

  // One row per control. An empty container means the parent is not compared, and an empty caption
  // means the text is not compared. A control is expected to be enabled unless its row ends in
  // false, as for Text5, Text6 and Command1.
  void controls_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("container");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QRect>("twips");
    QTest::addColumn<bool>("enabled");
    // Left, top, width, height in twips; captions as the user reads them.
    const auto row = [](const char* name, const char* container, const char* caption, int l, int t,
                        int w, int h, bool enabled = true) {
      QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(container)
                          << QString::fromLatin1(caption) << QRect(l, t, w, h) << enabled;
    };
    row("Picture1", "", "", 240, 0, 5535, 855);
    row("Frame3", "", "Input File", 120, 960, 2175, 2655);
    row("Text1", "Frame3", "", 240, 360, 1695, 285);
    row("File1", "Frame3", "", 240, 720, 1695, 1620);
    row("Frame1", "", "Type of Sort", 2400, 960, 1815, 2655);
    row("SortType0", "Frame1", "Sort by Formula", 240, 240, 1515, 375);
    row("SortType1", "Frame1", "Kills", 240, 600, 1515, 375);
    row("SortType2", "Frame1", "Deaths", 240, 960, 1515, 375);
    row("SortType3", "Frame1", "Flag Grabs", 240, 1320, 1515, 375);
    row("SortType4", "Frame1", "Flag Caps", 240, 1680, 1515, 375);
    row("SortType5", "Frame1", "Carrier Kills", 240, 2040, 1515, 375);
    row("Frame4", "", "Team Names", 4320, 960, 1695, 2655);
    row("Label2", "Frame4", "Red", 120, 240, 615, 255);
    row("Text3", "Frame4", "Reds", 120, 480, 1455, 285);
    row("Label3", "Frame4", "Blue", 120, 840, 495, 255);
    row("Text4", "Frame4", "Blues", 120, 1080, 1455, 285);
    row("Label4", "Frame4", "Green", 120, 1440, 615, 255);
    row("Text5", "Frame4", "Green", 120, 1680, 1455, 285, false);
    row("Label5", "Frame4", "Yellow", 120, 2040, 735, 255);
    row("Text6", "Frame4", "Yellow", 120, 2280, 1455, 285, false);
    row("Frame2", "", "Output", 120, 3720, 5895, 1935);
    row("Dir1", "Frame2", "", 120, 240, 2895, 1605);
    row("Drive1", "Frame2", "", 3480, 360, 1935, 315);
    row("Command2", "Frame2", ">", 3120, 840, 255, 255);
    row("Text2", "Frame2", "", 3480, 840, 1935, 285);
    row("Command1", "Frame2", "Create HTML", 3480, 1320, 1215, 375, false);
    row("Label1", "Frame2", "Done", 4920, 1440, 960, 255);
  }

  // Runs once per row, with a fresh window each time, so every control is checked in the opening
  // state.
  void controls() {
    QFETCH(QString, name);
    QFETCH(QString, container);
    QFETCH(QString, caption);
    QFETCH(QRect, twips);
    QFETCH(bool, enabled);
    Session s;
    s.StartInProgram();
    auto* control = s.Find<QWidget>(name.toLatin1().constData());
    QVERIFY(control);
    const QString parent = control->parentWidget()->objectName();
    // For a control outside the frames both sides are empty and the comparison always holds. The
    // parent's name matters only for rows that give a container.
    QCOMPARE(container.isEmpty() ? QString() : parent, container);
    // At 1440 twips to the inch and 96 pixels to the inch, a pixel is 15 twips. Each number in the
    // table is a multiple of 15, so the division loses nothing: Picture1 at 240, 0, 5535, 855 must
    // lie at 16, 0 and measure 369 by 57. A new row should keep to multiples of 15, or the integer
    // division will round it down.
    QCOMPARE(control->geometry(),
             QRect(twips.x() / 15, twips.y() / 15, twips.width() / 15, twips.height() / 15));
    QCOMPARE(control->isEnabled(), enabled);
    QString shown;
    // At most one of these casts succeeds for a given control, since the four classes do not
    // derive from one another. For the other kinds, such as lists and combo boxes, shown stays
    // empty and the fit check below is passed over.
    if (auto* box = qobject_cast<QGroupBox*>(control)) shown = box->title();
    if (auto* button = qobject_cast<QAbstractButton*>(control)) shown = button->text();
    if (auto* label = qobject_cast<QLabel*>(control)) shown = label->text();
    if (auto* text = qobject_cast<QLineEdit*>(control)) shown = text->text();
    if (!caption.isEmpty()) QCOMPARE(shown, caption);
    // Every caption fits its control.
    if (!shown.isEmpty() && !qobject_cast<QLineEdit*>(control)) {
      // A radio button gives up 20 pixels to its indicator and the gap beside it. A sort option is
      // 1515 / 15 = 101 pixels wide, which leaves 81 for its text.
      const int room =
          qobject_cast<QRadioButton*>(control) ? control->width() - 20 : control->width();
      QVERIFY2(control->fontMetrics().horizontalAdvance(shown) <= room, qPrintable(shown));
    }
  }

  void windowAndMenu() {
    Session s;
    s.StartInProgram();
    // 6180 / 15 by 5805 / 15 is 412 by 387 pixels. The central widget is measured rather than the
    // window, because the window's own size also takes in the menu bar.
    QCOMPARE(s.window().centralWidget()->size(), QSize(6180 / 15, 5805 / 15));
    QCOMPARE(s.window().windowIcon().availableSizes(),
             (QList<QSize>{QSize(32, 32), QSize(16, 16)}));
    auto* file = s.Find<QMenu>("File");
    QVERIFY(file);
    QCOMPARE(file->title(), QStringLiteral("&File"));
    // Each entry is flattened to "objectName:text" and a separator to "-", so a single comparison
    // covers names, texts, order and the place of the separator.
    QStringList entries;
    for (const QAction* entry : file->actions()) {
      entries << (entry->isSeparator() ? QStringLiteral("-")
                                       : entry->objectName() + ':' + entry->text());
    }
    QCOMPARE(entries,
             (QStringList{"Config:&Edit Config File", "OpenPage:&Open Page", "-", "Quit:&Quit"}));
    QCOMPARE(s.Find<QAction>("Quit")->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
    QVERIFY(!s.Find<QAction>("OpenPage")->isEnabled());  // no page made yet
    auto* help = s.Find<QMenu>("Help");
    QVERIFY(help);
    QCOMPARE(help->actions().size(), 2);
    QCOMPARE(help->actions()[0]->objectName(), QStringLiteral("Readme"));
    QCOMPARE(help->actions()[1]->text(), QStringLiteral("&About hexstat"));
    QCOMPARE(menuTitles(s), (QStringList{"&File", "&Help"}));
    // This is the size of the picture itself, not of the label that shows it, which the controls
    // table puts at 369 by 57.
    const QPixmap banner = s.Find<QLabel>("Picture1")->pixmap();
    QCOMPARE(banner.size(), QSize(366, 150));
  }

  void tabOrder() {
    Session s;
    s.StartInProgram();
    // The full chain includes controls that Tab passes over at the moment, so it also fixes where
    // Text5 and Text6 stand once they are enabled.
    const QStringList order = {"SortType0", "SortType1", "SortType2", "SortType3", "SortType4",
                               "SortType5", "Dir1",      "Text2",     "Drive1",    "Text1",
                               "File1",     "Command1",  "Text3",     "Text4",     "Text5",
                               "Text6",     "Command2"};
    // Tab enters the option group at its selected option only; Command1, Text5 and Text6 are
    // disabled; frames, labels and the banner never take the focus.
    const QStringList stops = {"SortType0", "Dir1",  "Text2", "Drive1",  "Text1",
                               "File1",     "Text3", "Text4", "Command2"};
    QStringList chain;
    QStringList visited;
    QWidget* const first = s.Find<QWidget>("SortType0");
    // The focus chain is a ring, so the walk starts at SortType0 and ends on coming back to it.
    // The do-while is needed because the end condition is already true at the start.
    QWidget* w = first;
    do {
      // chain takes only names found in order, so unnamed and inner widgets do not disturb it.
      // visited has no such filter: any enabled widget that accepts Tab is recorded, and an
      // unexpected stop makes the comparison fail.
      if (order.contains(w->objectName())) chain << w->objectName();
      if (w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) visited << w->objectName();
      w = w->nextInFocusChain();
    } while (w != first);
    QCOMPARE(chain, order);
    QCOMPARE(visited, stops);
  }

  // Each row is a list of actions separated by spaces, with one digit expected for each. In "file
  // name away red", the log alone gives 0, the page name makes it 1, Text1 moving to a directory
  // without a log leaves it at 1, and typing in Text3 has the rule applied again, now without a
  // log: 0110.
  void enableRule_data() {
    QTest::addColumn<QString>("actions");
    QTest::addColumn<QString>("states");  // Command1 after each action: 1 enabled, 0 not
    const auto row = [](const char* name, const char* actions, const char* states) {
      QTest::newRow(name) << QString::fromLatin1(actions) << QString::fromLatin1(states);
    };
    row("page name without a log", "name", "0");
    row("log, then page name", "file name", "01");
    row("page name, then log", "name file", "01");
    row("page name cleared", "file name clear", "010");
    row("Text1 change is no event", "file name away", "011");
    row("Text3 after Text1", "file name away red", "0110");
    row("Text4 after Text1", "file name away blue", "0110");
    row("option after Text1", "file name away sort", "0110");
    row("Dir1 opened after Text1", "file name away dir", "0110");
    row("Dir1 opened by Enter after Text1", "file name away enter", "0110");
    row("a click in Dir1 chooses the folder", "file name away highlight", "0110");
    row("Drive1 after Text1", "file name away drive", "0110");
    // A run turns Command1 off although log and page name are both still there. The next event,
    // here an edit of Text3, turns it on again, hence 0101.
    row("run, then Text3", "file name run red", "0101");
    row("run, then the same log", "file name run refile", "0101");
  }

  // The actions of a row share one window, so each starts from the state the previous one left.
  void enableRule() {
    QFETCH(QString, actions);
    QFETCH(QString, states);
    Session s;
    s.StartInProgram();
    auto* create = s.Find<QPushButton>("Command1");
    QString seen;
    for (const QString& action : actions.split(u' ')) {
      if (action == "file" || action == "refile") s.ClickFile("game.log");
      if (action == "name") s.TypeInto("Text2", "page.html");
      if (action == "clear") s.ClearText("Text2");
      // setText still emits textChanged, so File1 moves to the empty directory and loses its log.
      if (action == "away") s.Find<QLineEdit>("Text1")->setText(s.program() + "/empty");
      if (action == "red") s.TypeInto("Text3", "x");
      if (action == "blue") s.TypeInto("Text4", "x");
      if (action == "sort") QTest::mouseClick(s.Find<QRadioButton>("SortType2"), Qt::LeftButton);
      if (action == "dir") s.OpenDir(s.program() + "/out");
      if (action == "highlight") s.HighlightDir(s.program() + "/out");
      // The highlight by itself already turns Command1 off, as the "highlight" row shows, so the
      // digit says nothing about the Enter key. The output directory is therefore compared as
      // well.
      if (action == "enter") {
        s.HighlightDir(s.program() + "/out");
        QTest::keyClick(s.Find<QTreeWidget>("Dir1"), Qt::Key_Return);
        QCOMPARE(s.window().GatherSettings().outputDirectory, (s.program() + "/out").toStdString());
      }
      if (action == "drive") QTest::keyClick(s.Find<QComboBox>("Drive1"), Qt::Key_Up);
      if (action == "run") s.Run();
      // Read after every action, whichever it was, so states must have exactly as many digits as
      // there are actions.
      seen += create->isEnabled() ? u'1' : u'0';
    }
    QCOMPARE(seen, states);
    QVERIFY2(s.messages.shown.isEmpty(), qPrintable(s.messages.shown.join('\n')));
  }

  // The page name is what the log's name holds up to and including its first dot, followed by
  // "html": "a.b.log" gives "a." and so "a.html". Without a dot nothing is kept and "html" is
  // left. With no log the name is still filled in, but Command1 stays disabled.
  void suggestPageName_data() {
    QTest::addColumn<QString>("log");  // "" selects none
    QTest::addColumn<QString>("page");
    QTest::addColumn<bool>("enabled");
    const auto row = [](const char* name, const char* log, const char* page, bool enabled) {
      QTest::newRow(name) << QString::fromLatin1(log) << QString::fromLatin1(page) << enabled;
    };
    row("game.log", "game.log", "game.html", true);
    row("only the first dot counts", "a.b.log", "a.html", true);
    row("a name without a dot", "nodot", "html", true);
    row("no log selected", "", "html", false);
  }

  void suggestPageName() {
    QFETCH(QString, log);
    QFETCH(QString, page);
    QFETCH(bool, enabled);
    Session s;
    s.StartInProgram();
    // No "*.log" name lacks a dot, so that entry is put into the list by the test itself.
    if (log == "nodot") s.Find<hexstat::FileList>("File1")->AddEntry("nodot");
    if (!log.isEmpty()) s.ClickFile(log);
    s.Press("Command2");
    QCOMPARE(s.Find<QLineEdit>("Text2")->text(), page);
    QCOMPARE(s.Find<QPushButton>("Command1")->isEnabled(), enabled);
  }

  // Follows File1 through each prefix of a path, using the log directory from GatherSettings as
  // the sign of where it stands.
  void inputDirectoryTypedKeyByKey() {
    Session s;
    s.StartInProgram();
    auto* text = s.Find<QLineEdit>("Text1");
    auto* files = s.Find<QListWidget>("File1");
    s.ClearText("Text1");  // "" names no directory: File1 stays where it was
    QCOMPARE(s.window().GatherSettings().logDirectory, s.program().toStdString());
    // Each key asks File1 for the whole text so far; what cannot be shown is passed over.
    const QString typed = s.program() + "/logs/x";
    QString expected = s.program();
    for (qsizetype n = 1; n <= typed.size(); ++n) {
      QTest::keyClick(text, typed.at(n - 1).toLatin1());
      const QString sofar = typed.left(n);
      // A prefix that is no directory leaves expected unchanged. cleanPath drops the trailing
      // slash, so "logs" and "logs/" expect the same directory, and the final "x" leaves File1 in
      // logs, where inner.log is.
      if (QFileInfo(sofar).isDir()) expected = QDir::cleanPath(sofar);
      QCOMPARE(QString::fromStdString(s.window().GatherSettings().logDirectory), expected);
    }
    QCOMPARE(text->text(), typed);
    QCOMPARE(files->count(), 1);
    QCOMPARE(files->item(0)->text(), QStringLiteral("inner.log"));
    QVERIFY(s.messages.shown.isEmpty());
  }

  // Goes through one successful run: first the settings gathered from the controls, then the
  // label, the page and the list of files that the run leaves behind.
  void runFinishes() {
    Session s;
    s.StartInProgram();
    s.ClickFile("game.log");
    s.TypeInto("Text1", "/typed-but-not-shown");
    s.TypeInto("Text2", "page.html");
    s.HighlightDir(s.program() + "/out");  // a click chooses it: the page goes there
    const hexstat::RunSettings settings = s.window().GatherSettings();
    // The log directory comes from where File1 stands, not from the text in Text1, which by now
    // names something else.
    QCOMPARE(settings.logDirectory, s.program().toStdString());
    QCOMPARE(settings.logFileName, std::string("game.log"));
    QCOMPARE(settings.outputDirectory, s.program().toStdString() + "/out");
    QCOMPARE(settings.outputFileName, std::string("page.html"));
    QCOMPARE(settings.redTeamName, std::string("Reds"));
    QCOMPARE(settings.blueTeamName, std::string("Blues"));
    // Compared as an optional, so that option 0 being selected is told apart from no option being
    // selected.
    QCOMPARE(settings.sortChoice, std::optional<int>(0));

    s.Run();
    QVERIFY2(s.messages.shown.isEmpty(), qPrintable(s.messages.shown.join('\n')));
    QCOMPARE(s.Find<QLabel>("Label1")->text(), QStringLiteral("Finished"));
    QVERIFY(!s.Find<QPushButton>("Command1")->isEnabled());
    QVERIFY(QFileInfo::exists(s.program() + "/out/page.html"));
    QVERIFY(!QFileInfo::exists(s.program() + "/page.html"));
    const QString log = s.program() + "/game.log";
    // The list is compared whole, in order and with the repeated log. The data files and the
    // header appear by bare name, the log and the page by full path.
    QCOMPARE(ReadLines(s.program() + "/clean.lst"),
             (QStringList{"names.dat", "between.dat", log, log, s.program() + "/out/page.html",
                          "header.htm"}));
  }

  // Each row breaks the run at a different point, and status is the text Label1 is left with
  // there. For names.dat that is still the opening "Done". The mended contents are minimal: enough
  // for the second run to finish.
  void runFails_data() {
    QTest::addColumn<QString>("removed");    // the program directory's file removed first
    QTest::addColumn<QString>("status");     // Label1 after the run
    QTest::addColumn<QString>("named");      // what the message names, under {prog}
    QTest::addColumn<QByteArray>("mended");  // what the user puts back before pressing again
    const auto row = [](const char* name, const char* removed, const char* status,
                        const char* named, const char* mended) {
      // The QByteArray is built explicitly because Qt Test wants the exact type of the column, and
      // a plain const char* would be stored as a QString.
      QTest::newRow(name) << removed << status << named << QByteArray(mended);
    };
    row("names.dat missing", "names.dat", "Done", "names.dat", "KEY\r\nvalue\r\n");
    row("between.dat missing", "between.dat", "Between", "between.dat",
        "(start), was fragged by,fragged by ,(end),kill\r\n");
    row("the log gone", "game.log", "Fname", "game.log", "x\r\n");
    row("header.htm missing", "header.htm", "Header", "header.htm", "<html>\r\n");
    // Text1 moved on after the log was chosen: the button stays enabled, File1 has no log.
    row("no log selected", "", "Fname", "empty/", "");
  }

  // A failed run must show one message naming the file, keep the window open, leave no page behind
  // and allow another try in the same window.
  void runFails() {
    QFETCH(QString, removed);
    QFETCH(QString, status);
    QFETCH(QString, named);
    QFETCH(QByteArray, mended);
    Session s;
    s.StartInProgram();
    s.ClickFile("game.log");
    s.TypeInto("Text2", "page.html");
    if (removed.isEmpty()) {
      s.Find<QLineEdit>("Text1")->setText(s.program() + "/empty");
    } else {
      QVERIFY(QFile::remove(s.program() + "/" + removed));
    }
    s.Run();
    QCOMPARE(s.messages.shown.size(), 1);
    QVERIFY2(s.messages.shown[0].contains(s.program() + "/" + named),
             qPrintable(s.messages.shown[0]));
    QVERIFY(s.window().isVisible());
    QCOMPARE(s.Find<QLabel>("Label1")->text(), status);
    // This holds for the header row too, although the page comes before header.htm in the list of
    // a finished run.
    QVERIFY(!QFileInfo::exists(s.program() + "/page.html"));
    // With no log selected there is no file to put back, so that row ends here.
    if (removed.isEmpty()) return;
    // The user mends the file and presses again.
    WriteFile(s.program() + "/" + removed, mended);
    s.Run();
    // Still one message, the one from the first run: the second run added none.
    QCOMPARE(s.messages.shown.size(), 1);
    QCOMPARE(s.Find<QLabel>("Label1")->text(), QStringLiteral("Finished"));
  }

  // Label1 is 960 / 15 = 64 pixels wide, and each text is measured in the label's own font. A new
  // status text belongs in this list too.
  void everyStatusTextFits() {
    Session s;
    s.StartInProgram();
    auto* label = s.Find<QLabel>("Label1");
    for (std::string_view text :
         {hexstat::status::kWorking, hexstat::status::kReadDeaths, hexstat::status::kBetween,
          hexstat::status::kOpenFile, hexstat::status::kFname, hexstat::status::kPassed,
          hexstat::status::kLogPass, hexstat::status::kSort, hexstat::status::kCleanNames,
          hexstat::status::kFilez, hexstat::status::kHeader, hexstat::status::kFinished}) {
      s.window().ShowStatus(text);
      QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->width(),
               text.data());
    }
  }

  void directoryGoneFromDir1() {
    Session s;
    s.StartInProgram();
    // The directory is removed after start-up, so Dir1 still offers it. QDir::rmdir removes only
    // an empty directory, so the test relies on out having nothing in it.
    QVERIFY(QDir(s.program()).rmdir("out"));
    s.OpenDir(s.program() + "/out");
    QCOMPARE(s.messages.shown.size(), 1);
    QVERIFY2(s.messages.shown[0].contains(s.program() + "/out"), qPrintable(s.messages.shown[0]));
    QVERIFY(s.window().isVisible());
    // The failed opening must not change the choice: the output directory is still the program
    // directory.
    QCOMPARE(s.window().GatherSettings().outputDirectory, s.program().toStdString());
  }

  void statusLabelPaintsOncePerStage() {
    Session s;
    s.StartInProgram();
    QByteArray log;
    // The log is long so that any repaint tied to single lines would show up in the thousands.
    for (int i = 0; i < 5000; ++i) log += "alice was fragged by bob\r\n";
    WriteFile(s.program() + "/long.log", log);
    // The added slash matters. Text1 already holds the program directory, and setText with the
    // same text emits no textChanged, so File1 would not be read again.
    s.Find<QLineEdit>("Text1")->setText(s.program() + "/");  // File1 lists long.log now
    s.ClickFile("long.log");
    s.TypeInto("Text2", "long.html");
    // Counts paint events and returns false, so the label still gets them and paints as usual.
    // counter is declared after the Session and is therefore destroyed first; Qt drops a destroyed
    // object from the filters it was installed as.
    struct PaintCounter : QObject {
      int paints = 0;
      bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
      }
    } counter;
    s.Find<QLabel>("Label1")->installEventFilter(&counter);
    s.Run();
    QCOMPARE(s.Find<QLabel>("Label1")->text(), QStringLiteral("Finished"));
    // There are twelve status texts in everyStatusTextFits, so 14 allows one paint for each and
    // two to spare.
    QVERIFY2(counter.paints <= 14, qPrintable(QString::number(counter.paints)));
  }

  // Steps from the program directory down to a volume that does not exist, then up to "/". The
  // first must show a message and put both the combo box and the output directory back; the second
  // must go through without a further message.
  void volumeThatCannotBeRead() {
    Session s;
    s.WriteConfig("ProgramDir = {prog}\r\nOutputFileDir = {prog}/out\r\n");
    QVERIFY(s.Start({"/", s.program(), "/nonexistent-volume-of-hexstat"}));
    auto* drive = s.Find<QComboBox>("Drive1");
    // "/" holds the output directory as well, so the choice shows that the longer root wins over
    // the first match.
    QCOMPARE(drive->currentText(), s.program());  // the longest root that holds {prog}/out
    QTest::keyClick(drive, Qt::Key_Down);
    QCOMPARE(s.messages.shown.size(), 1);
    QVERIFY2(s.messages.shown[0].contains("/nonexistent-volume-of-hexstat"),
             qPrintable(s.messages.shown[0]));
    QVERIFY(s.window().isVisible());
    QCOMPARE(drive->currentText(), s.program());
    QCOMPARE(s.window().GatherSettings().outputDirectory, (s.program() + "/out").toStdString());
    QTest::keyClick(drive, Qt::Key_Home);
    QCOMPARE(drive->currentText(), QStringLiteral("/"));
    QCOMPARE(s.window().GatherSettings().outputDirectory, std::string("/"));
    QCOMPARE(s.messages.shown.size(), 1);
  }

  void editConfigFile_data() {
    QTest::addColumn<bool>("editorFails");
    QTest::newRow("editor starts") << false;
    QTest::newRow("editor cannot be started") << true;
  }

  // Triggers the menu entry twice, so a failure the first time must not block the second: two
  // failures give two messages and no opened file, two successes give the same path twice.
  void editConfigFile() {
    QFETCH(bool, editorFails);
    Session s;
    s.StartInProgram();
    s.ClickFile("game.log");
    const hexstat::RunSettings before = s.window().GatherSettings();
    s.editor.fails = editorFails;
    s.Find<QAction>("Config")->trigger();
    s.Find<QAction>("Config")->trigger();
    const QString ini = s.program() + "/hexstat.ini";  // the program directory since start-up
    QCOMPARE(s.editor.opened, editorFails ? QStringList() : QStringList({ini, ini}));
    QCOMPARE(s.messages.shown.size(), editorFails ? 2 : 0);
    QVERIFY(s.window().isVisible());
    // The chosen log and the team name must survive the visit to the editor.
    const hexstat::RunSettings after = s.window().GatherSettings();
    QCOMPARE(after.logFileName, before.logFileName);
    QCOMPARE(after.redTeamName, before.redTeamName);
  }

  void quitClosesAtOnce() {
    Session s;
    s.StartInProgram();
    // In the program's own event loop: Quit must end it, with no question asked.
    QApplication::setQuitOnLastWindowClosed(true);
    // A zero timer fires only once exec() is running, which is needed because a quit asked for
    // before the loop starts would have no effect on it.
    QTimer::singleShot(0, s.Find<QAction>("Quit"), &QAction::trigger);
    // Keeps the test from hanging. If Quit does not end the loop, for instance because a dialog
    // waits for an answer, the loop ends after five seconds with code 1 and the comparison below
    // fails.
    QTimer::singleShot(5000, [] { QApplication::exit(1); });
    const int code = QApplication::exec();
    // Restored before the checks, because a failing QCOMPARE returns from the function at once and
    // would leave the flag set.
    QApplication::setQuitOnLastWindowClosed(false);
    QCOMPARE(code, 0);
    QVERIFY(!s.window().isVisible());
    QVERIFY(s.messages.shown.isEmpty());
  }
};

QTEST_MAIN(WindowTest)
#include "window_test.moc"
