// Time from a press on 云播BN to the first frame the built-in player draws, in the real
// program on a private X server (Xvfb, openbox; Mesa's software GL) with a PulseAudio null
// sink, for the substitute services' faststart MP4 (H.264/AAC) and MKV (H.264/AC3) pasted as
// magnets of their loopback swarm. Baseline, same run, same program: the same files pasted
// as plain http addresses of a loopback file server, so the ratio is what the play engine
// adds (metadata, first and last pieces) over the player's own start. Each play ends by
// closing the now-playing tab, which empties the cache: every magnet starts from nothing.
// A plain program: each repetition is seconds of wall time.
//
//   first_frame_bench [--runs N]
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "poll_until.h"
#include "pulse_sink.h"
#include "sandbox/sandbox.h"
#include "x_server.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

std::string display;
std::string log_path;

int sh(const std::string& command) { return std::system(("DISPLAY=" + display + " " + command).c_str()); }

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  if (v.empty()) return 0;
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

struct Window {
  int x = 0, y = 0;
  bool click(int dx, int dy) const {
    return sh("xdotool mousemove --sync " + std::to_string(x + dx) + " " + std::to_string(y + dy) + " click 1") == 0;
  }
};

// Pastes `link` into 云播地址框, presses 云播BN and returns the milliseconds to the first frame
// (-1 when none came within a minute); then closes the tab, waits for the cache to empty and
// goes back to the cloud-play page.
double play_once(const Window& w, const std::string& link, const fs::path& cache) {
  // 云播地址框 196,18 (400 x 34), 云播BN 599,18 (83 x 34) on the first page at 1,55.
  w.click(1 + 196 + 200, 55 + 18 + 17);
  sh("xdotool key ctrl+a BackSpace");
  sh("xdotool type --delay 2 '" + link + "'");
  const int before = count_of(slurp(log_path), "player: first frame");
  const auto pressed = Clock::now();
  w.click(1 + 599 + 41, 55 + 18 + 17);
  double ms = -1;
  if (tavlo::test::poll_until([&] { return count_of(slurp(log_path), "player: first frame") > before; }, 60000))
    ms = std::chrono::duration<double, std::milli>(Clock::now() - pressed).count();
  // 关闭正在播放 at 520,17 (14 x 16) on the window.
  w.click(520 + 7, 17 + 8);
  tavlo::test::poll_until([&] {
    std::error_code ec;
    if (!fs::exists(cache, ec)) return true;
    for (auto it = fs::recursive_directory_iterator(cache, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      if (it->is_regular_file(ec) && it->path().extension() != ".lock") return false;
    return true;
  }, 30000);
  // Closing the tab shows the search page: 我的影片BN (16,15, 160 x 40) brings the cloud-play
  // page back.
  w.click(16 + 80, 15 + 20);
  std::fprintf(stderr, "%s: %.0f ms\n", link.c_str(), ms);
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));

  char t[] = "/tmp/tavlo-first-frame-XXXXXX";
  const fs::path home = ::mkdtemp(t);
  tavlo::test::XServer x;
  if (!x.start(true)) return std::fprintf(stderr, "Xvfb with openbox did not start\n"), 2;
  display = x.display();
  fs::create_directories(home / "pulse");
  tavlo::test::PulseSink pulse;
  if (!pulse.start((home / "pulse").string())) return std::fprintf(stderr, "PulseAudio did not start\n"), 2;

  tavlo::sandbox::Options opt;
  opt.ports_from = 0;
  opt.state_dir = (home / "sandbox").string();
  opt.films = true;
  tavlo::sandbox::Sandbox box(opt);
  std::string err;
  if (!box.start(&err)) return std::fprintf(stderr, "sandbox: %s\n", err.c_str()), 2;
  box.write_hosts((home / "hosts.ini").string());

  // The baseline's server: the same files, plain http with byte ranges.
  httplib::Server files;
  files.set_mount_point("/", (home / "sandbox/films").string());
  const int port = files.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { files.listen_after_bind(); });

  struct Case {
    const char* name;
    const char* file;
    std::string magnet, http;
    std::vector<double> engine, direct;
  };
  std::vector<Case> cases = {{"faststart MP4, H.264/AAC", "tavlo-h264-aac.mp4", {}, {}, {}, {}},
                             {"MKV, H.264/AC3", "tavlo-h264-ac3-subs.mkv", {}, {}, {}, {}}};
  for (Case& c : cases) {
    for (const auto& f : box.films())
      if (fs::path(f.file).filename() == c.file) c.magnet = "magnet:?xt=urn:btih:" + f.hash;
    c.http = "http://127.0.0.1:" + std::to_string(port) + "/" + c.file;
    if (c.magnet.empty()) return std::fprintf(stderr, "no film %s\n", c.file), 2;
  }

  log_path = (home / "stderr").string();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("DISPLAY", display.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ::setenv("TAVLO_DEBUG", "1", 1);
    ::setenv("TAVLO_HOSTS", (home / "hosts.ini").c_str(), 1);
    ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox", 1);
    for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) ::unsetenv(v);
    if (!std::freopen(log_path.c_str(), "w", stderr)) ::_exit(126);
    ::execl(TAVLO_EXE, TAVLO_EXE, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  Window w;
  std::string id;
  tavlo::test::poll_until([&] {
    FILE* p = ::popen(("DISPLAY=" + display + " xdotool search --onlyvisible --pid " + std::to_string(pid) +
                       " --name '^Tavlo云播放影音盒$' 2>/dev/null").c_str(), "r");
    char buf[64] = {};
    if (p) {
      if (!std::fgets(buf, sizeof buf, p)) buf[0] = 0;
      ::pclose(p);
    }
    id = buf;
    return !id.empty();
  }, 60000);
  if (id.empty()) return std::fprintf(stderr, "the window did not show\n"), 2;
  {
    FILE* p = ::popen(("DISPLAY=" + display + " xdotool getwindowgeometry --shell " + id).c_str(), "r");
    char buf[512] = {};
    const std::size_t n = p ? std::fread(buf, 1, sizeof buf - 1, p) : 0;
    if (p) ::pclose(p);
    const std::string g(buf, n);
    std::sscanf(g.c_str() + g.find("X="), "X=%d", &w.x);
    std::sscanf(g.c_str() + g.find("Y="), "Y=%d", &w.y);
  }
  const fs::path cache = home / ".cache/tavlo/stream";
  // One play of each kind first: the engine's session and the player's GL start once per
  // process and are not counted.
  play_once(w, cases[0].http, cache);
  play_once(w, cases[0].magnet, cache);
  for (int r = 0; r < runs; ++r)
    for (Case& c : cases) {
      c.direct.push_back(play_once(w, c.http, cache));
      c.engine.push_back(play_once(w, c.magnet, cache));
    }
  std::printf("%-26s %12s %12s %12s %8s\n", "press to first frame", "engine ms", "(low-high)", "http ms", "ratio");
  for (const Case& c : cases) {
    const auto [elo, ehi] = std::minmax_element(c.engine.begin(), c.engine.end());
    std::printf("%-26s %12.0f %5.0f-%-6.0f %12.0f %8.2f\n", c.name, median(c.engine), *elo, *ehi, median(c.direct),
                median(c.engine) / std::max(1.0, median(c.direct)));
  }
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  files.stop();
  serving.join();
  box.stop();
  std::error_code ec;
  fs::remove_all(home, ec);
  return 0;
}
