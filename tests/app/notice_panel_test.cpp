#include <QElapsedTimer>
#include <QTimer>
#include <thread>

#include "gui_fixture.h"
#include "shell/notice_panel.h"
#include "web/text.h"

namespace tavlo::test {
namespace {

QLabel* panel() { return control<QLabel>("提示框"); }
const NoticePanel& notice() { return main_window()->shell().notice(); }

TEST_F(GuiTest, ShowNoticePlacesThePanelAt208By199AndKeepsItThere) {
  notice().show();
  EXPECT_TRUE(panel()->isVisible());
  EXPECT_EQ(panel()->pos(), QPoint(208, 199));
  notice().show();
  EXPECT_EQ(panel()->pos(), QPoint(208, 199));
  EXPECT_EQ(panel()->height(), 40);
}

TEST_F(GuiTest, FlashNoticeHidesAndRestoresOneRowWhateverTheHeight) {
  for (int height : {NOTICE_ONE_ROW, NOTICE_TWO_ROWS}) {
    notice().show();
    notice().set_height(height);
    notice().set_text(QString::fromUtf8("请输入验证码！"));
    EXPECT_EQ(control<QLabel>("提示框提示标签")->text(), QString::fromUtf8("请输入验证码！"));
    notice().flash();
    EXPECT_FALSE(panel()->isVisible()) << height;
    EXPECT_EQ(panel()->height(), NOTICE_ONE_ROW) << height;
  }
}

TEST_F(GuiTest, WorkerNoticeChangesReachTheWindowInOrder) {
  notice().show();
  notice().set_height(NOTICE_TWO_ROWS);
  std::thread worker([n = notice()] {
    n.set_text(QString::fromUtf8("离线列表载入中,请稍后......"));
    n.set_text(QString::fromUtf8("获取离线列表成功！"));
    n.flash();
  });
  // Midway the last text is up and the panel is one row again.
  ASSERT_TRUE(wait_until([] {
    return control<QLabel>("提示框提示标签")->text() == QString::fromUtf8("获取离线列表成功！");
  }));
  EXPECT_TRUE(wait_until([] { return panel()->height() == NOTICE_ONE_ROW; }));
  EXPECT_TRUE(panel()->isVisible());
  EXPECT_TRUE(wait_until([] { return !panel()->isVisible(); }, 5000));
  worker.join();
}

// A question in the panel (a code asked for) belongs to the flow that asked it: another
// flow's texts, heights and flashes leave it as it is; the asking flow's flash ends it.
TEST_F(GuiTest, AQuestionPendingIsKeptUntilItsOwnFlowEndsIt) {
  const NoticePanel asker = notice().asker();
  asker.show();
  asker.ask(QString::fromUtf8("请输入验证码！"));
  EXPECT_TRUE(notice().question_pending());
  EXPECT_EQ(panel()->height(), NOTICE_TWO_ROWS);
  // Another flow, on the window thread and from a worker.
  notice().show();
  notice().set_text(QString::fromUtf8("正在读取收藏数据,请稍后......"));
  notice().flash();
  std::thread worker([n = notice()] {
    n.set_text(QString::fromUtf8("数据加载完毕！"));
    n.set_height(NOTICE_ONE_ROW);
    n.flash();
  });
  worker.join();
  ASSERT_TRUE(wait_until_quiet());
  EXPECT_TRUE(panel()->isVisible());
  EXPECT_EQ(panel()->height(), NOTICE_TWO_ROWS);
  EXPECT_EQ(control<QLabel>("提示框提示标签")->text(), QString::fromUtf8("请输入验证码！"));
  // The asking flow goes on and ends it: one row, hidden.
  asker.set_text(QString::fromUtf8("正在提交数据,请稍后......"));
  EXPECT_EQ(control<QLabel>("提示框提示标签")->text(), QString::fromUtf8("正在提交数据,请稍后......"));
  asker.flash();
  EXPECT_FALSE(notice().question_pending());
  EXPECT_FALSE(panel()->isVisible());
  EXPECT_EQ(panel()->height(), NOTICE_ONE_ROW);
  // Then every flow has the panel again.
  notice().show();
  notice().set_text(QString::fromUtf8("数据加载完毕！"));
  EXPECT_EQ(control<QLabel>("提示框提示标签")->text(), QString::fromUtf8("数据加载完毕！"));
  notice().flash();
  EXPECT_FALSE(panel()->isVisible());
}

TEST_F(GuiTest, PumpedDelayWaitsItsTimeWhileTicksAndClicksAreHandled) {
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, &ticker, [&] { ++ticks; });
  ticker.start(100);
  // A click arrives during the wait and switches the page.
  QTimer::singleShot(300, test_window(), [] {
    QTest::mouseClick(control<PictureButton>("影片搜索BN"), Qt::LeftButton);
  });
  QElapsedTimer t;
  t.start();
  pumped_delay(1500);
  const qint64 waited = t.elapsed();
  EXPECT_GE(waited, 1500);
  EXPECT_GE(ticks, 5);
  EXPECT_EQ(control<QStackedWidget>("A高级选择夹")->currentIndex(), 1);
}

TEST_F(GuiTest, NestedPumpedDelayEndsBeforeTheOuterOne) {
  std::vector<int> order;
  QTimer::singleShot(50, test_window(), [&] {
    pumped_delay(400);
    order.push_back(1);
  });
  pumped_delay(200);
  order.push_back(2);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(PumpedDelayOffTheWindowThread, SleepsTheWorker) {
  QElapsedTimer t;
  t.start();
  std::thread worker([n = notice()] { pumped_delay(300); });
  worker.join();
  EXPECT_GE(t.elapsed(), 300);
}

}  // namespace
}  // namespace tavlo::test
