// The now-playing page without a play-API page: which way each link goes from 云播BN, the
// built-in player in the browser's place (offscreen, without a picture), leaving and coming
// back, closing, a second play over the first.
#include "playback_gui_fixture.h"

namespace tavlo::test {
namespace {

const PlaybackState& state() { return page().player()->core().state(); }
bool playing() { return page().player() && state().loaded && state().position > 0.3; }

TEST_F(PlaybackTest, LinksTheBuiltInPlayerCannotOpenOnlyGiveANotice) {
  for (const char* link : {"ed2k://|file|a.mkv|1|0123456789ABCDEF0123456789ABCDEF|/", "thunder://QUFodHRwOi8vYVpa",
                           "mms://127.0.0.1/live", "rtsp://127.0.0.1/live", "flashget://abc"}) {
    SCOPED_TRACE(link);
    const int shown = main_pages()->currentIndex();
    press_play(QString::fromUtf8(link));  // returns after the notice's flash
    EXPECT_EQ(control<QLabel>("提示框提示标签")->text(), QString::fromUtf8(PLAYER_CANNOT_OPEN_TEXT));
    EXPECT_EQ(main_pages()->currentIndex(), shown) << "nothing else happens";
    EXPECT_TRUE(page().player() == nullptr || !page().player()->root()->isVisible());
    EXPECT_EQ(control<Browser>("正在播放浏览器")->current_address(), QString());
  }
}

TEST_F(PlaybackTest, AnHttpLinkPlaysInThePlayerWithoutPictureOffscreen) {
  press_play(QString::fromStdString(" " + served(the_films->mp4) + " "));
  EXPECT_TRUE(on_now_playing());
  EXPECT_EQ(page().way(), PlayWay::player);
  ASSERT_NE(page().player(), nullptr);
  EXPECT_TRUE(page().player()->root()->isVisible());
  EXPECT_FALSE(control<Browser>("正在播放浏览器")->isVisible());
  EXPECT_FALSE(control<QLabel>("载入图片框")->isVisible());
  ASSERT_TRUE(wait_until(playing, 30000)) << page().player()->line().toStdString();
  const double at = state().position;
  EXPECT_TRUE(wait_until([&] { return state().position > at + 1; }, 10000));
}

TEST_F(PlaybackTest, LeavingThePageStopsThePlayerAndComingBackPicksItUp) {
  press_play(QString::fromStdString(served(the_films->mp4)));
  ASSERT_TRUE(wait_until([] { return playing() && state().position > 2; }, 30000));
  the_room->shell.show_page(Page::search);
  EXPECT_FALSE(state().loaded) << "leaving stops it";
  const int asked = the_film_server->hits("/films/film.mp4");
  // Stopped, it asks for nothing more.
  EXPECT_FALSE(wait_until([&] { return the_film_server->hits("/films/film.mp4") > asked; }, 1500));
  the_room->shell.show_page(Page::now_playing);
  ASSERT_TRUE(wait_until(playing, 30000));
  EXPECT_GE(state().position, 2) << "it goes on from where it was";
}

TEST_F(PlaybackTest, ClosingStopsThePlayerAndASecondPlayReplacesTheFirst) {
  press_play(QString::fromStdString(served(the_films->mp4)));
  ASSERT_TRUE(wait_until(playing, 30000));
  press_play(QString::fromStdString(served(the_films->mkv)));
  ASSERT_TRUE(wait_until([] { return playing() && state().audio_codec.find("ac3") != std::string::npos; }, 30000))
      << state().audio_codec;
  page().close();
  EXPECT_FALSE(state().loaded);
  EXPECT_FALSE(page().player()->root()->isVisible());
  // Coming back after a close picks nothing up.
  the_room->shell.show_page(Page::now_playing);
  EXPECT_FALSE(wait_until([] { return state().loaded; }, 1500));
}

TEST_F(PlaybackTest, TheCloudsWebPlayerStillOpensInTheBrowser) {
  press_play(QString::fromStdString(served(the_films->mp4)));
  ASSERT_TRUE(wait_until(playing, 30000));
  const std::string address = the_film_server->url("/films/missing.html");
  page().play(address, PlayRoute::direct);
  EXPECT_EQ(page().way(), PlayWay::web_page);
  EXPECT_FALSE(state().loaded) << "the film before stops";
  EXPECT_FALSE(page().player()->root()->isVisible());
  EXPECT_TRUE(control<Browser>("正在播放浏览器")->isVisible());
  EXPECT_TRUE(wait_until([&] { return the_film_server->hits("/films/missing.html") > 0; }, 30000));
}

}  // namespace
}  // namespace tavlo::test
