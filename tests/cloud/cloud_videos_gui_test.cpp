// The cloud-history page of the real window: the list, playing through the web player
// page (which must see the login), deleting a file, clearing the folder.
#include "cloud_gui_fixture.h"
#include "cloud/cloud_offline.h"
#include "sandbox/internal.h"

namespace tavlo::test {
namespace {

class VideoPage : public CloudGui {
 protected:
  void SetUp() override {
    CloudGui::SetUp();
    the_sandbox->clear_requests();
  }

  // Files for the logged-in account: catalogue titles submitted and finished at once.
  static void give_files(std::initializer_list<int> titles) {
    for (int i : titles) {
      const sandbox::Title& t = sandbox::catalogue()[std::size_t(i)];
      const OfflineOutcome out = run_offline_submission(
          make_offline_job(magnet_of_hash(t.hash), "", "", "", account_cookies()));
      ASSERT_EQ(out.answer.effect, OfflineEffect::kSuccess) << t.name;
    }
    http_request("http://" + hosts().netdisk + "/__sandbox/finish-tasks");
  }
  static int files_of(const std::string& user) {
    const std::string all = http_request("http://" + hosts().netdisk + "/__sandbox/accounts");
    const std::string line = text_between(all, user + " ", "\n");
    return std::atoi(text_between(line, "files=", " ").c_str());
  }
};

TEST_F(VideoPage, ListsTheAccountsVideosNewestOnTopDecodedWithSizesInGb) {
  logged_in("tavlo", "tavlo123");
  NoticeWatch watch;
  open_my_page(Page::cloud_videos);
  EXPECT_TRUE(watch.hidden_after_showing("百度云视频列表载入中,请稍后......")) << watch.dump();
  const auto rows = rows_of(videos());
  ASSERT_EQ(rows.size(), 4u);
  const std::vector<std::vector<const char*>> want = {
      {"10004", "花絮 clip.mp4", "0GB", "/我的视频/花絮 clip.mp4"},
      {"10003", "星际穿越 Interstellar 2014 720p 中英双字.mp4", "1.2GB", "/Tavlo/星际穿越 Interstellar 2014 720p 中英双字.mp4"},
      {"10002", "Inception.2010.1080p.BluRay.x264.mkv", "3GB", "/我的视频/Inception.2010.1080p.BluRay.x264.mkv"},
      {"10001", "让子弹飞 2010 BD1080P 国语中字.mkv", "1.5GB", "/我的视频/让子弹飞 2010 BD1080P 国语中字.mkv"},
  };
  for (std::size_t i = 0; i < want.size(); ++i) {
    for (std::size_t c = 0; c < 4; ++c) EXPECT_EQ(rows[i][c], u8(want[i][c])) << i << "/" << c;
    EXPECT_EQ(rows[i][4].size(), 32) << "MD5";
  }
  // Only the size and name columns show.
  EXPECT_TRUE(videos()->isColumnHidden(0));
  EXPECT_TRUE(videos()->isColumnHidden(3));
  EXPECT_TRUE(videos()->isColumnHidden(4));
  // The list request went through the cookie store (the login's cookies), no cookie string.
  const auto sent = requests_to("netdisk");
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back().target, "/api/categorylist?category=1&page=1&num=1000&clienttype=8");
  EXPECT_NE(sent.back().cookie.find("BDUSS="), std::string::npos);
}

TEST_F(VideoPage, DoubleClickPlaysTheFileThroughTheWebPlayerPageOfTheLoggedInAccount) {
  logged_in("tavlo", "tavlo123");
  open_my_page(Page::cloud_videos);
  ASSERT_EQ(videos()->topLevelItemCount(), 4);
  // Nothing selected: the menu item does nothing.
  select_row(videos(), -1);
  main_pages()->setCurrentIndex(0);
  menu_action("视频列表菜单", "双击播放")->trigger();
  EXPECT_EQ(main_pages()->currentIndex(), 0);

  auto* player = control<Browser>("正在播放浏览器");
  QSignalSpy loaded(player, &QWebEngineView::loadFinished);
  double_click_row(videos(), 3);  // 让子弹飞
  EXPECT_EQ(main_pages()->currentIndex(), 3);
  EXPECT_EQ(the_cloud->now_playing.route(), PlayRoute::direct);
  const std::string md5 = videos()->topLevelItem(3)->text(4).toStdString();
  const std::string want = "http://" + hosts().netdisk +
                           "/res/static/thirdparty/guanjia/guanjia_play.html?path=" +
                           percent_encode(gbk("/我的视频/让子弹飞 2010 BD1080P 国语中字.mkv"), true) + "&md5=" + md5;
  EXPECT_EQ(the_cloud->now_playing.address(), want);
  ASSERT_TRUE(wait_until([&] { return loaded.count() > 0; }));
  EXPECT_EQ(player->url().toString(QUrl::FullyEncoded).toStdString(), want);
  // The page shows the file only to the logged-in account: the browser had the login.
  const QString page = page_text(player);
  EXPECT_TRUE(page.contains(u8("让子弹飞 2010 BD1080P 国语中字.mkv"))) << page.toStdString();
  EXPECT_FALSE(page.contains(u8("请先登录百度帐号"))) << page.toStdString();
  player->navigate(QStringLiteral("about:blank"));
}

TEST_F(VideoPage, DeleteOneFileAsksFirstThenTheListIsReloaded) {
  const std::string user = new_account();
  logged_in(user, "secret123");
  give_files({1, 2, 3});
  open_my_page(Page::cloud_videos);
  ASSERT_EQ(videos()->topLevelItemCount(), 3);
  // Nothing selected: nothing is sent.
  select_row(videos(), -1);
  const std::size_t before = requests_so_far();
  menu_action("视频列表菜单", "删除文件")->trigger();
  ASSERT_TRUE(wait_until_quiet());
  EXPECT_TRUE(requests_to("netdisk", before).empty());

  const QString gone = videos()->topLevelItem(1)->text(1);
  const QString path = videos()->topLevelItem(1)->text(3);
  select_row(videos(), 1);
  // One click never deletes: the question names the file, and No (the default) keeps it.
  QString question;
  answer_next_question(QMessageBox::No, &question);
  menu_action("视频列表菜单", "删除文件")->trigger();
  ASSERT_TRUE(wait_until_quiet());
  EXPECT_EQ(question, u8("确定要从云端删除文件“%1”吗?").arg(gone));
  EXPECT_TRUE(requests_to("netdisk", before).empty()) << "No sends nothing";
  EXPECT_EQ(videos()->topLevelItemCount(), 3);
  EXPECT_EQ(files_of(user), 3);

  question.clear();
  answer_next_question(QMessageBox::Yes, &question);
  menu_action("视频列表菜单", "删除文件")->trigger();
  ASSERT_TRUE(wait_until_quiet());
  EXPECT_FALSE(question.isEmpty());
  ASSERT_EQ(videos()->topLevelItemCount(), 2);
  EXPECT_EQ(files_of(user), 2);
  for (const auto& row : rows_of(videos())) EXPECT_NE(row[1], gone);
  const auto sent = requests_to("netdisk", before);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].target, "/api/filemanager?opera=delete&clienttype=8&devuid=B&channel=000&version=4.4.0.6");
  EXPECT_EQ(sent[0].body, "filelist=[\"" + percent_encode(gbk_of(path), true) + "\"]");
  EXPECT_EQ(sent[0].cookie, account_cookies());
  EXPECT_EQ(sent[1].target, "/api/categorylist?category=1&page=1&num=1000&clienttype=8");
}

