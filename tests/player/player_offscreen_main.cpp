// The player where there is no GL at all (the offscreen platform, no display): it plays
// without a picture.
#include <gtest/gtest.h>

#include <QDir>
#include <cstdio>
#include <cstdlib>

#include "platform/exit_now.h"
#include "player_fixture.h"

namespace tavlo::test {
PlayerSuite* suite = nullptr;
}  // namespace tavlo::test

int main(int argc, char** argv) {
  using namespace tavlo::test;
  ::unsetenv("DISPLAY");  // no GLX for the offscreen platform either
  const std::string home = prepare_gui_environment("tavlo-player-offscreen");
  if (home.empty()) return 2;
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
    rc = run_gui_suite(argc, argv, "tavlo-player-offscreen-tests", [&] {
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
  tavlo::exit_now(rc);
}
