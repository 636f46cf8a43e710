// Waiting for a condition without an event loop (window-free tests, processes, servers).
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace tavlo::test {

// Looks at `done` every few milliseconds until it holds (true) or `ms` pass (false).
inline bool poll_until(const std::function<bool()>& done, int ms = 20000) {
  constexpr auto LOOK_EVERY = std::chrono::milliseconds(5);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(LOOK_EVERY);
  }
  return true;
}

}  // namespace tavlo::test
