// The built-in player on a real X server: frames drawn on screen, the keys and mouse of every
// player, the bar, the menu of subtitles and audio tracks, the common forms with picture and
// sound, and every failure said on the page.
#include <QApplication>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <algorithm>

#include "player_fixture.h"
#include "pulse_sink.h"

namespace tavlo::test {

extern PulseSink* pulse;

namespace {

// What the screen shows where `w` is (the X server's picture, as a screenshot has it).
QImage on_screen(QWidget* w) {
  const QPoint at = w->mapToGlobal(QPoint(0, 0));
  return QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), w->width(), w->height()).toImage();
}

// How much of a picture is not black: a drawn test pattern is mostly colour.
double lit_share(const QImage& image) {
  if (image.isNull()) return 0;
  long lit = 0, all = 0;
  for (int y = 0; y < image.height(); y += 4)
    for (int x = 0; x < image.width(); x += 4, ++all)
      if (qGray(image.pixel(x, y)) > 24) ++lit;
  return all ? static_cast<double>(lit) / all : 0;
}

// The interval over which a playing film would change its picture many times (25 frames a
// second): a paused one must not.
constexpr int STILL_OBSERVED_MS = 1000;

TEST_F(PlayerTest, FramesAdvanceOnScreenAndSpaceStopsThem) {
  ASSERT_TRUE(play_until_running(suite->films.mp4, 3)) << player().line().toStdString();
  EXPECT_TRUE(player().drawing());
  const QImage first = on_screen(picture());
  EXPECT_GT(lit_share(first), 0.5) << "the test pattern is on screen";
  EXPECT_TRUE(wait_until([&] { return on_screen(picture()) != first; }, 5000)) << "the picture moves";

  QTest::keyClick(picture(), Qt::Key_Space);
  ASSERT_TRUE(wait_until([] { return state().paused; }, 5000));
  // The last frame may still be on its way when the pause lands.
  const double at = state().position;
  ASSERT_TRUE(wait_until([&] { return state().position == at; }, 5000));
  const QImage paused = on_screen(picture());
  EXPECT_FALSE(wait_until([&] { return on_screen(picture()) != paused; }, STILL_OBSERVED_MS))
      << "a paused film stands still";
  EXPECT_EQ(state().position, at);

  QTest::keyClick(picture(), Qt::Key_Space);
  EXPECT_TRUE(wait_until([&] { return !state().paused && on_screen(picture()) != paused; }, 5000));
}

TEST_F(PlayerTest, KeysAndMouseDriveThePlayer) {
  ASSERT_TRUE(play_until_running(suite->films.mp4, 3));
  // Arrows seek five seconds either way.
  QTest::keyClick(picture(), Qt::Key_Space);
  ASSERT_TRUE(wait_until([] { return state().paused; }, 5000));
  double at = state().position;
  QTest::keyClick(picture(), Qt::Key_Right);
  ASSERT_TRUE(wait_until([&] { return std::abs(state().position - (at + 5)) < 0.6; }, 10000)) << state().position;
  at = state().position;
  QTest::keyClick(picture(), Qt::Key_Left);
  ASSERT_TRUE(wait_until([&] { return std::abs(state().position - (at - 5)) < 0.6; }, 10000)) << state().position;
  // Up and down: the volume in steps; m mutes and unmutes.
  const double volume = state().volume;
  QTest::keyClick(picture(), Qt::Key_Down);
  EXPECT_TRUE(wait_until([&] { return state().volume == volume - 5; }, 5000)) << state().volume;
  QTest::keyClick(picture(), Qt::Key_Up);
  EXPECT_TRUE(wait_until([&] { return state().volume == volume; }, 5000)) << state().volume;
  QTest::keyClick(picture(), Qt::Key_M);
  EXPECT_TRUE(wait_until([] { return state().muted; }, 5000));
  QTest::keyClick(picture(), Qt::Key_M);
  EXPECT_TRUE(wait_until([] { return !state().muted; }, 5000));
  // A click pauses and resumes.
  QTest::mouseClick(picture(), Qt::LeftButton);
  EXPECT_TRUE(wait_until([] { return !state().paused; }, 5000));
  QTest::mouseClick(picture(), Qt::LeftButton);
  EXPECT_TRUE(wait_until([] { return state().paused; }, 5000));
  QTest::mouseClick(picture(), Qt::LeftButton);
  ASSERT_TRUE(wait_until([] { return !state().paused; }, 5000));
}

