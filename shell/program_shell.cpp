#include <QApplication>
#include <QWidget>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>


#include "state/app_state.h"
#include "shell/program.h"
#include "shell/ui.h"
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
    // The window is destroyed once the message loop has returned, so that no handler still
    // on the stack (a pumped wait, say) is left holding destroyed controls.
    if (ui().主窗口) ui().主窗口->hide();
    if (ui().capture_window) ui().capture_window->hide();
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
  app_state().worker_thread = t.get_id();
  t.detach();
}

int workers_in_flight() { return workers.load(); }

}  // namespace tavlo
