// Waiting in a Qt test for a condition, with a deadline, while events are dispatched.
#pragma once

#include <QElapsedTimer>
#include <QTest>
#include <functional>

namespace tavlo::test {

// Dispatches events until `done` holds or `ms` pass.
inline bool wait_until(const std::function<bool()>& done, int ms = 30000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms) return false;
    QTest::qWait(10);
  }
  return true;
}

}  // namespace tavlo::test
