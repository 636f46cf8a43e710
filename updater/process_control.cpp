/*
 * Finds, ends and starts processes on Linux for the updater. It finds processes by executable name
 * through /proc and by window title through X11 properties, ends them with SIGTERM and then
 * SIGKILL, and starts programs fully detached. Every lookup accepts only processes whose real uid
 * is this process's, and never this process itself. end_checked signals through a pidfd when the
 * kernel offers one, so the process signalled is the one that was checked even if its id is later
 * reused. Without a pidfd it falls back to kill and to polling /proc. start_detached forks twice
 * and reports an exec failure back through a close-on-exec pipe.
 */
#include "updater/process_control.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "web/bounds.h"
#include "web/text.h"

namespace tavlo {

namespace {

// Reads a small file of /proc (they report a size of 0, so no whole-file helper fits).
std::string read_proc_file(const std::string& path, std::size_t max_bytes = 4096) {
  std::string out;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  char buf[1024];
  // Reads until end of file or max_bytes, retrying EINTR. A file that cannot be opened gives "".
  while (out.size() < max_bytes) {
    ssize_t n = ::read(fd, buf, std::min(sizeof buf, max_bytes - out.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

std::string base_name(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Comparing lengths first skips the lowering for most mismatched names.
bool same_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && to_lower_ascii(a) == to_lower_ascii(b);
}

// The real user id of `pid`; false when the process is gone or unreadable.
bool process_uid(pid_t pid, uid_t* uid) {
  // The first number on the "Uid:" line is the real uid. Searching for "\nUid:" anchors the match
  // at the start of a line.
  const std::string status = read_proc_file("/proc/" + std::to_string(pid) + "/status", 8192);
  const std::size_t at = status.find("\nUid:");
  if (at == std::string::npos) return false;
  char* end = nullptr;
  const unsigned long v = std::strtoul(status.c_str() + at + 5, &end, 10);
  // A line with no digits leaves end at the start, and the uid counts as unreadable.
  if (end == status.c_str() + at + 5) return false;
  *uid = static_cast<uid_t>(v);
  return true;
}

bool of_this_user(pid_t pid) {
  uid_t uid = 0;
  return pid > 0 && process_uid(pid, &uid) && uid == ::getuid();
}

// Whether the process has ended (gone, or a zombie waiting to be collected).
bool process_gone(pid_t pid) {
  // The state letter follows the command name in parentheses. rfind is used because the name
  // itself may hold ')'. For example, "12 (a) b) Z ..." has its state just after the last ')'. A
  // missing file means the process is gone.
  const std::string stat = read_proc_file("/proc/" + std::to_string(pid) + "/stat");
  if (stat.empty()) return true;
  const std::size_t paren = stat.rfind(')');
  return paren != std::string::npos && paren + 2 < stat.size() &&
         (stat[paren + 2] == 'Z' || stat[paren + 2] == 'X');
}

// Calls the system call directly. When the build knows no number for it, ENOSYS lets callers fall
// back to kill.
int pidfd_open(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  errno = ENOSYS;
  return -1;
#endif
}

int pidfd_signal(int pidfd, int sig) {
#ifdef SYS_pidfd_send_signal
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0));
#else
  (void)pidfd;
  (void)sig;
  errno = ENOSYS;
  return -1;
#endif
}

// Waits up to `ms` for the process to end; through its pidfd when there is one.
bool wait_gone(pid_t pid, int pidfd, int ms) {
  // A pidfd becomes readable when its process ends, so poll waits for the remaining time. Without
  // one, /proc is checked about every 20 ms. When time runs out with a pidfd, /proc is checked
  // once more.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (pidfd >= 0) {
      pollfd p{pidfd, POLLIN, 0};
      const int r = ::poll(&p, 1, static_cast<int>(std::max<long long>(0, left)));
      if (r > 0) return true;
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return process_gone(pid);
    } else if (process_gone(pid)) {
      return true;
    }
    if (left <= 0) return pidfd < 0 ? false : process_gone(pid);
    if (pidfd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long long>(20, left)));
  }
}

// Ends `pid` when it is a process of this user (and, when `name` is given, still has that
// name: the id may have been handed to another process since it was found).
EndResult end_checked(pid_t pid, int grace_ms, std::string_view name) {
  // Never ends this process itself.
  if (pid <= 0 || pid == ::getpid()) return EndResult::kNotFound;
  const int pidfd = pidfd_open(pid);
  // ENOSYS leads to the kill fallback. ESRCH means the process is already gone.
  if (pidfd < 0 && errno != ENOSYS) return errno == ESRCH ? EndResult::kNotFound : EndResult::kFailed;
  // Checked once the pidfd holds the process, so what is checked is what is signalled.
  const bool ours = of_this_user(pid) && (name.empty() || process_has_name(pid, name));
  auto signal = [&](int sig) { return pidfd >= 0 ? pidfd_signal(pidfd, sig) : ::kill(pid, sig); };
  EndResult result;
  if (!ours) {
    result = EndResult::kNotFound;
  } else if (signal(SIGTERM) != 0) {
    result = errno == ESRCH ? EndResult::kEnded : EndResult::kFailed;
  } else if (wait_gone(pid, pidfd, grace_ms)) {
    result = EndResult::kEnded;
  } else if (signal(SIGKILL) != 0 && errno != ESRCH) {
    result = EndResult::kFailed;
  } else {
    result = wait_gone(pid, pidfd, 5000) ? EndResult::kKilled : EndResult::kFailed;
  }
  if (pidfd >= 0) ::close(pidfd);
  return result;
}

// ---- X11 ---------------------------------------------------------------------------------

int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// The bytes of a window property of `type` (AnyPropertyType for any), at most `max_bytes`.
std::string window_property(Display* d, Window w, Atom property, Atom type, long max_bytes,
                            int* format_out = nullptr) {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string out;
  // long_length counts 32-bit units, hence max_bytes / 4.
  if (XGetWindowProperty(d, w, property, 0, max_bytes / 4, False, type, &actual, &format, &count,
                         &after, &data) == Success &&
      data && actual != None) {
    // Xlib returns format-32 data as an array of long, so each item takes sizeof(long) bytes, not
    // 4.
    const std::size_t unit = format == 32 ? sizeof(long) : static_cast<std::size_t>(format / 8);
    out.assign(reinterpret_cast<const char*>(data), count * unit);
    if (format_out) *format_out = format;
  }
  if (data) XFree(data);
  return out;
}

std::vector<Window> top_level_windows(Display* d) {
  std::vector<Window> out;
  const Window root = DefaultRootWindow(d);
  int format = 0;
  // The byte limit caps the list at MAX_WINDOWS_LOOKED_AT entries, and the XQueryTree fallback is
  // capped the same way.
  const std::string list =
      window_property(d, root, XInternAtom(d, "_NET_CLIENT_LIST", False), XA_WINDOW,
                      static_cast<long>(MAX_WINDOWS_LOOKED_AT * 4), &format);
  if (format == 32 && !list.empty()) {
    const std::size_t n = list.size() / sizeof(long);
    for (std::size_t i = 0; i < n; ++i) {
      long w = 0;
      std::memcpy(&w, list.data() + i * sizeof(long), sizeof w);
      out.push_back(static_cast<Window>(w));
    }
    return out;
  }
  // No window manager keeps a client list: the root's children are the top-level windows.
  Window root_back = 0, parent = 0, *children = nullptr;
  unsigned int n = 0;
  if (XQueryTree(d, root, &root_back, &parent, &children, &n) && children) {
    for (unsigned int i = 0; i < n && i < MAX_WINDOWS_LOOKED_AT; ++i) out.push_back(children[i]);
  }
  if (children) XFree(children);
  return out;
}

std::string this_host() {
  char name[256] = "";
  // One byte is held back for the terminator, since a truncated name may come back without one.
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

}  // namespace

// First the basename of the exe link is compared, ignoring case. The kernel adds " (deleted)" to
// that link when the file was removed or replaced under the running process. For a script run as
// "/bin/sh /x/run.sh", the exe basename "sh" fails. Then comm "run.sh" matches, and argv[1]'s
// basename "run.sh" confirms it.
bool process_has_name(pid_t pid, std::string_view name) {
  if (name.empty() || !of_this_user(pid)) return false;
  const std::string proc = "/proc/" + std::to_string(pid);
  char link[4096];
  const ssize_t n = ::readlink((proc + "/exe").c_str(), link, sizeof link - 1);
  if (n > 0) {
    std::string exe(link, static_cast<std::size_t>(n));
    const std::string deleted = " (deleted)";
    if (exe.size() > deleted.size() && exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0)
      exe.resize(exe.size() - deleted.size());
    if (same_ignoring_case(base_name(exe), name)) return true;
  }
  // A script runs as its interpreter; the kernel names the process after the script (cut
  // to 15 bytes) and hands the script's path to the interpreter as its first argument.
  std::string comm = read_proc_file(proc + "/comm");
  while (!comm.empty() && comm.back() == '\n') comm.pop_back();
  // comm holds at most 15 bytes, so only that much of the name is compared. argv[0] and argv[1]
  // are then checked with the full name.
  if (comm.empty() || !same_ignoring_case(comm, name.substr(0, std::min<std::size_t>(15, name.size()))))
    return false;
  const std::string cmdline = read_proc_file(proc + "/cmdline");
  std::size_t start = 0;
  for (int arg = 0; arg < 2 && start < cmdline.size(); ++arg) {
    std::size_t end = cmdline.find('\0', start);
    if (end == std::string::npos) end = cmdline.size();
    if (same_ignoring_case(base_name(std::string_view(cmdline).substr(start, end - start)), name))
      return true;
    start = end + 1;
  }
  return false;
}

pid_t find_process_by_name(std::string_view name) {
  if (name.empty()) return 0;
  std::vector<pid_t> pids;
  if (DIR* dir = ::opendir("/proc")) {
    while (dirent* e = ::readdir(dir)) {
      char* end = nullptr;
      const long v = std::strtol(e->d_name, &end, 10);
      if (end && *end == '\0' && v > 0) pids.push_back(static_cast<pid_t>(v));
    }
    ::closedir(dir);
  }
  // readdir gives no numeric order. Sorting makes the lowest matching id the one returned.
  std::sort(pids.begin(), pids.end());
  for (pid_t pid : pids)
    if (pid != ::getpid() && process_has_name(pid, name)) return pid;
  return 0;
}

pid_t find_window_process(std::string_view title) {
  const char* display = std::getenv("DISPLAY");
  if (title.empty() || !display || !*display) return 0;
  // A window may vanish while it is looked at: that error is expected, not fatal.
  auto* previous = XSetErrorHandler(ignore_x_error);
  Display* d = XOpenDisplay(nullptr);
  pid_t found = 0;
  if (d) {
    const Atom net_wm_name = XInternAtom(d, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    const Atom net_wm_pid = XInternAtom(d, "_NET_WM_PID", False);
    const std::string host = this_host();
    for (Window w : top_level_windows(d)) {
      // The UTF-8 title is preferred, with WM_NAME as the fallback. A match must be exact, case
      // included.
      std::string name = window_property(d, w, net_wm_name, utf8, MAX_WINDOW_TITLE_BYTES);
      if (name.empty()) name = window_property(d, w, XA_WM_NAME, AnyPropertyType, MAX_WINDOW_TITLE_BYTES);
      if (name != title) continue;
      // A process id means something only on the machine the window's client runs on.
      const std::string machine =
          text_of(window_property(d, w, XA_WM_CLIENT_MACHINE, AnyPropertyType, 1024));
      // A window that names no machine is accepted.
      if (!machine.empty() && machine != host) continue;
      int format = 0;
      const std::string pid_bytes =
          window_property(d, w, net_wm_pid, XA_CARDINAL, 4, &format);
      // _NET_WM_PID must be one format-32 item, which Xlib gives as a long.
      if (format != 32 || pid_bytes.size() < sizeof(long)) continue;
      long pid = 0;
      std::memcpy(&pid, pid_bytes.data(), sizeof pid);
      if (pid > 0 && pid != ::getpid() && of_this_user(static_cast<pid_t>(pid))) {
        found = static_cast<pid_t>(pid);
        break;
      }
    }
    XCloseDisplay(d);
  }
  XSetErrorHandler(previous);
  return found;
}

// Checks the user but no name.
EndResult end_process(pid_t pid, int grace_ms) { return end_checked(pid, grace_ms, {}); }

EndResult end_old_program(std::string_view installed_exe, pid_t* found, int grace_ms) {
  if (found) *found = 0;
  if (installed_exe.empty()) return EndResult::kNotFound;
  // A window's process that end_checked refuses, because it is gone or belongs to another user,
  // falls through to the name search. That search passes the name, so the name is checked again
  // once the pidfd holds the process.
  if (pid_t pid = find_window_process(installed_exe)) {
    if (found) *found = pid;
    const EndResult r = end_checked(pid, grace_ms, {});
    if (r != EndResult::kNotFound) return r;
  }
  const pid_t pid = find_process_by_name(installed_exe);
  if (found) *found = pid;
  if (!pid) return EndResult::kNotFound;
  return end_checked(pid, grace_ms, installed_exe);
}

bool start_detached(const std::string& path, std::string* why) {
  int report[2];
  // Both ends close on exec. A successful exec closes the grandchild's write end, so the parent
  // reads end of file. A full int read instead is the errno of a failed fork or exec.
  if (::pipe2(report, O_CLOEXEC) != 0) {
    if (why) *why = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
  const pid_t child = ::fork();
  if (child == 0) {
    // Only async-signal-safe calls between fork and exec: the parent has threads.
    ::setsid();
    const pid_t grandchild = ::fork();
    if (grandchild != 0) {
      if (grandchild < 0) {
        const int e = errno;
        (void)!::write(report[1], &e, sizeof e);
      }
      ::_exit(0);
    }
    // exec keeps the signal mask and ignored signals, so both are reset for the new program.
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
#ifdef SYS_close_range
    // Nothing of ours (sockets, the display connection) goes to the new program.
    ::syscall(SYS_close_range, 3U, ~0U, 4U /* CLOSE_RANGE_CLOEXEC */);
#endif
    ::execv(path.c_str(), argv);
    const int e = errno;
    (void)!::write(report[1], &e, sizeof e);
    ::_exit(127);
  }
  ::close(report[1]);
  if (child < 0) {
    if (why) *why = std::string("fork: ") + std::strerror(errno);
    ::close(report[0]);
    return false;
  }
  // Collects the middle child, which exits at once after its fork.
  while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
  int e = 0;
  ssize_t n;
  // This blocks until the grandchild has exec'd or reported a failure, because the parent's and
  // the middle child's write ends are already closed.
  while ((n = ::read(report[0], &e, sizeof e)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  if (n == static_cast<ssize_t>(sizeof e)) {
    if (why) *why = "cannot start " + path + ": " + std::strerror(e);
    return false;
  }
  return true;
}

}  // namespace tavlo