// Full screen by f or a double click: the window covers the screen with the player over the
// whole of it, drawing all along; Esc or f puts it back in its place on the page.
TEST_F(PlayerTest, FullScreenAndBack) {
  ASSERT_TRUE(play_until_running(suite->films.mp4, 3));
  QWidget* home = player().root()->parentWidget();
  const QRect place = player().root()->geometry();
  const QSize screen = QGuiApplication::primaryScreen()->size();
  for (int way = 0; way < 2; ++way) {
    if (way == 0) {
      QTest::keyClick(picture(), Qt::Key_F);
    } else {
      QTest::mouseDClick(picture(), Qt::LeftButton);
    }
    ASSERT_TRUE(wait_until([&] { return player().root()->window()->isFullScreen() && player().root()->size() == screen; },
                           10000))
        << player().root()->size().width() << "x" << player().root()->size().height();
    EXPECT_EQ(player().root()->mapToGlobal(QPoint(0, 0)), QPoint(0, 0));
    EXPECT_TRUE(player().full_screen());
    EXPECT_FALSE(state().paused) << "the double click's first press was taken back";
    const std::int64_t drawn = core().frames_drawn();
    const QImage big = on_screen(picture());
    EXPECT_TRUE(wait_until([&] { return core().frames_drawn() > drawn + 10 && on_screen(picture()) != big; }, 10000))
        << "frames go on in full screen";
    EXPECT_GT(lit_share(on_screen(picture())), 0.3);
    QTest::keyClick(picture(), way == 0 ? Qt::Key_Escape : Qt::Key_F);
    ASSERT_TRUE(wait_until([&] { return !player().root()->window()->isFullScreen(); }, 10000));
    EXPECT_EQ(player().root()->parentWidget(), home);
    EXPECT_EQ(player().root()->geometry(), place);
    EXPECT_TRUE(wait_until([&] { return player().root()->window()->size() == QSize(700, 455); }, 10000));
    EXPECT_TRUE(picture()->hasFocus());
    const std::int64_t back = core().frames_drawn();
    EXPECT_TRUE(wait_until([&] { return core().frames_drawn() > back + 10; }, 10000)) << "and on the page again";
  }
}

TEST_F(PlayerTest, BarShowsWhereTheFilmIsAndSeeksOnAClick) {
  ASSERT_TRUE(play_until_running(suite->films.mp4, 3));
  QTest::keyClick(picture(), Qt::Key_Space);
  ASSERT_TRUE(wait_until([] { return state().paused && state().duration > 0; }, 5000));
  auto* bar = suite->player->root()->findChild<QLabel*>(QString::fromUtf8("播放进度条"));
  ASSERT_NE(bar, nullptr);
  EXPECT_LE(bar->height(), 24) << "a thin bar";
  // Three quarters of the track (8 px inset each side, 112 px of time text at the right).
  const int track = bar->width() - 16 - 112;
  QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(8 + track * 3 / 4, bar->height() / 2));
  const double want = state().duration * 0.75;
  ASSERT_TRUE(wait_until([&] { return std::abs(state().position - want) < 0.6; }, 10000)) << state().position;
  // The played part is drawn up to there, not beyond.
  ASSERT_TRUE(wait_until([&] {
    const QImage img = bar->pixmap().toImage();
    const int y = bar->height() / 2;
    return !img.isNull() && img.pixelColor(8 + track / 2, y) == QColor(0x2a, 0xa5, 0xde) &&
           img.pixelColor(8 + track * 9 / 10, y) != QColor(0x2a, 0xa5, 0xde);
  }, 5000));
}

