// The play room's pages on one window for the whole suite, offscreen (no GL: the built-in
// player plays without a picture), against an in-process sandbox whose hosts file names no
// play-API page, so plays take the built-in routes; films made for the run are served on
// loopback for the http route; the sandbox's swarm serves the magnets.
#include <gtest/gtest.h>

#include <QDir>
#include <cstdlib>

#include "playback_gui_fixture.h"
#include "platform/hosts.h"
#include "sandbox_suite.h"

namespace tavlo::test {
sandbox::Sandbox* the_sandbox = nullptr;
PlaybackRoom* the_room = nullptr;
TestFilms* the_films = nullptr;
FilmServer* the_film_server = nullptr;
}  // namespace tavlo::test

int main(int argc, char** argv) {
  ::unsetenv("DISPLAY");  // no GLX for the offscreen platform
  tavlo::sandbox::Options opt;
  opt.films = true;  // its swarm seeds the films the magnets name
  std::string home;
  tavlo::test::run_window_suite_on_sandbox(argc, argv, "tavlo-playback-gui", opt, tavlo::test::the_sandbox, &home,
                                           [&home] {
    using namespace tavlo::test;
    tavlo::load_hosts();
    TestFilms films;
    if (!make_test_films(home + "/films", &films)) {
      std::fprintf(stderr, "playback tests: ffmpeg could not make the films\n");
      return 2;
    }
    FilmServer server(films.dir);
    the_films = &films;
    the_film_server = &server;
    RoomWindow window;
    PlaybackRoom room(window.shell());
    the_room = &room;
    window.show();
    const int rc = RUN_ALL_TESTS();
    window.take_down();
    return rc;
  });
}
