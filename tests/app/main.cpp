#include <QApplication>
#include <QCursor>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  // The operator is away from the program's windows: a new order's card shows
  // as it arrives (while the pointer rests on the active main window it waits
  // behind a notice).
  QCursor::setPos(QPoint(20000, 20000));
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
