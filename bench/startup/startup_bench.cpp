// Start-up time of the program against the floor (a minimal Qt WebEngine window program):
// from spawning the process to its window's first paint, and to its web engine's start
// (the program starts it right after its first paint, the floor before), several runs each,
// alternating; and the memory of each: the main process's resident set alone, and the proportional set
// size of its whole tree (the web engine's helpers share pages with each other).
//   startup_bench TAVLO FLOOR [RUNS]     (needs a display or QT_QPA_PLATFORM=offscreen)
#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Run {
  double ms = -1;
  double engine_ms = -1;  // to the web engine's start (its first view shown and navigated)
  long rss_kb = 0;       // resident set of the whole tree
  long main_rss_kb = 0;  // of the main process alone
  long pss_kb = 0;       // proportional set size of the whole tree
};

std::map<int, int> parents() {
  std::map<int, int> out;
  DIR* d = opendir("/proc");
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    int pid = std::atoi(e->d_name);
    if (pid <= 0) continue;
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string s((std::istreambuf_iterator<char>(f)), {});
    auto close = s.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(s.substr(close + 2));
    char state;
    int ppid;
    rest >> state >> ppid;
    out[pid] = ppid;
  }
  closedir(d);
  return out;
}

// The kB figure of the line starting with `key` in /proc/PID/`file`, or 0.
long proc_kb(int pid, const char* file, const std::string& key) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/" + file);
  std::string line;
  while (std::getline(f, line))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + key.size());
  return 0;
}
long rss_kb(int pid) { return proc_kb(pid, "status", "VmRSS:"); }
long pss_kb(int pid) { return proc_kb(pid, "smaps_rollup", "Pss:"); }

std::vector<int> tree(int root) {
  std::map<int, int> pp = parents();
  std::vector<int> out{root};
  for (std::size_t i = 0; i < out.size(); ++i)
    for (const auto& [pid, parent] : pp)
      if (parent == out[i]) out.push_back(pid);
  return out;
}

Run run_once(const std::string& exe) {
  int pipefd[2];
  if (pipe(pipefd) != 0) return {};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, pipefd[1], 1);
  posix_spawn_file_actions_addclose(&fa, pipefd[0]);
  char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
  pid_t pid;
  const auto t0 = std::chrono::steady_clock::now();
  if (posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv, environ) != 0) return {};
  close(pipefd[1]);
  Run r;
  std::string got;
  char buf[256];
  ssize_t n;
  while ((n = read(pipefd[0], buf, sizeof buf)) > 0) {
    got.append(buf, std::size_t(n));
    const double now =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    if (r.ms < 0 && got.find("shown\n") != std::string::npos) r.ms = now;
    if (got.find("web engine started\n") != std::string::npos) {
      r.engine_ms = now;
      break;
    }
  }
  // Let the process settle a moment for the memory figure (its helpers have started).
  usleep(1500 * 1000);
  for (int p : tree(pid)) {
    r.rss_kb += rss_kb(p);
    r.pss_kb += pss_kb(p);
  }
  r.main_rss_kb = rss_kb(pid);
  std::vector<int> all = tree(pid);
  for (int p : all) kill(p, SIGKILL);
  waitpid(pid, nullptr, 0);
  close(pipefd[0]);
  posix_spawn_file_actions_destroy(&fa);
  usleep(300 * 1000);
  return r;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s TAVLO FLOOR [RUNS]\n", argv[0]);
    return 2;
  }
  const int runs = argc > 3 ? std::atoi(argv[3]) : 7;
  setenv("TAVLO_STARTUP_PROBE", "1", 1);
  run_once(argv[1]);  // warm the file cache and write the first-start files
  run_once(argv[2]);
  std::vector<double> t_app, t_floor, e_app, e_floor;
  std::vector<double> m_app, m_floor, main_app, main_floor, p_app, p_floor;
  for (int i = 0; i < runs; ++i) {
    Run a = run_once(argv[1]);
    Run f = run_once(argv[2]);
    if (a.ms < 0 || f.ms < 0 || a.engine_ms < 0 || f.engine_ms < 0) {
      std::fprintf(stderr, "a run did not show its window\n");
      return 1;
    }
    t_app.push_back(a.ms);
    t_floor.push_back(f.ms);
    e_app.push_back(a.engine_ms);
    e_floor.push_back(f.engine_ms);
    m_app.push_back(double(a.rss_kb) / 1024);
    m_floor.push_back(double(f.rss_kb) / 1024);
    main_app.push_back(double(a.main_rss_kb) / 1024);
    main_floor.push_back(double(f.main_rss_kb) / 1024);
    p_app.push_back(double(a.pss_kb) / 1024);
    p_floor.push_back(double(f.pss_kb) / 1024);
    std::printf("run %d: tavlo %.0f ms, floor %.0f ms; web engine started %.0f, %.0f ms\n", i + 1,
                a.ms, f.ms, a.engine_ms, f.engine_ms);
  }
  // Median (lowest..highest) of each, and the ratio of the medians.
  auto line = [](const char* what, const char* unit, const std::vector<double>& app,
                 const std::vector<double>& floor) {
    std::printf("%s: tavlo %.0f (%.0f..%.0f) %s, floor %.0f (%.0f..%.0f) %s, ratio %.2f\n", what,
                median(app), *std::min_element(app.begin(), app.end()),
                *std::max_element(app.begin(), app.end()), unit, median(floor),
                *std::min_element(floor.begin(), floor.end()),
                *std::max_element(floor.begin(), floor.end()), unit, median(app) / median(floor));
  };
  line("time to window shown", "ms", t_app, t_floor);
  line("time to web engine started", "ms", e_app, e_floor);
  line("resident memory, main process alone (1.5 s after shown)", "MB", main_app, main_floor);
  line("resident memory, process tree", "MB", m_app, m_floor);
  line("proportional set size, process tree", "MB", p_app, p_floor);
  return 0;
}
