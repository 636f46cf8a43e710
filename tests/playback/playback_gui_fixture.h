// The play room's pages on a room window, as the program makes them: the cloud-play page
// hands its link to the now-playing page.
#pragma once

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTest>

#include "film_server.h"
#include "gui_harness.h"
#include "platform/qt/browser.h"
#include "playback/page/cloud_play_page.h"
#include "playback/page/now_playing_page.h"
#include "player/mpv_core.h"
#include "player/player.h"
#include "sandbox/sandbox.h"
#include "shell/shell.h"
#include "test_films.h"

namespace tavlo::test {

struct PlaybackRoom {
  explicit PlaybackRoom(Shell& shell)
      : shell(shell),
        now_playing(shell),
        cloud_play(shell, [this](const std::string& link, PlayRoute route) { now_playing.play(link, route); }) {}
  Shell& shell;
  NowPlayingPage now_playing;
  CloudPlayPage cloud_play;
};

extern sandbox::Sandbox* the_sandbox;
extern PlaybackRoom* the_room;
extern TestFilms* the_films;
extern FilmServer* the_film_server;

inline NowPlayingPage& page() { return the_room->now_playing; }
inline QStackedWidget* main_pages() { return the_room->shell.main_pages(); }
inline bool on_now_playing() { return main_pages()->currentIndex() == 3; }

// Types `link` into 云播地址框 and presses 云播BN, as a user does.
inline void press_play(const QString& link) {
  auto* box = control<QLineEdit>("云播地址框");
  QTest::mouseClick(box, Qt::LeftButton);
  box->setText(link);
  QTest::mousePress(control<QLabel>("云播BN"), Qt::LeftButton);
}

// The magnet of the sandbox's film made as `file` ("tavlo-h264-aac.mp4", ...).
inline std::string magnet_of(const std::string& file) {
  for (const auto& f : the_sandbox->films())
    if (f.file.size() >= file.size() && f.file.compare(f.file.size() - file.size(), file.size(), file) == 0)
      return "magnet:?xt=urn:btih:" + f.hash;
  ADD_FAILURE() << "no film " << file;
  return {};
}

inline std::string served(const std::string& file) {
  return the_film_server->url("/films/" + file.substr(file.rfind('/') + 1));
}

class PlaybackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(wait_until_quiet());
    page().close();
    the_room->shell.show_page(Page::cloud_play);
    control<QLabel>("提示框")->hide();
  }
  void TearDown() override { page().close(); }
};

}  // namespace tavlo::test