TEST_F(VideoPage, ClearAllAsksNoKeepsEverythingYesEmptiesTheList) {
  const std::string user = new_account();
  logged_in(user, "secret123");
  give_files({4, 5});
  open_my_page(Page::cloud_videos);
  ASSERT_EQ(videos()->topLevelItemCount(), 2);
  select_row(videos(), -1);  // no row needed

  QString question;
  std::size_t before = requests_so_far();
  answer_next_question(QMessageBox::No, &question);
  menu_action("视频列表菜单", "清空所有")->trigger();
  ASSERT_TRUE(wait_until_quiet());
  EXPECT_EQ(question, u8("确定要删除云端 /Tavlo 文件夹中的所有文件吗?"));
  EXPECT_TRUE(requests_to("netdisk", before).empty()) << "No sends nothing";
  EXPECT_EQ(videos()->topLevelItemCount(), 2);
  EXPECT_EQ(files_of(user), 2);

  question.clear();
  before = requests_so_far();
  answer_next_question(QMessageBox::Yes, &question);
  menu_action("视频列表菜单", "清空所有")->trigger();
  ASSERT_TRUE(wait_until_quiet());
  EXPECT_EQ(question, u8("确定要删除云端 /Tavlo 文件夹中的所有文件吗?"));
  EXPECT_EQ(videos()->topLevelItemCount(), 0);
  EXPECT_EQ(files_of(user), 0);
  const auto sent = requests_to("netdisk", before);
  ASSERT_GE(sent.size(), 1u);
  EXPECT_EQ(sent[0].body, "filelist=[\"/Tavlo\"]");
}

// Not logged in, the list stays empty and the user is told to log in, as the task list
// does; the list was asked for (an empty list alone proves nothing).
TEST_F(VideoPage, NotLoggedInTheListSaysALoginIsNeeded) {
  videos()->addTopLevelItem(new QTreeWidgetItem(QStringList{"10001", "old", "1GB", "/old", "x"}));
  NoticeWatch watch;
  open_my_page(Page::cloud_videos);
  const auto sent = requests_to("netdisk");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].target, "/api/categorylist?category=1&page=1&num=1000&clienttype=8");
  EXPECT_EQ(sent[0].cookie.find("BDUSS="), std::string::npos) << sent[0].cookie;
  EXPECT_EQ(videos()->topLevelItemCount(), 0);
  EXPECT_TRUE(watch.hidden_after_showing("请先登录百度账号！")) << watch.dump();
  EXPECT_EQ(main_pages()->currentIndex(), 0);
  EXPECT_EQ(my_pages()->currentIndex(), 1) << "on to the login page";
}

TEST_F(VideoPage, ANewerLoadReplacesAnOlderOne) {
  logged_in("tavlo", "tavlo123");
  // The first load is held up; the second is quick and wins: the list is the second's, and
  // the first neither fills the list again nor flashes the panel afterwards.
  the_sandbox->add_fault_spec("netdisk:/api/categorylist=slow:3000x1", nullptr);
  open_my_page(Page::cloud_play);
  main_pages()->setCurrentIndex(0);
  my_pages()->setCurrentIndex(2);
  // The slow answer has begun (the fault is used up once its request arrives).
  ASSERT_TRUE(wait_until([] { return http_request("http://" + hosts().netdisk + "/__sandbox/faults").empty(); }));
  menu_action("视频列表菜单", "刷新列表")->trigger();
  ASSERT_TRUE(wait_until([] { return videos()->topLevelItemCount() == 4; }, 10000));
  videos()->clear();
  ASSERT_TRUE(wait_until_quiet());
  EXPECT_EQ(videos()->topLevelItemCount(), 0) << "the replaced load filled the list";
}

}  // namespace
}  // namespace tavlo::test
