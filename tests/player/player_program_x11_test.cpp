// The real program as a process on a private X server with a window manager, against the
// substitute services and their loopback swarm, driven with xdotool as a user drives it: a
// catalogue magnet pasted into 云播地址框 and 云播BN pressed; the picture is read back from
// the screen, the sound from a private PulseAudio sink, the cache folder from the disk.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/files.h"
#include "poll_until.h"
#include "pulse_sink.h"
#include "sandbox/sandbox.h"
#include "x_server.h"

namespace tavlo::test {
namespace {

namespace fs = std::filesystem;

// Where the film is drawn on the window: the now-playing page lies at 1,55, 698 x 374, the
// player's bar takes the bottom 22 pixels of it.
constexpr int PICTURE_X = 1, PICTURE_Y = 55, PICTURE_W = 698, PICTURE_H = 352;

class PlayerProgramOnX : public ::testing::Test {
 protected:
  void SetUp() override {
    char t[] = "/tmp/tavlo-player-program-XXXXXX";
    home_ = ::mkdtemp(t);
    ASSERT_TRUE(x_.start(true)) << "Xvfb with openbox did not start";
    fs::create_directories(home_ / "pulse");
    ASSERT_TRUE(pulse_.start((home_ / "pulse").string())) << "PulseAudio with a null sink did not start";
    sandbox::Options opt;
    opt.ports_from = 0;
    opt.state_dir = (home_ / "sandbox").string();
    opt.films = true;
    box_ = std::make_unique<sandbox::Sandbox>(opt);
    std::string err;
    ASSERT_TRUE(box_->start(&err)) << err;
    ASSERT_TRUE(box_->write_hosts((home_ / "hosts.ini").string()));
  }
  void TearDown() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (box_) box_->stop();
    std::error_code ec;
    fs::remove_all(home_, ec);
  }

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
    return poll_until([&] { return !(window_ = find_window()).empty(); }, 60000);
  }

  std::string run(const std::string& command) {
    std::string out;
    FILE* p = ::popen(("DISPLAY=" + x_.display() + " " + command + " 2>/dev/null").c_str(), "r");
    if (!p) return out;
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
    return out;
  }
  bool xdotool(const std::string& args) {
    return std::system(("DISPLAY=" + x_.display() + " xdotool " + args).c_str()) == 0;
  }
  std::string find_window() {
    const std::string id = run("xdotool search --onlyvisible --pid " + std::to_string(pid_) +
                               " --name '^Tavlo云播放影音盒$'");
    return id.substr(0, id.find('\n'));
  }
  void locate() {
    const std::string g = run("xdotool getwindowgeometry --shell " + window_);
    std::sscanf(g.c_str() + g.find("X="), "X=%d", &x0_);
    std::sscanf(g.c_str() + g.find("Y="), "Y=%d", &y0_);
  }
  bool click(int x, int y) {
    return xdotool("mousemove --sync " + std::to_string(x0_ + x) + " " + std::to_string(y0_ + y) + " click 1");
  }
  // The screen where the film is drawn, as raw RGB bytes (what a screenshot holds).
  std::string picture() {
    return run("import -silent -window root -crop " + std::to_string(PICTURE_W) + "x" + std::to_string(PICTURE_H) +
               "+" + std::to_string(x0_ + PICTURE_X) + "+" + std::to_string(y0_ + PICTURE_Y) + " -depth 8 rgb:-");
  }
  static double lit_share(const std::string& rgb) {
    long lit = 0, all = 0;
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3 * 16, ++all)
      if (static_cast<unsigned char>(rgb[i]) + static_cast<unsigned char>(rgb[i + 1]) +
              static_cast<unsigned char>(rgb[i + 2]) > 72)
        ++lit;
    return all ? static_cast<double>(lit) / all : 0;
  }
  std::string log() { return read_file((home_ / "stderr").string()).value_or(""); }
  bool logged(const std::string& line) { return log().find(line) != std::string::npos; }
  int cached_files() {
    const fs::path root = home_ / ".cache/tavlo/stream";
    std::error_code ec;
    int files = 0;
    if (!fs::exists(root, ec)) return 0;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      // The running program's lock on its own folder holds no stream data.
      if (it->is_regular_file(ec) && it->path().extension() != ".lock") ++files;
    return files;
  }
  std::string magnet_of(const std::string& file) {
    for (const auto& f : box_->films())
      if (f.file.size() >= file.size() && f.file.compare(f.file.size() - file.size(), file.size(), file) == 0)
        return "magnet:?xt=urn:btih:" + f.hash;
    return {};
  }

  XServer x_;
  PulseSink pulse_;
  std::unique_ptr<sandbox::Sandbox> box_;
  fs::path home_;
  pid_t pid_ = 0;
  std::string window_;
  int x0_ = 0, y0_ = 0;
};

TEST_F(PlayerProgramOnX, APastedMagnetPlaysWithPictureAndSoundPausesAndClosingEmptiesTheCache) {
  const std::string magnet = magnet_of("tavlo-h264-ac3-subs.mkv");
  ASSERT_FALSE(magnet.empty());
  ASSERT_TRUE(start_program()) << log();
  locate();
  // 云播地址框 at 196,18 (400 x 34) and 云播BN at 599,18 (83 x 34) on the first page.
  ASSERT_TRUE(click(1 + 196 + 200, 55 + 18 + 17));
  ASSERT_TRUE(xdotool("type --delay 5 '" + magnet + "'"));
  ASSERT_TRUE(click(1 + 599 + 41, 55 + 18 + 17));
  ASSERT_TRUE(poll_until([&] { return logged("player: first frame"); }, 30000)) << log();

  // The first frame is drawn before the screen shows it: on a loaded machine the first
  // screenshot may still catch the page behind it.
  std::string first;
  EXPECT_TRUE(poll_until([&] {
    first = picture();
    return !first.empty() && lit_share(first) > 0.5;
  }, 5000)) << "the test pattern is on screen (lit share " << (first.empty() ? 0.0 : lit_share(first)) << ")";
  ASSERT_FALSE(first.empty()) << "import took no screenshot";
  EXPECT_TRUE(poll_until([&] { return picture() != first; }, 5000)) << "the picture moves";
  // The films carry a steady tone at a quarter of full scale.
  EXPECT_GT(pulse_.loudest_sample(1000), 2000) << "the sink hears the film";

  ASSERT_TRUE(xdotool("key space"));
  ASSERT_TRUE(poll_until([&] { return logged("player: pause on"); }, 5000)) << log();
  // The last frame may be on its way as the pause lands: the picture settles, then stays.
  std::string paused = picture();
  ASSERT_TRUE(poll_until([&] {
    const std::string now = picture();
    const bool same = now == paused;
    paused = now;
    return same;
  }, 5000));
  EXPECT_FALSE(poll_until([&] { return picture() != paused; }, 1500)) << "a paused film stands still";
  EXPECT_GT(cached_files(), 0) << "the engine keeps the film while it plays";

  // 关闭正在播放 at 520,17 (14 x 16) on the window.
  ASSERT_TRUE(click(520 + 7, 17 + 8));
  EXPECT_TRUE(poll_until([&] { return cached_files() == 0; }, 20000)) << cached_files() << " files left";
}

}  // namespace
}  // namespace tavlo::test
