// The one QApplication of a test process, on the offscreen platform.
#pragma once

#include <QApplication>

#include <cstdlib>

inline QApplication& TestApplication() {
  static int argc = 1;
  static char name[] = "worker_task_dialogs_tests";
  static char* argv[] = {name, nullptr};
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // Never destroyed: the platform's devices must outlive every widget.
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}
