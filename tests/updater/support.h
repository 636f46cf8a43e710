// What the updater's tests share: temporary folders, the stand-in old program started as a
// child, waits with a deadline; the private X server comes from tests/common/x_server.h.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "poll_until.h"
#include "x_server.h"

#include "file_bytes.h"

namespace tavlo::test {

namespace fs = std::filesystem;

// The bytes written with `perms` (owner read and write by default).
inline void write_bytes(const fs::path& p, const std::string& b, fs::perms perms) {
  write_bytes(p, b);
  fs::permissions(p, perms);
}


class TempDir {
 public:
  explicit TempDir(const char* prefix = "tavlo-updater-test") {
    std::string t = std::string("/tmp/") + prefix + "-XXXXXX";
    if (::mkdtemp(t.data())) path_ = t;
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  // The names of the entries of the folder, sorted.
  std::vector<std::string> entries() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(path_, ec)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  fs::path path_;
};

// A name no other process on the machine has: pid and a counter.
inline std::string unique_name(const std::string& stem) {
  static int n = 0;
  return stem + "-" + std::to_string(::getpid()) + "-" + std::to_string(++n);
}

// The stand-in old program (TAVLO_TEST_CHILD) copied to `folder`/`name`, executable.
inline fs::path install_child(const fs::path& folder, const std::string& name) {
  fs::create_directories(folder);
  const fs::path exe = folder / name;
  fs::copy_file(TAVLO_TEST_CHILD, exe, fs::copy_options::overwrite_existing);
  fs::permissions(exe, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
  return exe;
}

// A child process of the test running `argv`, with `env` added ("NAME=value").
inline pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
                   const std::function<void()>& in_child = nullptr) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (in_child) in_child();
    for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  return pid;
}

// Starts the stand-in in `mode` and waits until it is ready; 0 when it did not come up.
inline pid_t start_child(const fs::path& exe, const std::string& mode, const fs::path& marker,
                         const std::vector<std::string>& extra = {},
                         const std::function<void()>& in_child = nullptr) {
  std::vector<std::string> argv = {exe.string(), mode, marker.string()};
  argv.insert(argv.end(), extra.begin(), extra.end());
  const pid_t pid = spawn(argv, {}, in_child);
  if (pid <= 0) return 0;
  if (!poll_until([&] { return read_bytes(marker).rfind("ready\n", 0) == 0; }, 20000)) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return 0;
  }
  return pid;
}

// Collects a child that has ended; false when it is still running after `ms`.
inline bool reaped(pid_t pid, int* status, int ms = 10000) {
  return poll_until([&] { return ::waitpid(pid, status, WNOHANG) == pid; }, ms);
}

inline bool running(pid_t pid) {
  const std::string stat = read_bytes("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t paren = stat.rfind(')');
  return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z';
}

inline void end_child(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

// The wall clock in nanoseconds of a "TERM <ns>" line of a marker; 0 when there is none.
inline long long term_time(const fs::path& marker) {
  const std::string m = read_bytes(marker);
  const std::size_t at = m.find("TERM ");
  return at == std::string::npos ? 0 : std::atoll(m.c_str() + at + 5);
}

inline bool program_exists(const char* name) {
  for (const char* dir : {"/usr/bin/", "/bin/", "/usr/local/bin/"})
    if (::access((std::string(dir) + name).c_str(), X_OK) == 0) return true;
  return false;
}

}  // namespace tavlo::test