// The film's tracks, as the right-click menu offers them; `pick` is triggered (by its text)
// while the menu is open, and the menu's texts are returned.
QStringList menu_items(const char* submenu, const QString& pick = {}) {
  QStringList items;
  QTimer::singleShot(0, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;
    if (auto* sub = menu->findChild<QMenu*>(QString::fromUtf8(submenu))) {
      for (QAction* a : sub->actions()) {
        items << a->text();
        if (!pick.isEmpty() && a->text() == pick) a->trigger();
      }
    }
    menu->close();
  });
  QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(10, 10), picture()->mapToGlobal(QPoint(10, 10)));
  QApplication::sendEvent(picture(), &e);
  return items;
}

TEST_F(PlayerTest, SubtitlesAndAudioTracksAreOfferedInTheMenu) {
  ASSERT_TRUE(play_until_running(suite->films.mkv, 3));
  const QString chinese = QString::fromUtf8("中文 [chi] (subrip)");
  const QStringList subs = menu_items("字幕");
  ASSERT_EQ(subs, (QStringList{QString::fromUtf8("关闭字幕"), chinese}));
  EXPECT_TRUE(core().property("sub-text").empty()) << "the subtitles start off";
  menu_items("字幕", chinese);
  EXPECT_TRUE(wait_until([] { return core().property("sub-text") == TestFilms::SUBTITLE; }, 10000))
      << core().property("sub-text");
  const QStringList audio = menu_items("音轨");
  ASSERT_EQ(audio.size(), 1);
  EXPECT_TRUE(audio[0].contains(QStringLiteral("ac3"))) << audio[0].toStdString();
  menu_items("字幕", QString::fromUtf8("关闭字幕"));
  EXPECT_TRUE(wait_until([] { return core().property("sub-text").empty(); }, 10000));
}

// Picture and sound for each common form: frames drawn, the codecs decoding, the sound on
// the PulseAudio sink (the films carry a steady tone).
TEST_F(PlayerTest, CommonFormsPlayWithPictureAndSound) {
  const struct {
    std::string file;
    const char* video;
    const char* audio;
  } forms[] = {
      {suite->films.mp4, "h264", "aac"},
      {suite->films.mkv, "h264", "ac3"},
      {suite->films.hevc, "hevc", "aac"},
  };
  for (const auto& f : forms) {
    SCOPED_TRACE(f.file);
    ASSERT_TRUE(play_until_running(f.file, 10)) << player().line().toStdString();
    EXPECT_NE(state().video_codec.find(f.video), std::string::npos) << state().video_codec;
    EXPECT_TRUE(wait_until([] { return state().audio_output == "pulse"; }, 10000)) << state().audio_output;
    EXPECT_NE(state().audio_codec.find(f.audio), std::string::npos) << state().audio_codec;
    EXPECT_GT(lit_share(on_screen(picture())), 0.5);
    // The tone is a quarter of full scale; silence or a muted stream stays near zero.
    EXPECT_GT(pulse->loudest_sample(1000), 2000) << "the sink hears the film";
    player().stop();
  }
}

TEST_F(PlayerTest, FailuresAreSaidAndTheFilmStops) {
  const struct {
    std::string url;
    const char* said;
  } cases[] = {
      {film_url(suite->films.sound_only), "这个文件里没有视频画面，无法播放。"},
      {film_url(suite->films.undecodable), "无法解码这部影片的画面，无法播放。"},
      {suite->server->url("/broken/film.mp4"), "影片在播放中断开了，播放已停止。"},
      {suite->server->url("/films/missing.mp4"), "无法打开这部影片。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    suite->ended = "-";
    player().open(c.url);
    ASSERT_TRUE(wait_until([] { return suite->ended != "-"; }, 90000))
        << player().line().toStdString() << " buffering " << state().buffering << " at " << state().position
        << " of " << state().duration << " paused " << state().paused << " loaded " << state().loaded;
    EXPECT_EQ(suite->ended, c.said);
    EXPECT_EQ(player().line(), QString::fromUtf8(c.said));
    EXPECT_FALSE(state().loaded);
  }
}

}  // namespace
}  // namespace tavlo::test
