// A private X server for tests that need a real display: Xvfb on a display it picks itself
// (-displayfd), with openbox as the window manager when asked. Both are told to end with
// the test process (parent-death signal) and are ended when this object goes.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "poll_until.h"

namespace tavlo::test {

class XServer {
 public:
  XServer() = default;
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;
  ~XServer() {
    stop(wm_);
    stop(xvfb_);
  }

  // False when Xvfb (or the window manager) did not come up within half a minute.
  bool start(bool with_window_manager) {
    int fds[2];
    if (::pipe(fds) != 0) return false;
    xvfb_ = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24",
                   "-nolisten", "tcp", "-noreset"},
                  {});
    ::close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (xvfb_ > 0 && std::chrono::steady_clock::now() < deadline) {
      if (::poll(&p, 1, 200) <= 0) continue;
      char c;
      if (::read(fds[0], &c, 1) <= 0 || c == '\n') break;
      number += c;
    }
    ::close(fds[0]);
    if (number.empty()) return false;
    display_ = ":" + number;
    if (!with_window_manager) return true;
    wm_ = spawn({"openbox", "--sm-disable"}, {"DISPLAY=" + display_});
    // The manager is up once it has announced itself on the root window.
    const std::string probe =
        "DISPLAY=" + display_ + " xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'";
    bool manager_ended = false;
    const bool up = poll_until(
        [&] {
          manager_ended = ::waitpid(wm_, nullptr, WNOHANG) == wm_;
          return manager_ended || std::system(probe.c_str()) == 0;
        },
        30000);
    if (manager_ended) wm_ = 0;
    return up && !manager_ended;
  }
  const std::string& display() const { return display_; }

 private:
  // `argv` found on PATH, with `env` added, its output and errors silenced.
  static pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (::getppid() != parent) ::_exit(127);
      for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
      ::execvp(args[0], args.data());
      ::_exit(127);
    }
    return pid;
  }
  // Asked to end; forced after a few seconds.
  static void stop(pid_t& pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    if (poll_until([&] { return ::waitpid(pid, nullptr, WNOHANG) == pid; }, 3000)) return void(pid = 0);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    pid = 0;
  }

  pid_t xvfb_ = 0, wm_ = 0;
  std::string display_;
};

}  // namespace tavlo::test
