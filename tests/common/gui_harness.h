// What every GUI test program does around its tests: an offscreen platform in a fresh home
// folder, then one real main window for the whole suite (the web engine starts once).
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <functional>
#include <string>

#include "web/http_request.h"
#include "app/main_window.h"
#include "shell/program.h"
#include "qt_wait.h"
#include "shell/ui.h"
#include "platform/qt/ui_call.h"

namespace tavlo::test {

// Waits until no worker runs, no pumped wait (a notice being flashed on the UI thread) is
// under way and every change a worker handed to the UI thread has been made.
inline bool wait_until_quiet(int ms = 60000) {
  return wait_until(
      [] { return workers_in_flight() == 0 && pumped_waits_in_flight() == 0 && ui_calls_pending() == 0; },
      ms);
}

// The object name of the pop-up menu that `trigger` opens ("" for none); the menu is
// closed again. A menu runs its own loop, so it is looked at from inside that loop.
inline QString popup_opened_by(const std::function<void()>& trigger) {
  QString shown;
  bool looked = false;
  QTimer::singleShot(0, [&] {
    if (auto* m = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
      shown = m->objectName();
      m->close();
    }
    looked = true;
  });
  trigger();
  wait_until([&] { return looked; }, 5000);
  return shown;
}

// A control of the main window by its name.
template <class W>
W* control(const char* name) {
  return ui().主窗口->findChild<W*>(QString::fromUtf8(name));
}

// Sets the platform variables, drops inherited XDG folders and makes HOME a new empty
// folder named after `prefix`. Returns that folder, or "" when it could not be made.
inline std::string prepare_gui_environment(const char* prefix) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
  ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox", 0);
  for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_DOCUMENTS_DIR",
                        "XDG_DESKTOP_DIR"})
    ::unsetenv(v);
  std::string tmpl = std::string("/tmp/") + prefix + "-XXXXXX";
  if (!::mkdtemp(tmpl.data())) return {};
  ::setenv("HOME", tmpl.c_str(), 1);
  return tmpl;
}

// Creates the application and the main window, runs every test, takes the window down.
inline int run_tests_on_main_window(int& argc, char** argv, const char* app_name) {
  tavlo::http_global_init();
  QCoreApplication::setApplicationName(QString::fromUtf8(app_name));
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  tavlo::ui_call_init();
  ::testing::InitGoogleTest(&argc, argv);
  tavlo::MainWindowWidget* window = tavlo::create_main_window();
  tavlo::main_window_setup();
  window->show();
  const int rc = RUN_ALL_TESTS();
  delete tavlo::ui().capture_window;
  delete window;
  return rc;
}

}  // namespace tavlo::test
