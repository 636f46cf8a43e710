// A stand-in for the old program in the updater's tests. Copied under the installed name, it
// writes "ready" to MARKER once it runs, and a line "TERM <ns>" (the wall clock in
// nanoseconds) when it is asked to end:
//   test_child exit-on-term MARKER      ends when asked (exit code 0)
//   test_child ignore-term MARKER       keeps running when asked; only SIGKILL ends it
//   test_child window MARKER TITLE      as exit-on-term, with an X11 top-level window TITLE
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

const char* marker = nullptr;
volatile sig_atomic_t exit_on_term = 1;

// Async-signal-safe: the decimal digits of v.
void append_number(char* out, std::size_t* len, long long v) {
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v > 0 && n < 24);
  while (n > 0) out[(*len)++] = digits[--n];
}

void on_term(int) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  char line[64] = "TERM ";
  std::size_t len = 5;
  append_number(line, &len, static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
  line[len++] = '\n';
  int fd = ::open(marker, O_WRONLY | O_APPEND | O_CREAT, 0644);
  if (fd >= 0) {
    (void)!::write(fd, line, len);
    ::close(fd);
  }
  if (exit_on_term) ::_exit(0);
}

bool write_ready() {
  const std::string temp = std::string(marker) + ".new";
  FILE* f = std::fopen(temp.c_str(), "w");
  if (!f) return false;
  std::fputs("ready\n", f);
  std::fclose(f);
  return std::rename(temp.c_str(), marker) == 0;
}

int open_window(const char* title) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "test_child: no display\n");
    return 1;
  }
  const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 120, 40, 0, 0, 0);
  XTextProperty name{};
  char* list[] = {const_cast<char*>(title)};
  XStringListToTextProperty(list, 1, &name);
  // Sets WM_NAME and WM_CLIENT_MACHINE.
  XSetWMProperties(d, w, &name, &name, nullptr, 0, nullptr, nullptr, nullptr);
  XFree(name.value);
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), XInternAtom(d, "UTF8_STRING", False), 8,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(title),
                  static_cast<int>(std::strlen(title)));
  const long pid = ::getpid();
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
  XMapWindow(d, w);
  XSync(d, False);
  if (!write_ready()) return 1;
  for (;;) {
    XEvent e;
    XNextEvent(d, &e);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: test_child exit-on-term|ignore-term|window MARKER [TITLE]\n");
    return 2;
  }
  const std::string mode = argv[1];
  marker = argv[2];
  exit_on_term = mode != "ignore-term";
  struct sigaction sa {};
  sa.sa_handler = on_term;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGTERM, &sa, nullptr);
  if (mode == "window") return argc > 3 ? open_window(argv[3]) : 2;
  if (!write_ready()) return 1;
  for (;;) ::pause();
}
