#include "platform/qt/ui_call.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <atomic>
#include <memory>

// Qt's event queue synchronises inside Qt, which ThreadSanitizer does not see: tell it that
// everything a worker did before posting happens before the closure runs.
#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#define TAVLO_TSAN_HANDOVER 1
#endif

namespace tavlo {
namespace {
// Lives on the UI thread and dies with the application, so late posts are dropped.
std::atomic<QObject*> context{nullptr};
QPointer<QObject> guard;
std::atomic<int> pending{0};

// Counts itself out whether it runs or is dropped with the application's queue.
struct Pending {
  Pending() { pending.fetch_add(1); }
  ~Pending() { pending.fetch_sub(1); }
};
}  // namespace

void ui_call_init() {
  if (guard) return;
  QObject* c = new QObject(QCoreApplication::instance());
  guard = c;
  QObject::connect(c, &QObject::destroyed, c, [] { context = nullptr; });
  context = c;
}

void ui_call(std::function<void()> fn) {
  QObject* c = context.load();
  if (!c || !fn) return;
  auto mark = std::make_shared<Pending>();
#ifdef TAVLO_TSAN_HANDOVER
  __tsan_release(mark.get());
#endif
  QMetaObject::invokeMethod(
      c,
      [fn = std::move(fn), mark]() mutable {
#ifdef TAVLO_TSAN_HANDOVER
        __tsan_acquire(mark.get());
#endif
        fn();
        mark.reset();
      },
      Qt::QueuedConnection);
}

void on_ui(std::function<void()> fn) {
  if (!fn) return;
  if (on_ui_thread()) fn();
  else ui_call(std::move(fn));
}

bool on_ui_thread() {
  QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

int ui_calls_pending() { return pending.load(); }

}  // namespace tavlo
