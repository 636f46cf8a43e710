// Workers and the end of the program.
#pragma once

#include "platform/qt/window_side.h"

#include <functional>

namespace tavlo {

// Ends the program with `code`: every window is hidden and the message loop ends. On a
// worker the request is handed to the UI thread.
void exit_program(int code);
// Starts `job` on a new worker thread. Workers are never joined: at exit they end with the
// process.
void start_worker(std::function<void()> job);
// Workers started and not yet finished (tests wait for 0).
int workers_in_flight();
// Runs `job` on a worker and returns when it is done; meanwhile the UI thread keeps
// handling events (a slow service never freezes the window). False when the program is
// ending meanwhile: the caller then touches no control.
bool run_pumped(std::function<void()> job);

}  // namespace tavlo
