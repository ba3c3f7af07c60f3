// Where the window opens, on the screen this process is given (the offscreen platform's
// screen from a configuration file, at the scale of QT_SCALE_FACTOR). PLACEMENT says what
// to expect: "designed" (the designed place, which fits), "inside" (moved wholly onto the
// screen, or against its top where the window is taller than the screen) or "whole" (inside,
// and never taller than the screen: a screen of 1024x768 and up at any scale).
#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include "tests/gui/fixture.h"

class PlacementTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { hexstat::testing::PrepareTests(); }

  void placedOnTheScreen() {
    const QByteArray expect = qgetenv("PLACEMENT");
    QVERIFY2(expect == "designed" || expect == "inside" || expect == "whole",
             "PLACEMENT is not set");
    hexstat::testing::Session s;
    s.StartInProgram();
    const QRect screen = s.window().screen()->availableGeometry();
    const QRect frame = s.window().frameGeometry();
    const QRect inner =
        s.window().centralWidget()->geometry().translated(s.window().geometry().topLeft());
    auto* create = s.Find<QPushButton>("Command1");
    const QRect button(create->mapToGlobal(QPoint(0, 0)), create->size());
    const QString where = QStringLiteral("screen %1x%2, window at %3,%4 size %5x%6")
                              .arg(screen.width())
                              .arg(screen.height())
                              .arg(frame.x())
                              .arg(frame.y())
                              .arg(frame.width())
                              .arg(frame.height());
    QVERIFY2(screen.contains(button), qPrintable(where));
    if (expect == "designed") {
      // The inner area's corner 4185 by 1095 twips from the screen's.
      QCOMPARE(inner.topLeft(), QPoint(4185 / 15, 1095 / 15));
      return;
    }
    QVERIFY2(frame.left() >= screen.left() && frame.right() <= screen.right(), qPrintable(where));
    // The frame is the window manager's (offscreen: a border of 2 screen pixels), title bar
    // and bottom edge on the screen.
    QVERIFY2(frame != s.window().geometry(), qPrintable(where));
    if (expect == "whole") QVERIFY2(frame.height() <= screen.height(), qPrintable(where));
    if (frame.height() <= screen.height()) {
      QVERIFY2(screen.contains(frame), qPrintable(where));
      QVERIFY2(std::abs((frame.top() - screen.top()) - (screen.bottom() - frame.bottom())) <= 1,
               qPrintable(where));
    } else {
      QCOMPARE(frame.top(), screen.top());
    }
    QVERIFY2(std::abs((frame.left() - screen.left()) - (screen.right() - frame.right())) <= 1,
             qPrintable(where));
    if (!qEnvironmentVariableIsEmpty("SHOT")) {
      hexstat::testing::Grab(s.window(), QString::fromLocal8Bit(qgetenv("SHOT")));
    }
  }
};

QTEST_MAIN(PlacementTest)
#include "placement_test.moc"
