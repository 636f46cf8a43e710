// The real program, as a process on a private X server with a window manager, driven with
// xdotool the way a user's pointer drives it; watched from outside (window geometry, the
// pages it asks for, its TAVLO_DEBUG log).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "poll_until.h"
#include "test_server.h"
#include "x_server.h"

namespace tavlo::test {
namespace {

namespace fs = std::filesystem;


struct Point {
  int x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

class ProgramOnX : public ::testing::Test {
 protected:
  void SetUp() override {
    char t[] = "/tmp/tavlo-x11-program-XXXXXX";
    home_ = ::mkdtemp(t);
    // The running window's lock and socket, where the test can see them.
    fs::create_directory(runtime());
    fs::permissions(runtime(), fs::perms::owner_all, fs::perm_options::replace);
    ASSERT_TRUE(x_.start(true)) << "Xvfb with openbox did not start";
    std::ofstream(home_ / "hosts.ini") << "[Hosts]\nmaker=" << pages_.host() << "\nlive_tv=" << pages_.host()
                                       << "\nplayapi=" << pages_.host() << "\n";
  }
  void TearDown() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    std::error_code ec;
    fs::remove_all(home_, ec);
  }
  fs::path runtime() const { return home_ / "run"; }

  // Starts the program with `args` in `folder` (its standard error into `log`).
  pid_t spawn(const std::vector<std::string>& args, const fs::path& folder, const fs::path& log) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::setenv("HOME", home_.c_str(), 1);
      ::setenv("DISPLAY", x_.display().c_str(), 1);
      ::setenv("QT_QPA_PLATFORM", "xcb", 1);
      ::setenv("TAVLO_DEBUG", "1", 1);
      ::setenv("TAVLO_HOSTS", (home_ / "hosts.ini").c_str(), 1);
      ::setenv("XDG_RUNTIME_DIR", runtime().c_str(), 1);
      ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
      ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox", 1);
      for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) ::unsetenv(v);
      if (!std::freopen(log.c_str(), "w", stderr)) ::_exit(126);
      if (::chdir(folder.c_str()) != 0) ::_exit(126);
      std::vector<char*> argv{const_cast<char*>(TAVLO_EXE)};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(TAVLO_EXE, argv.data());
      ::_exit(127);
    }
    return pid;
  }

  // Starts the program and waits for its window; false when it did not show.
  bool start_program(const std::vector<std::string>& args = {}) {
    pid_ = spawn(args, home_, home_ / "stderr");
    return poll_until([&] { return !(window_ = find_window()).empty(); }, 60000) &&
           poll_until([&] { return pages_.hits("/SOFT/Main.html") > 0; }, 60000);
  }

  struct Later {
    int status = -1;  // exit code; -1 when it did not end by itself within the deadline
    std::chrono::milliseconds took{0};
    std::string err;
  };
  // Runs a later start of the program with `args` in `folder` until it ends (a minute at most).
  Later later_start(const std::vector<std::string>& args, const fs::path& folder) {
    const fs::path log = home_ / "later-stderr";
    const auto began = std::chrono::steady_clock::now();
    const pid_t pid = spawn(args, folder, log);
    int ws = 0;
    Later r;
    const bool ended = poll_until([&] { return ::waitpid(pid, &ws, WNOHANG) == pid; }, 60000);
    r.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
    if (!ended) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    } else if (WIFEXITED(ws)) {
      r.status = WEXITSTATUS(ws);
    }
    r.err = read_file(log.string()).value_or("");
    return r;
  }
  // The play-API page was asked for `link`, percent-encoded as the play button sends it.
  bool played(const std::string& encoded) {
    return poll_until([&] { return pages_.target("/playapi.php") == "/playapi.php?method=high&u=" + encoded; },
                      30000);
  }
  // Every window of the program on the display, shown or not.
  std::vector<std::string> program_windows() {
    std::vector<std::string> ids;
    const std::string out = run("xdotool search --name '^Tavlo云播放影音盒$'");
    for (std::size_t at = 0, end; (end = out.find('\n', at)) != std::string::npos; at = end + 1)
      ids.push_back(out.substr(at, end - at));
    return ids;
  }

  std::string run(const std::string& command) {
    std::string out;
    FILE* p = ::popen(("DISPLAY=" + x_.display() + " " + command + " 2>/dev/null").c_str(), "r");
    if (!p) return out;
    char buf[256];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
    return out;
  }
  bool xdotool(const std::string& args) { return std::system(("DISPLAY=" + x_.display() + " xdotool " + args).c_str()) == 0; }

  std::string find_window() {
    std::string id = run("xdotool search --onlyvisible --pid " + std::to_string(pid_) +
                         " --name '^Tavlo云播放影音盒$'");
    return id.substr(0, id.find('\n'));
  }
  Point where() {
    const std::string g = run("xdotool getwindowgeometry --shell " + window_);
    Point p;
    std::sscanf(g.c_str() + g.find("X="), "X=%d", &p.x);
    std::sscanf(g.c_str() + g.find("Y="), "Y=%d", &p.y);
    return p;
  }
  // A real click (press and release) at `at` within the window placed at `origin`.
  bool click(Point origin, Point at) {
    return xdotool("mousemove --sync " + std::to_string(origin.x + at.x) + " " + std::to_string(origin.y + at.y) +
                   " click 1");
  }
  std::string log() { return read_file((home_ / "stderr").string()).value_or(""); }

  XServer x_;
  PageServer pages_;
  fs::path home_;
  pid_t pid_ = 0;
  std::string window_;
};

