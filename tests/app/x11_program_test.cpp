// The real program, as a process on a private X server with a window manager, driven with
// xdotool the way a user's pointer drives it; watched from outside (window geometry, the
// pages it asks for, its TAVLO_DEBUG log).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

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

  // Starts the program and waits for its window; false when it did not show.
  bool start_program() {
    const std::string log = (home_ / "stderr").string();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setenv("HOME", home_.c_str(), 1);
      ::setenv("DISPLAY", x_.display().c_str(), 1);
      ::setenv("QT_QPA_PLATFORM", "xcb", 1);
      ::setenv("TAVLO_DEBUG", "1", 1);
      ::setenv("TAVLO_HOSTS", (home_ / "hosts.ini").c_str(), 1);
      ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
      ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox", 1);
      for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) ::unsetenv(v);
      if (!std::freopen(log.c_str(), "w", stderr)) ::_exit(126);
      ::execl(TAVLO_EXE, TAVLO_EXE, static_cast<char*>(nullptr));
      ::_exit(127);
    }
    return poll_until([&] { return !(window_ = find_window()).empty(); }, 60000) &&
           poll_until([&] { return pages_.hits("/SOFT/Main.html") > 0; }, 60000);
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

}  // namespace
}  // namespace tavlo::test
