// Without GL the player still plays (sound, position, keys); no picture is drawn.
#include "player_fixture.h"

namespace tavlo::test {
namespace {

TEST_F(PlayerTest, PlaysWithoutPictureWhereThereIsNoGl) {
  ASSERT_TRUE(play_until_running(suite->films.mp4, 0)) << player().line().toStdString();
  EXPECT_FALSE(player().drawing());
  EXPECT_EQ(core().frames_drawn(), 0);
  EXPECT_NE(state().video_codec.find("h264"), std::string::npos) << "decoded, not drawn: " << state().video_codec;
  const double at = state().position;
  EXPECT_TRUE(wait_until([&] { return state().position > at + 1; }, 10000));
  QTest::keyClick(picture(), Qt::Key_Space);
  EXPECT_TRUE(wait_until([] { return state().paused; }, 5000));
  EXPECT_EQ(suite->endings, 0) << suite->ended;
}

}  // namespace
}  // namespace tavlo::test
