// Ending the program: the close button, the menu item and a worker's request all end the
// message loop with their code; a running worker is neither waited for nor left without
// its lock.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdlib>
#include <thread>

#include "state/app_state.h"
#include "app/main_window.h"
#include "platform/qt/picture_button.h"
#include "poll_until.h"
#include "shell/program.h"
#include "shell/ui.h"
#include "platform/qt/ui_call.h"

namespace tavlo {
namespace {

std::mutex finish_lock;
std::condition_variable finish_told;
bool worker_may_finish = false;  // under finish_lock
std::atomic<bool> worker_used_lock_after_teardown{false};

void let_worker_finish(bool may) {
  {
    std::lock_guard<std::mutex> g(finish_lock);
    worker_may_finish = may;
  }
  finish_told.notify_all();
}

// A search-like worker: its starter hands it its own reference to the lock, which it holds
// for long.
void long_worker(std::shared_ptr<std::mutex> lock) {
  std::lock_guard<std::mutex> g(*lock);
  {
    std::unique_lock<std::mutex> f(finish_lock);
    finish_told.wait(f, [] { return worker_may_finish; });
  }
  worker_used_lock_after_teardown = true;
}

int run_window_until_exit(const std::function<void()>& trigger) {
  MainWindowWidget* w = create_main_window();
  main_window_setup();
  w->show();
  QTimer::singleShot(200, w, trigger);
  const int code = QApplication::exec();
  delete w;
  return code;
}

TEST(ExitProgram, CloseButtonEndsTheLoopWithoutWaitingForAWorker) {
  let_worker_finish(false);
  int code = run_window_until_exit([] {
    start_worker([lock = app_state().ui_lock] { long_worker(lock); });
    QTest::mouseClick(ui().关闭窗口BN, Qt::LeftButton);
  });
  EXPECT_EQ(code, 0);
  // Teardown dropped the program's lock; the worker still holds its own.
  EXPECT_EQ(app_state().ui_lock, nullptr);
  let_worker_finish(true);
  EXPECT_TRUE(tavlo::test::poll_until([] { return worker_used_lock_after_teardown.load(); }, 5000));
}

TEST(ExitProgram, WorkerRequestIsCarriedToTheWindowThread) {
  int code = run_window_until_exit([] { std::thread([] { exit_program(7); }).detach(); });
  EXPECT_EQ(code, 7);
}

TEST(ExitProgram, MenuItemEndsTheProgram) {
  int code = run_window_until_exit([] {
    for (QAction* a : ui().右键菜单->actions())
      if (a->text() == QString::fromUtf8("退出软件")) a->trigger();
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace tavlo

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
  ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox", 0);
  char home[] = "/tmp/tavlo-exit-test-XXXXXX";
  if (!::mkdtemp(home)) return 2;
  ::setenv("HOME", home, 1);
  ::setenv("TAVLO_HOSTS", (std::string(home) + "/none.ini").c_str(), 1);
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  tavlo::ui_call_init();
  ::testing::InitGoogleTest(&argc, argv);
  const int rc = RUN_ALL_TESTS();
  std::string cmd = std::string("rm -rf ") + home;
  (void)std::system(cmd.c_str());
  return rc;
}
