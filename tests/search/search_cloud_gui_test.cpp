// A search result handed to the cloud room: the whole road from a search to playing the
// file, and only a selected result goes.
#include "cloud/cloud_offline.h"
#include "sandbox/internal.h"
#include "search_gui_fixture.h"
#include "web/rows.h"

namespace tavlo::test {
namespace {

class SearchToCloud : public CloudGui {
 protected:
  void SetUp() override {
    CloudGui::SetUp();
    the_sandbox->clear_requests();
    results()->clear();
  }
  static std::string hash_of(char fill) { return std::string(40, fill); }
  static QTreeWidget* results() { return control<QTreeWidget>("超级列表框1"); }

  // One result row in 超级列表框1, selected, as the search page fills it.
  static void one_result(const std::string& hash, const char* name = "片名") {
    results()->clear();
    auto* item = new QTreeWidgetItem;
    item->setText(0, QStringLiteral("10001"));
    item->setText(1, u8(name));
    item->setText(2, QStringLiteral("1.0 GB"));
    item->setText(3, QString::fromStdString(hash));
    results()->addTopLevelItem(item);
    item->setSelected(true);
  }
  // "加入百度云" on the selected result; returns when the worker is done.
  static void add_selected_result() {
    main_pages()->setCurrentIndex(1);
    menu_action("右键菜单", "加入百度云")->trigger();
    ASSERT_TRUE(wait_until_quiet());
  }
  static std::vector<sandbox::Sandbox::LoggedRequest> adds(std::size_t from = 0) {
    std::vector<sandbox::Sandbox::LoggedRequest> out;
    for (const auto& r : requests_to("netdisk", from))
      if (r.body.rfind("method=add_task", 0) == 0) out.push_back(r);
    return out;
  }
};

TEST_F(SearchToCloud, TheWholeRoadFromASearchToPlayingTheFile) {
  logged_in(new_account(), "secret123");
  // Search.
  EXPECT_EQ(main_pages()->currentIndex(), 1);
  control<QLineEdit>("搜索内容框")->setText(u8("Inception"));
  control<QLabel>("搜索状态提示")->clear();
  QTest::mouseClick(control<PictureButton>("搜索BN"), Qt::LeftButton);
  ASSERT_TRUE(wait_until([] {
    return control<QLabel>("搜索状态提示")->text() == u8("数据搜索完毕！如果搜索结果不满意，请重新搜索......");
  }));
  ASSERT_TRUE(wait_until_quiet());
  ASSERT_GT(results()->topLevelItemCount(), 0);
  const QString name = results()->topLevelItem(0)->text(1);
  const std::string hash = results()->topLevelItem(0)->text(3).toStdString();
  const sandbox::Title* title = sandbox::title_by_hash(hash);
  ASSERT_NE(title, nullptr) << hash;

  // A double-click on the result submits it; on success the cloud video page comes up.
  NoticeWatch watch;
  double_click_row(results(), 0);
  watch.look();  // what the click itself left on the panel
  ASSERT_TRUE(wait_until_quiet());
  EXPECT_TRUE(watch.showed("正在加入百度云,请耐心等待......")) << watch.dump();
  EXPECT_EQ(main_pages()->currentIndex(), 0);
  EXPECT_EQ(my_pages()->currentIndex(), 2);
  const auto sent = adds();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].target, "/rest/2.0/services/cloud_dl?bdstoken=&channel=chunlei&clienttype=0&web=1");
  EXPECT_EQ(sent[0].body, "method=add_task&app_id=250528&save_path=%2FTavlo&source_url=" +
                              percent_encode("magnet:?xt=urn:btih:" + hash, false));

  // The downloading page: unfinished, then finished once the service is done.
  NoticeWatch loading;
  open_my_page(Page::tasks);
  EXPECT_TRUE(loading.hidden_after_showing("离线列表载入中,请稍后......")) << loading.dump();
  ASSERT_EQ(tasks()->topLevelItemCount(), 1);
  EXPECT_EQ(tasks()->topLevelItem(0)->text(0), u8("10001"));
  EXPECT_EQ(tasks()->topLevelItem(0)->text(1), QString::fromStdString(title->name));
  EXPECT_EQ(tasks()->topLevelItem(0)->text(2), u8("未完成"));
  http_request("http://" + hosts().netdisk + "/__sandbox/finish-tasks");
  menu_action("离线列表菜单", "刷新列表")->trigger();
  ASSERT_TRUE(wait_until_quiet());
  ASSERT_EQ(tasks()->topLevelItemCount(), 1);
  EXPECT_EQ(tasks()->topLevelItem(0)->text(2), u8("已完成"));

  // The file in the cloud video list; a double-click plays it through the web player.
  open_my_page(Page::cloud_videos);
  ASSERT_EQ(videos()->topLevelItemCount(), 1);
  const QString file = videos()->topLevelItem(0)->text(1);
  EXPECT_TRUE(file.startsWith(QString::fromStdString(title->name))) << file.toStdString();
  auto* player = control<Browser>("正在播放浏览器");
  QSignalSpy played(player, &QWebEngineView::loadFinished);
  double_click_row(videos(), 0);
  EXPECT_EQ(main_pages()->currentIndex(), 3);
  ASSERT_TRUE(wait_until([&] { return played.count() > 0; }));
  const QString page = page_text(player);
  EXPECT_TRUE(page.contains(file)) << page.toStdString();
  player->navigate(QStringLiteral("about:blank"));
  (void)name;
}

TEST_F(SearchToCloud, NoSelectedRowSendsNothing) {
  logged_in("tavlo", "tavlo123");
  one_result(hash_of('7'));
  results()->clearSelection();
  const std::size_t before = requests_so_far();
  add_selected_result();
  EXPECT_TRUE(adds(before).empty());
  EXPECT_FALSE(notice()->isVisible());
  // A double-click selects the row it lands on: that one is sent.
  double_click_row(results(), 0);
  ASSERT_TRUE(wait_until_quiet());
  EXPECT_EQ(adds(before).size(), 1u);
}

}  // namespace
}  // namespace tavlo::test
