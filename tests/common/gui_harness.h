// What every window test program does around its tests: an offscreen platform in a fresh
// home folder, the application, and one real window for the whole suite (the web engine
// starts once): the program's main window, or a window with one room's pages on the shell.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "platform/qt/ui_call.h"
#include "qt_wait.h"
#include "shell/window_parts.h"
#include "shell/notice_panel.h"
#include "shell/shell.h"
#include "shell/workers.h"
#include "web/http_request.h"

namespace tavlo::test {

// The window the suite's tests look at.
inline QWidget*& test_window() {
  static QWidget* window = nullptr;
  return window;
}

// A control of the test window by its name.
template <class W>
W* control(const char* name) {
  return test_window()->findChild<W*>(QString::fromUtf8(name));
}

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
  // No session bus: a remembered password goes to the settings file, never to the secret
  // store of whoever runs the tests.
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  ::unsetenv("XDG_RUNTIME_DIR");
  return tmpl;
}

// Makes the application, then `suite` makes its window and runs the tests; its result is
// the suite's.
inline int run_gui_suite(int& argc, char** argv, const char* app_name, const std::function<int()>& suite) {
  tavlo::http_global_init();
  QCoreApplication::setApplicationName(QString::fromUtf8(app_name));
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  tavlo::ui_call_init();
  ::testing::InitGoogleTest(&argc, argv);
  return suite();
}

// A window of the main window's size, named as it, with the shell on it: a room's suite
// makes its pages on shell() and runs its tests on it.
class RoomWindow {
 public:
  RoomWindow() : window_(new QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint)) {
    window_->setObjectName(QStringLiteral("主窗口"));
    window_->setFixedSize(700, 455);
    shell_ = std::make_unique<Shell>(window_);
    test_window() = window_;
  }
  ~RoomWindow() { take_down(); }
  RoomWindow(const RoomWindow&) = delete;
  RoomWindow& operator=(const RoomWindow&) = delete;

  Shell& shell() { return *shell_; }
  QWidget* window() { return window_; }
  void show() { window_->show(); }
  // The controls go before the pages do.
  void take_down() {
    if (!window_) return;
    quiet_for_take_down(window_);
    delete window_;
    window_ = nullptr;
    test_window() = nullptr;
  }

 private:
  QWidget* window_;
  std::unique_ptr<Shell> shell_;
};

}  // namespace tavlo::test
