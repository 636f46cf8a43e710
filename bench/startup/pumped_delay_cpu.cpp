// CPU time the UI thread spends inside pumped_delay(1500) while a 100 ms timer ticks: the
// wait must sleep between events, not spin. Baseline in the same run: a plain Qt event loop
// left running for the same 1,500 ms with the same timer.
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "shell/notice_panel.h"
#include "platform/qt/ui_call.h"

namespace {

constexpr int WAIT_MS = 1500;
constexpr int RUNS = 5;

double cpu_ms() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return (double(u.ru_utime.tv_sec) + double(u.ru_stime.tv_sec)) * 1000.0 +
         (double(u.ru_utime.tv_usec) + double(u.ru_stime.tv_usec)) / 1000.0;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// CPU milliseconds of one wait, with the ticks it handled.
double measure(const char* name, int run, int& ticks, const std::function<void()>& wait) {
  ticks = 0;
  QElapsedTimer wall;
  wall.start();
  const double c0 = cpu_ms();
  wait();
  const double cpu = cpu_ms() - c0;
  std::printf("run %d, %s: wall %lld ms, CPU %.2f ms (%.3f%% of the wait), %d timer ticks handled\n",
              run, name, static_cast<long long>(wall.elapsed()), cpu,
              100.0 * cpu / double(wall.elapsed()), ticks);
  return cpu;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  tavlo::ui_call_init();
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, &ticker, [&] { ++ticks; });
  ticker.start(100);
  std::vector<double> pumped, plain;
  for (int run = 1; run <= RUNS; ++run) {
    pumped.push_back(measure("pumped_delay", run, ticks, [] { tavlo::pumped_delay(WAIT_MS); }));
    plain.push_back(measure("event loop", run, ticks, [] {
      QEventLoop loop;
      QTimer::singleShot(WAIT_MS, &loop, &QEventLoop::quit);
      loop.exec();
    }));
  }
  const double p = median(pumped), b = median(plain);
  std::printf("median CPU: pumped_delay %.2f ms (%.2f..%.2f), plain event loop %.2f ms (%.2f..%.2f), "
              "ratio %.2f\n",
              p, *std::min_element(pumped.begin(), pumped.end()),
              *std::max_element(pumped.begin(), pumped.end()), b,
              *std::min_element(plain.begin(), plain.end()),
              *std::max_element(plain.begin(), plain.end()), p / b);
  return 0;
}
