// The picture of the window in the README: started from the example program directory, the
// sample log selected and ">" pressed, as a user sees it before "Create HTML". It writes the
// picture into the build directory; `ninja screenshot` copies it and the others to docs/.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "tests/gui/fixture.h"
#include "window/lists.h"
#include "window/startup.h"

class ScreenshotTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { hexstat::testing::PrepareTests(); }

  void windowOnTheExample() {
    const QString examples = QStringLiteral(HEXSTAT_EXAMPLES_DIR);
    if (!QFileInfo::exists(examples + "/hexstat.ini")) QSKIP("no example program directory");
    const QString previous = QDir::currentPath();
    QDir::setCurrent(examples);
    hexstat::testing::RecordingEditor editor;
    hexstat::testing::RecordingMessages messages;
    hexstat::MainWindow window(editor, messages, hexstat::MountedVolumeRoots());
    const bool started = hexstat::StartUp(window, editor, messages);
    QDir::setCurrent(previous);
    QVERIFY2(started, qPrintable(editor.opened.join(' ')));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    auto* files = window.findChild<QListWidget*>(QStringLiteral("File1"));
    QVERIFY(files->count() > 0);
    const QRect first = files->visualItemRect(files->item(0));
    QTest::mouseClick(files->viewport(), Qt::LeftButton, {}, first.center());
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("Command2")), Qt::LeftButton);
    QVERIFY(window.findChild<QPushButton*>(QStringLiteral("Command1"))->isEnabled());

    // SHOT names another picture (the same window at another scale).
    const QString path = qEnvironmentVariableIsEmpty("SHOT")
                             ? QStringLiteral(HEXSTAT_SCREENSHOT)
                             : QString::fromLocal8Bit(qgetenv("SHOT"));
    hexstat::testing::Grab(window, path);
    QVERIFY(messages.shown.isEmpty());
  }
};

QTEST_MAIN(ScreenshotTest)
#include "screenshot_test.moc"
