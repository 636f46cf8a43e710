// Waiting for a condition without an event loop (window-free tests, processes, servers).
// What these tests wait for (another process's state, a file, a server coming up) sends no
// notice, so it is looked at again and again until it holds or the deadline passes.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

namespace tavlo::test {

// True as soon as `done` holds; false when it still does not at the deadline, `ms` from now.
// Between looks the thread sleeps a few milliseconds, never past the deadline, and the last
// look is at the deadline itself.
inline bool poll_until(const std::function<bool()>& done, int ms = 20000) {
  using Clock = std::chrono::steady_clock;
  constexpr auto LOOK_AGAIN_AFTER = std::chrono::milliseconds(5);
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    if (done()) return true;
    const Clock::time_point now = Clock::now();
    if (now >= deadline) return false;
    std::this_thread::sleep_until(std::min(now + LOOK_AGAIN_AFTER, deadline));
  }
}

}  // namespace tavlo::test
