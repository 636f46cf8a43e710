// The one way for a worker to change the user interface: it posts a closure to the UI
// thread. Closures run in the order they were posted.
#pragma once

#include "platform/qt/window_side.h"

#include <functional>

namespace tavlo {

// Once, on the UI thread, after the QApplication exists.
void ui_call_init();
// Queues `fn` for the UI thread (also when called there: order is kept). Dropped once the
// application is gone.
void ui_call(std::function<void()> fn);
// Runs `fn` now when called on the UI thread, else queues it as ui_call does.
void on_ui(std::function<void()> fn);
bool on_ui_thread();
// Closures queued and not yet run (tests wait for 0).
int ui_calls_pending();

}  // namespace tavlo
