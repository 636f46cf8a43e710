// The player on a real X server with a window manager (Xvfb, openbox): Mesa's software GL
// draws its picture, and a private PulseAudio null sink takes its sound. The program starts
// them itself and ends them however it ends.
#include <gtest/gtest.h>

#include <QDir>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/exit_now.h"
#include "player_fixture.h"
#include "pulse_sink.h"
#include "x_server.h"

namespace tavlo::test {
PlayerSuite* suite = nullptr;
PulseSink* pulse = nullptr;
}  // namespace tavlo::test

int main(int argc, char** argv) {
  using namespace tavlo::test;
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  const std::string home = prepare_gui_environment("tavlo-player-x11");
  if (home.empty()) return 2;
  auto x = std::make_unique<XServer>();
  if (!x->start(true)) {
    std::fprintf(stderr, "player tests: Xvfb with openbox did not start\n");
    return 2;
  }
  ::setenv("DISPLAY", x->display().c_str(), 1);
  ::unsetenv("WAYLAND_DISPLAY");
  auto sink = std::make_unique<PulseSink>();
  QDir().mkpath(QString::fromStdString(home + "/pulse"));
  if (!sink->start(home + "/pulse")) {
    std::fprintf(stderr, "player tests: PulseAudio with a null sink did not start (scripts/setup.sh installs it)\n");
    return 2;
  }
  pulse = sink.get();
  PlayerSuite s;
  if (!make_test_films(home + "/films", &s.films)) {
    std::fprintf(stderr, "player tests: ffmpeg could not make the films\n");
    return 2;
  }
  int rc = 2;
  {
    FilmServer server(s.films.dir);
    s.server = &server;
    suite = &s;
    rc = run_gui_suite(argc, argv, "tavlo-player-x11-tests", [&] {
      RoomWindow window;
      tavlo::Player p(window.window(), QRect(1, 55, 698, 374));
      p.on_ended = [&](const QString& failure) {
        s.ended = failure.toStdString();
        s.endings += 1;
      };
      s.player = &p;
      window.show();
      const int result = RUN_ALL_TESTS();
      p.stop();
      s.player = nullptr;
      window.take_down();
      return result;
    });
  }
  QDir(QString::fromUtf8(home.c_str())).removeRecursively();
  sink.reset();
  x.reset();
  tavlo::exit_now(rc);
}
