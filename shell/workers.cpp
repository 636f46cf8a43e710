#include "shell/workers.h"

#include <QApplication>
#include <QEventLoop>
#include <QWidget>
#include <atomic>
#include <memory>
#include <thread>

#include "platform/qt/ui_call.h"

namespace tavlo {

namespace {
std::atomic<int> workers{0};

// Counts a worker out however its job ends.
struct InFlight {
  InFlight() { workers.fetch_add(1); }
  ~InFlight() { workers.fetch_sub(1); }
};
}  // namespace

void exit_program(int code) {
  on_ui([code] {
    // The windows are destroyed once the message loop has returned, so that no handler
    // still on the stack (a pumped wait, say) is left holding destroyed controls.
    for (QWidget* w : QApplication::topLevelWidgets()) w->hide();
    QCoreApplication::exit(code);
  });
}

void start_worker(std::function<void()> job) {
  auto mark = std::make_shared<InFlight>();
  std::thread t([job = std::move(job), mark]() mutable {
    job();
    job = nullptr;  // what the job holds goes before the worker counts as done
    mark.reset();
  });
  t.detach();
}

int workers_in_flight() { return workers.load(); }

bool run_pumped(std::function<void()> job) {
  struct Wait {
    bool done = false;
    QEventLoop* loop = nullptr;
  };
  auto wait = std::make_shared<Wait>();
  start_worker([job = std::move(job), wait]() mutable {
    job();
    job = nullptr;
    ui_call([wait] {
      wait->done = true;
      if (wait->loop) wait->loop->quit();
    });
  });
  while (!wait->done) {
    QEventLoop loop;
    wait->loop = &loop;
    const int rc = loop.exec();
    wait->loop = nullptr;
    // The application is quitting and refuses new loops: the job finishes on its own.
    if (rc != 0) return false;
  }
  return true;
}

}  // namespace tavlo
