// The now-playing page without a play-API page: which way each link goes from 云播BN, the
// built-in player in the browser's place (offscreen, without a picture), leaving and coming
// back, closing, a second play over the first.
#include <filesystem>

#include "playback_gui_fixture.h"
#include "stream/stream.h"

namespace tavlo::test {
namespace {

const PlaybackState& state() { return page().player()->core().state(); }
bool playing() { return page().player() && state().loaded && state().position > 0.3; }
// The film now open has an audio track in `codec` (there is no sound device offscreen, so the
// track is known but not decoded).
bool audio_track(const char* codec) {
  for (const MediaTrack& t : state().tracks)
    if (t.type == "audio" && t.codec == codec) return true;
  return false;
}

TEST_F(PlaybackTest, LinksTheBuiltInPlayerCannotOpenOnlyGiveANotice) {
  for (const char* link : {"ed2k://|file|a.mkv|1|0123456789ABCDEF0123456789ABCDEF|/", "thunder://QUFodHRwOi8vYVpa",
                           "mms://127.0.0.1/live", "rtsp://127.0.0.1/live", "flashget://abc"}) {
    SCOPED_TRACE(link);
    const int shown = main_pages()->currentIndex();
    press_play(QString::fromUtf8(link));  // returns after the notice's flash
    EXPECT_EQ(control<QLabel>("提示框提示标签")->text(), QString::fromUtf8(PLAYER_CANNOT_OPEN_TEXT));
    EXPECT_EQ(main_pages()->currentIndex(), shown) << "nothing else happens";
    EXPECT_TRUE(page().player() == nullptr || !page().player()->root()->isVisible());
    const QString browsed = control<Browser>("正在播放浏览器")->current_address();
    EXPECT_TRUE(browsed.isEmpty() || browsed == QStringLiteral("about:blank")) << browsed.toStdString();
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
  ASSERT_TRUE(wait_until([] { return playing() && audio_track("ac3"); }, 30000)) << state().tracks.size();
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

// Files the play engine keeps in its cache folder now.
int cached_files() {
  const std::string folder = stream::stream_cache_folder();
  if (folder.empty() || !std::filesystem::exists(folder)) return 0;
  int files = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
    if (e.is_regular_file()) ++files;
  return files;
}

// A magnet goes through the play engine on the sandbox's loopback swarm: the page says how the
// wait goes, the film plays from the engine's address, the bar shows what the engine holds,
// and closing the tab releases the stream and leaves nothing in the cache.
TEST_F(PlaybackTest, AMagnetPlaysThroughTheEngineAndClosingEmptiesTheCache) {
  press_play(QString::fromStdString(magnet_of("tavlo-h264-ac3-subs.mkv")));
  EXPECT_EQ(page().way(), PlayWay::engine);
  ASSERT_NE(page().player(), nullptr);
  const QString waiting = page().player()->line();
  EXPECT_TRUE(waiting.startsWith(QString::fromUtf8("正在获取影片信息")) ||
              waiting.startsWith(QString::fromUtf8("正在缓冲")))
      << waiting.toStdString();
  ASSERT_TRUE(wait_until([] { return playing() && state().position > 1; }, 30000))
      << page().player()->line().toStdString();
  EXPECT_FALSE(page().player()->line().startsWith(QString::fromUtf8("正在"))) << "the waiting line goes once it plays";
  EXPECT_TRUE(audio_track("ac3"));
  EXPECT_GT(cached_files(), 0);
  page().close();
  EXPECT_FALSE(state().loaded);
  EXPECT_TRUE(wait_until([] { return cached_files() == 0; }, 15000)) << cached_files() << " files left";
}

// A second magnet over the first: the first stream is released, the second plays.
TEST_F(PlaybackTest, ASecondMagnetReplacesTheFirst) {
  press_play(QString::fromStdString(magnet_of("tavlo-h264-aac.mp4")));
  ASSERT_TRUE(wait_until(playing, 30000)) << page().player()->line().toStdString();
  press_play(QString::fromStdString(magnet_of("tavlo-hevc-aac.mp4")));
  ASSERT_TRUE(wait_until([] { return playing() && state().video_codec.find("hevc") != std::string::npos; }, 30000))
      << state().video_codec << " " << page().player()->line().toStdString();
  page().close();
  EXPECT_TRUE(wait_until([] { return cached_files() == 0; }, 15000)) << cached_files() << " files left";
}

// A magnet nobody seeds: the page says it waits for the metadata (the bound itself is the
// engine's, tested there); closing gives up the wait and leaves nothing behind.
TEST_F(PlaybackTest, AMagnetNobodySeedsWaitsForItsMetadataUntilClosed) {
  press_play(QStringLiteral("magnet:?xt=urn:btih:00112233445566778899AABBCCDDEEFF00112233"));
  ASSERT_NE(page().player(), nullptr);
  EXPECT_TRUE(wait_until([] { return page().player()->line().contains(QStringLiteral("/ 60")); }, 5000))
      << page().player()->line().toStdString();
  page().close();
  EXPECT_TRUE(wait_until([] { return cached_files() == 0; }, 15000));
}

}  // namespace
}  // namespace tavlo::test
