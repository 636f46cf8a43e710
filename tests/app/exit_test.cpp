// Ending the program: the close button, the menu item and a worker's request all end the
// message loop with their code; a running worker is neither waited for nor left holding
// anything of the window that is gone.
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

#include "app/main_window.h"
#include "app/startup.h"
#include "gui_harness.h"
#include "platform/qt/picture_button.h"
#include "platform/qt/ui_call.h"
#include "poll_until.h"
#include "shell/shell.h"
#include "shell/workers.h"

namespace tavlo {
namespace {

using test::control;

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

// A page-like worker: its starter hands it its own copy of the notice panel, which it uses
// long after.
void long_worker(NoticePanel notice) {
  {
    std::unique_lock<std::mutex> f(finish_lock);
    finish_told.wait(f, [] { return worker_may_finish; });
  }
  notice.set_text(QStringLiteral("after the window"));
  worker_used_lock_after_teardown = true;
}

MainWindow* the_window = nullptr;

int run_window_until_exit(const std::function<void()>& trigger) {
  int code = 0;
  {
    MainWindow window(prepare_program_files());
    the_window = &window;
    test::test_window() = window.widget();
    window.show();
    QTimer::singleShot(200, window.widget(), trigger);
    code = QApplication::exec();
    test::test_window() = nullptr;
    the_window = nullptr;
  }
  return code;
}

TEST(ExitProgram, CloseButtonEndsTheLoopWithoutWaitingForAWorker) {
  let_worker_finish(false);
  int code = run_window_until_exit([] {
    start_worker([notice = the_window->shell().notice()] { long_worker(notice); });
    QTest::mouseClick(control<PictureButton>("关闭窗口BN"), Qt::LeftButton);
  });
  EXPECT_EQ(code, 0);
  // The window is gone; the worker still holds its notice panel, whose change goes nowhere.
  EXPECT_EQ(workers_in_flight(), 1);
  let_worker_finish(true);
  EXPECT_TRUE(tavlo::test::poll_until([] { return worker_used_lock_after_teardown.load(); }, 5000));
}

TEST(ExitProgram, WorkerRequestIsCarriedToTheWindowThread) {
  int code = run_window_until_exit([] { std::thread([] { exit_program(7); }).detach(); });
  EXPECT_EQ(code, 7);
}

TEST(ExitProgram, MenuItemEndsTheProgram) {
  int code = run_window_until_exit([] {
    for (QAction* a : control<QMenu>("右键菜单")->actions())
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
