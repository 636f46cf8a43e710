// What the player's suites share: the films made for the run, the server that serves them,
// and one player on a window of the main window's size for the whole suite.
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <QTest>
#include <string>

#include "film_server.h"
#include "gui_harness.h"
#include "player/mpv_core.h"
#include "player/player.h"
#include "test_films.h"

namespace tavlo::test {

struct PlayerSuite {
  TestFilms films;
  FilmServer* server = nullptr;
  Player* player = nullptr;
  std::string ended;   // the last failure handed to on_ended ("-" before any)
  int endings = 0;
};
extern PlayerSuite* suite;

inline Player& player() { return *suite->player; }
inline MpvCore& core() { return suite->player->core(); }
inline QWidget* picture() { return suite->player->picture(); }
inline const PlaybackState& state() { return suite->player->core().state(); }
inline std::string film_url(const std::string& file) {
  return suite->server->url("/films/" + file.substr(file.rfind('/') + 1));
}

// Each test starts from a stopped player in its place.
class PlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    player().stop();
    player().show();
    suite->ended = "-";
    suite->endings = 0;
  }
  void TearDown() override { player().stop(); }

  // Opens `file` and waits until it plays: `frames` frames drawn (0: its position moved).
  bool play_until_running(const std::string& file, int frames) {
    player().open(film_url(file));
    return wait_until(
        [&] { return frames > 0 ? core().frames_drawn() >= frames : state().loaded && state().position > 0.5; },
        30000);
  }
};

}  // namespace tavlo::test