// A press on the play label with no address shows its message for a moment; afterwards
// the window stays where it was while the pointer moves with no button held, and the next
// click lands where it is aimed.
TEST_F(ProgramOnX, PressOnThePlayLabelNeverMovesTheWindow) {
  ASSERT_TRUE(start_program()) << log();
  const Point origin = where();
  // 云播BN: 599,18 83 x 34 on the first inner page, which sits at 1,55.
  ASSERT_TRUE(click(origin, {1 + 599 + 41, 55 + 18 + 17}));
  ASSERT_TRUE(poll_until([&] { return log().find("tavlo: notice: 请输入有效的视频地址！") != std::string::npos; }, 20000))
      << log();
  ASSERT_TRUE(poll_until([&] { return log().find("tavlo: notice hidden") != std::string::npos; }, 20000)) << log();
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(xdotool("mousemove_relative --sync 50 35"));
  EXPECT_EQ(where(), origin) << "the window follows the pointer";

  // The search tab (177,15 120 x 40) opens the search page, which loads its advert.
  ASSERT_TRUE(click(origin, {177 + 60, 15 + 20}));
  EXPECT_TRUE(poll_until([&] { return pages_.hits("/SOFT/pop.html") > 0; }, 20000)) << "the click was swallowed";
  EXPECT_EQ(where(), origin);
}

// As the play button sends a link: every UTF-8 byte outside A-Z a-z 0-9 - . as %XX.
std::string encoded(const std::string& link) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : link) {
    if (std::isalnum(c) || c == '-' || c == '.') out += static_cast<char>(c);
    else out += {'%', hex[c >> 4], hex[c & 15]};
  }
  return out;
}

const std::string FIRST_LINK = "magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567&dn=first";

// `tavlo LINK` opens on the link as if pasted and played; a later start hands its link to
// the running window and ends at once; a later start without a link brings that window
// back to the front. One window throughout.
TEST_F(ProgramOnX, LinksGivenToTheProgramPlayInItsOneWindow) {
  ASSERT_TRUE(start_program({FIRST_LINK})) << log();
  EXPECT_TRUE(played(encoded(FIRST_LINK))) << pages_.target("/playapi.php") << "\n" << log();

  // A .torrent file named relative to another folder, as a file manager's terminal gives it.
  const fs::path folder = home_ / "下载";
  fs::create_directories(folder);
  std::ofstream(folder / "影片.torrent") << "d4:infod4:name1:xee";
  const Later second = later_start({"影片.torrent"}, folder);
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_LT(second.took.count(), 1000) << "the later start took " << second.took.count() << " ms";
  EXPECT_TRUE(played(encoded((folder / "影片.torrent").string()))) << pages_.target("/playapi.php") << "\n" << log();
  EXPECT_EQ(program_windows().size(), 1u);

  // Minimised, then a later start without a link: the window is shown again, in front.
  const int plays = pages_.hits("/playapi.php");
  ASSERT_TRUE(xdotool("windowminimize --sync " + window_));
  ASSERT_TRUE(poll_until([&] { return find_window().empty(); }, 20000)) << "the window did not minimise";
  const Later third = later_start({}, home_);
  EXPECT_EQ(third.status, 0) << third.err;
  EXPECT_TRUE(poll_until([&] { return find_window() == window_; }, 20000)) << "the window stayed minimised";
  EXPECT_TRUE(poll_until([&] { return run("xdotool getactivewindow").find(window_) == 0; }, 20000))
      << "the window is not the active one";
  EXPECT_EQ(pages_.hits("/playapi.php"), plays) << "a start without a link played something";
  EXPECT_EQ(program_windows().size(), 1u);
}

// A run that crashed leaves its socket file behind; the next start takes over instead of
// handing its link to nobody.
TEST_F(ProgramOnX, CrashedRunDoesNotStopTheNext) {
  ASSERT_TRUE(start_program()) << log();
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = 0;
  bool socket_left = false;
  for (const auto& e : fs::directory_iterator(runtime()))
    socket_left = socket_left || (e.is_socket() && e.path().extension() == ".socket");
  ASSERT_TRUE(socket_left) << "no socket file left to test with";

  const std::string link = "ed2k://|file|film.avi|1024|0123456789ABCDEF0123456789ABCDEF|/";
  ASSERT_TRUE(start_program({link})) << log();
  EXPECT_TRUE(played(encoded(link))) << pages_.target("/playapi.php") << "\n" << log();

  // And the new window takes later starts' links.
  const std::string next = "https://127.0.0.1:9/next.mp4";
  const Later later = later_start({next}, home_);
  EXPECT_EQ(later.status, 0) << later.err;
  EXPECT_TRUE(played(encoded(next))) << pages_.target("/playapi.php") << "\n" << log();
}

}  // namespace
}  // namespace tavlo::test
