// Wake-ups of the idle window's main thread: the program and the floor (a minimal Qt
// WebEngine window program) are each started, left to settle after their window shows,
// and the context switches of their main thread counted over a quiet spell. Each switch
// is the thread going to sleep after a wake-up.
//   idle_wakeups TAVLO FLOOR [SECONDS] [RUNS]   (needs a display or QT_QPA_PLATFORM=offscreen)
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int kSettleSeconds = 5;  // past the first page's loads and the helpers' start

// Voluntary plus involuntary context switches of the thread `tid` of `pid`.
long switches(int pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/status");
  std::string line;
  long n = 0;
  while (std::getline(f, line))
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
        line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
      n += std::atol(line.c_str() + line.find(':') + 1);
  return n;
}

// Wake-ups per second of the main thread, or -1 when the window never showed.
double run_once(const std::string& exe, int seconds) {
  int pipefd[2];
  if (pipe(pipefd) != 0) return -1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, pipefd[1], 1);
  posix_spawn_file_actions_addclose(&fa, pipefd[0]);
  char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
  pid_t pid;
  if (posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv, environ) != 0) return -1;
  close(pipefd[1]);
  std::string got;
  char buf[256];
  ssize_t n;
  bool shown = false;
  while (!shown && (n = read(pipefd[0], buf, sizeof buf)) > 0) {
    got.append(buf, std::size_t(n));
    shown = got.find("shown\n") != std::string::npos;
  }
  double rate = -1;
  if (shown) {
    sleep(kSettleSeconds);
    const long before = switches(pid);
    sleep(unsigned(seconds));
    rate = double(switches(pid) - before) / seconds;
  }
  kill(pid, SIGTERM);
  sleep(1);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  close(pipefd[0]);
  posix_spawn_file_actions_destroy(&fa);
  return rate;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s TAVLO FLOOR [SECONDS] [RUNS]\n", argv[0]);
    return 2;
  }
  const int seconds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 20;
  const int runs = argc > 4 ? std::max(1, std::atoi(argv[4])) : 3;
  setenv("TAVLO_STARTUP_PROBE", "1", 1);
  std::vector<double> app, floor;
  for (int i = 0; i < runs; ++i) {
    const double a = run_once(argv[1], seconds), f = run_once(argv[2], seconds);
    if (a < 0 || f < 0) {
      std::fprintf(stderr, "a run did not show its window\n");
      return 1;
    }
    app.push_back(a);
    floor.push_back(f);
    std::printf("run %d: tavlo %.2f, floor %.2f wake-ups/s over %d s\n", i + 1, a, f, seconds);
  }
  std::printf("median main-thread wake-ups/s: tavlo %.2f (%.2f..%.2f), floor %.2f (%.2f..%.2f)\n",
              median(app), *std::min_element(app.begin(), app.end()),
              *std::max_element(app.begin(), app.end()), median(floor),
              *std::min_element(floor.begin(), floor.end()),
              *std::max_element(floor.begin(), floor.end()));
  return 0;
}
