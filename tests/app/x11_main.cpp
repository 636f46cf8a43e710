// The real window on a real X server with a window manager, driven by real input events
// (xdotool): what depends on the window manager, the pointer and the keyboard focus. The
// program starts its own Xvfb (on a display it picks) and openbox, and ends them however
// it ends: they are told to stop with it (parent-death signal) and stopped at the end.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "gui_harness.h"
#include "test_server.h"
#include "x11_fixture.h"

namespace tavlo::test {
PageServer* page_server = nullptr;
SiteRecorder* site_recorder = nullptr;
}  // namespace tavlo::test

namespace {

// A child process that goes when this one goes.
class Child {
 public:
  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() { stop(); }

  // Starts `argv`; `keep_fd` stays open in the child (-1: none).
  bool start(const std::vector<std::string>& argv, int keep_fd = -1) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      // Only async-signal-safe calls until exec.
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (::getppid() != parent) ::_exit(127);
      (void)keep_fd;
      ::execvp(args[0], args.data());
      ::_exit(127);
    }
    return true;
  }

  bool running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    return true;
  }

  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    // A few seconds to end; then it is killed.
    for (int i = 0; i < 300; ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

bool on_path(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// Xvfb picks a free display itself and writes its number once it accepts clients.
bool start_xvfb(Child& xvfb, std::string& display) {
  int fds[2];
  if (::pipe(fds) != 0) return false;
  const bool started = xvfb.start({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                   "1280x1024x24", "-nolisten", "tcp", "-noreset"},
                                  fds[1]);
  ::close(fds[1]);
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (started && std::chrono::steady_clock::now() < deadline) {
    if (::poll(&p, 1, 200) <= 0) continue;
    char c;
    const ssize_t n = ::read(fds[0], &c, 1);
    if (n <= 0 || c == '\n') break;
    number += c;
  }
  ::close(fds[0]);
  if (number.empty()) return false;
  display = ":" + number;
  return true;
}

// The window manager is up once it has announced itself on the root window.
bool wait_for_window_manager(Child& wm) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    if (!wm.running()) return false;
    if (std::system("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'") == 0)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  for (const char* program : {"Xvfb", "openbox", "xdotool", "xprop"}) {
    if (!on_path(program)) {
      std::fprintf(stderr, "x11 tests: %s is not installed (scripts/setup.sh installs it)\n", program);
      return 2;
    }
  }
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  const std::string home = tavlo::test::prepare_gui_environment("tavlo-x11-test");
  if (home.empty()) return 2;

  Child xvfb, wm;
  std::string display;
  if (!start_xvfb(xvfb, display)) {
    std::fprintf(stderr, "x11 tests: Xvfb did not start\n");
    return 2;
  }
  ::setenv("DISPLAY", display.c_str(), 1);
  ::unsetenv("WAYLAND_DISPLAY");
  if (!wm.start({"openbox", "--sm-disable"}) || !wait_for_window_manager(wm)) {
    std::fprintf(stderr, "x11 tests: openbox did not start on %s\n", display.c_str());
    return 2;
  }

  int rc = 2;
  {
    tavlo::test::PageServer server;
    tavlo::test::SiteRecorder sites;
    tavlo::test::page_server = &server;
    tavlo::test::site_recorder = &sites;
    const std::string hosts = home + "/hosts.ini";
    {
      std::ofstream f(hosts);
      f << "[Hosts]\nmaker=" << server.host() << "\nlive_tv=" << server.host()
        << "\nplayapi=" << server.host() << "\n";
      for (int s = 1; s <= 5; ++s) f << "site" << s << "=" << sites.host() << "\n";
    }
    ::setenv("TAVLO_HOSTS", hosts.c_str(), 1);
    rc = tavlo::test::run_tests_on_main_window(argc, argv, "tavlo-x11-tests");
  }
  wm.stop();
  xvfb.stop();
  QDir(QString::fromUtf8(home.c_str())).removeRecursively();
  // Workers are never joined; end like the program does.
  std::fflush(nullptr);
  std::_Exit(rc);
}
