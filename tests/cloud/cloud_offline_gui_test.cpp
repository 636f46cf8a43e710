// Offline downloads on the cloud room's pages: every row of the add-task error table, the
// code round in the notice panel, the task list and its removals.
#include "cloud_gui_fixture.h"
#include "cloud/cloud_offline.h"
#include "sandbox/internal.h"
#include "web/rows.h"

namespace tavlo::test {
namespace {

class OfflinePage : public CloudGui {
 protected:
  void SetUp() override {
    CloudGui::SetUp();
    the_sandbox->clear_requests();
  }
  static std::string hash_of(char fill) { return std::string(40, fill); }

  static std::vector<sandbox::Sandbox::LoggedRequest> adds(std::size_t from = 0) {
    std::vector<sandbox::Sandbox::LoggedRequest> out;
    for (const auto& r : requests_to("netdisk", from))
      if (r.body.rfind("method=add_task", 0) == 0) out.push_back(r);
    return out;
  }
};

TEST_F(OfflinePage, EveryRowOfTheAddTaskErrorTable) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::string hash;
    const char* message;       // "" = none of the table's; else (a part of) the text shown
    bool closes;               // the panel is hidden at the end
    int main_page, my_page;    // where the window ends (-1: unchanged)
  };
  const std::string fresh = new_account();
  const std::vector<Case> cases = {
      {"no permission", [] { fresh_run(); }, hash_of('1'), "你没有登录百度帐号，请重新登录！！", true, 0, 1},
      {"not vip", [] { logged_in("novip", "novip123"); }, hash_of('2'), "百度内测资格过了，请右键下载种子。", true, -1, -1},
      {"magnet", [fresh] { logged_in(fresh, "secret123"); }, "XYZ", "磁力链地址无法解析。", true, -1, -1},
      {"success", [] {}, hash_of('3'), "已加入离线下载", true, 0, 2},
      // An error outside the table: the service's own words, and the panel closes.
      {"other", [] { the_sandbox->force_offline_error("task already exists", 1); }, hash_of('4'),
       "task already exists", true, -1, -1},
      {"no answer", [] { the_sandbox->add_fault_spec("netdisk:/rest/2.0/services/cloud_dl=dropx1", nullptr); },
       hash_of('5'), "提交失败，请检查网络后重试。", true, -1, -1},
      {"garbage", [] { the_sandbox->add_fault_spec("netdisk:/rest/2.0/services/cloud_dl=garbagex1", nullptr); },
       hash_of('6'), "提交失败，请检查网络后重试。", true, -1, -1},
  };
  for (const Case& c : cases) {
    c.arrange();
    notice()->hide();
    main_pages()->setCurrentIndex(1);
    my_pages()->setCurrentIndex(0);
    ASSERT_TRUE(wait_until_quiet());
    NoticeWatch watch;
    submit_hash(c.hash);
    if (*c.message) {
      EXPECT_TRUE(watch.showed_containing(c.message)) << c.what << "\n" << watch.dump();
    }
    EXPECT_EQ(notice()->isVisible(), !c.closes) << c.what << "\n" << watch.dump();
    EXPECT_EQ(notice()->height(), 40) << c.what;
    EXPECT_EQ(main_pages()->currentIndex(), c.main_page < 0 ? 1 : c.main_page) << c.what;
    EXPECT_EQ(my_pages()->currentIndex(), c.my_page < 0 ? 0 : c.my_page) << c.what;
    ASSERT_TRUE(wait_until_quiet());
  }
  notice()->hide();

  // A VIP account with its running tasks at the limit.
  logged_in(new_account(), "secret123");
  for (char fill : {'a', 'b', 'c', 'd', 'e'}) {
    submit_hash(hash_of(fill));
  }
  NoticeWatch watch;
  submit_hash(hash_of('f'));
  EXPECT_TRUE(watch.hidden_after_showing("请删除部分离线文件！")) << watch.dump();
}

TEST_F(OfflinePage, CodeRoundTwiceInARowWithoutThePanelClosing) {
  logged_in(new_account(), "secret123");
  the_sandbox->set_vcode_every(1);
  NoticeWatch watch;
  submit_hash(hash_of('8'));
  EXPECT_TRUE(notice()->isVisible());
  EXPECT_EQ(notice()->height(), 79);
  EXPECT_EQ(notice_text(), u8("请输入验证码！"));
  ASSERT_FALSE(control<QLabel>("画板1")->pixmap().isNull());
  EXPECT_EQ(test_window()->focusWidget(), control<QLineEdit>("提交验证码")) << "the code is typed at once";
  const std::string first = session().offline_vcode;
  ASSERT_FALSE(first.empty());

  // A wrong code with Enter: asked again, a new image, the panel never closed.
  auto* box = control<QLineEdit>("提交验证码");
  box->setText(QString::fromStdString(the_sandbox->code_of(first) == "0000" ? "1111" : "0000"));
  QTest::keyClick(box, Qt::Key_Return);
  watch.look();  // the answer may replace the text before the watch's next look
  ASSERT_TRUE(wait_until_quiet());
  EXPECT_TRUE(watch.showed("正在提交数据,请稍后......")) << watch.dump();
  EXPECT_TRUE(notice()->isVisible());
  EXPECT_EQ(notice()->height(), 79);
  // Asked again for the code just sent: the user is told it was wrong, and types anew.
  EXPECT_EQ(notice_text(), u8("验证码错误，请重新输入！"));
  EXPECT_EQ(test_window()->focusWidget(), box);
  EXPECT_EQ(box->selectedText(), box->text());
  const std::string second = session().offline_vcode;
  EXPECT_NE(second, first);
  EXPECT_FALSE(control<QLabel>("画板1")->pixmap().isNull());
  for (const auto& s : watch.seen()) EXPECT_TRUE(s.visible || &s == &watch.seen().front()) << watch.dump();

  // The right code with 提交BN: accepted; the panel closes as one row.
  const std::string code = the_sandbox->code_of(second);
  box->setText(QString::fromStdString(code));
  QTest::mouseClick(control<PictureButton>("提交BN"), Qt::LeftButton);
  ASSERT_TRUE(wait_until_quiet());
  EXPECT_FALSE(notice()->isVisible());
  EXPECT_EQ(notice()->height(), 40);
  EXPECT_EQ(my_pages()->currentIndex(), 2);
  const auto sent = adds();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].body.find("&input="), std::string::npos);
  EXPECT_NE(sent[1].body.find("&vcode=" + first), std::string::npos) << sent[1].body;
  EXPECT_NE(sent[2].body.find("&input=" + code + "&vcode=" + second), std::string::npos)
      << sent[2].body;
  for (const auto& r : sent) EXPECT_EQ(r.cookie.find("BDUSS="), 0u) << r.cookie;
}

// A successful submission says so, and the cloud video list loads also when its page is the
// one shown already (the page change would fire nothing).
TEST_F(OfflinePage, SuccessSaysSoAndLoadsTheVideoListAlsoWhenItsPageIsShown) {
  logged_in(new_account(), "secret123");
  open_my_page(Page::cloud_videos);
  ASSERT_TRUE(the_cloud->shell.showing(Page::cloud_videos));
  const std::size_t before = requests_so_far();
  NoticeWatch watch;
  the_cloud->offline.submit(magnet_of_hash(hash_of('7')));
  ASSERT_TRUE(wait_until_quiet());
  EXPECT_TRUE(watch.hidden_after_showing("已加入离线下载")) << watch.dump();
  EXPECT_TRUE(the_cloud->shell.showing(Page::cloud_videos));
  const auto sent = requests_to("netdisk", before);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].body.rfind("method=add_task", 0), 0u) << sent[0].body;
  EXPECT_EQ(sent[1].target, "/api/categorylist?category=1&page=1&num=1000&clienttype=8");

  // Once the service has the file, the next success lists it too.
  http_request("http://" + hosts().netdisk + "/__sandbox/finish-tasks");
  the_cloud->offline.submit(magnet_of_hash(hash_of('9')));
  ASSERT_TRUE(wait_until_quiet());
  EXPECT_EQ(videos()->topLevelItemCount(), 1);
}

TEST_F(OfflinePage, TaskListRemovalsCancelBeforeDeleteForUnfinishedRowsOnly) {
  logged_in(new_account(), "secret123");
  for (char fill : {'1', '2', '3', '4'}) {
    submit_hash(hash_of(fill));
  }
  open_my_page(Page::tasks);
  ASSERT_EQ(tasks()->topLevelItemCount(), 4);
  // Finish the two oldest: cancel the newest, then the others finish.
  std::vector<std::string> ids;
  for (int i = 0; i < 4; ++i) ids.push_back(tasks()->topLevelItem(i)->text(3).toStdString());
  const std::string cookies = account_cookies();
  post_with_cookies("http://" + hosts().netdisk + "/rest/2.0/services/cloud_dl?app_id=250528&clienttype=8",
                    "method=cancel_task&task_id=" + ids[0], cookies);
  ASSERT_TRUE(wait_until_quiet());
  menu_action("离线列表菜单", "刷新列表")->trigger();
  ASSERT_TRUE(wait_until_quiet());
  // Rows, top first: id0 cancelled ("7", ended without its file), id1..id3 unfinished.
  EXPECT_EQ(tasks()->topLevelItem(0)->text(2), u8("下载失败"));

  // "删除此文件" without a selected row sends nothing and does not reload.
  select_row(tasks(), -1);
  std::size_t before = requests_so_far();
  menu_action("离线列表菜单", "删除此文件")->trigger();
  ASSERT_TRUE(wait_until_quiet());
  EXPECT_TRUE(requests_to("netdisk", before).empty());

  // "删除未完成": cancel then delete for each unfinished row, top to bottom, then a reload.
  before = requests_so_far();
  menu_action("离线列表菜单", "删除未完成")->trigger();
  ASSERT_TRUE(wait_until_quiet());
  std::vector<std::string> bodies;
  for (const auto& r : requests_to("netdisk", before)) bodies.push_back(r.body);
  const std::string list = "method=list_task&start=0&limit=100&asc=0&need_task_info=1&status=255";
  EXPECT_EQ(bodies, (std::vector<std::string>{
                        "method=cancel_task&task_id=" + ids[1], "method=delete_task&task_id=" + ids[1],
                        "method=cancel_task&task_id=" + ids[2], "method=delete_task&task_id=" + ids[2],
                        "method=cancel_task&task_id=" + ids[3], "method=delete_task&task_id=" + ids[3], list}));
  ASSERT_EQ(tasks()->topLevelItemCount(), 1);
  EXPECT_EQ(tasks()->topLevelItem(0)->text(3).toStdString(), ids[0]);

  // "删除已完成": delete only, failed tasks included.
  before = requests_so_far();
  menu_action("离线列表菜单", "删除已完成")->trigger();
  ASSERT_TRUE(wait_until_quiet());
  bodies.clear();
  for (const auto& r : requests_to("netdisk", before)) bodies.push_back(r.body);
  EXPECT_EQ(bodies, (std::vector<std::string>{"method=delete_task&task_id=" + ids[0], list}));
  EXPECT_EQ(tasks()->topLevelItemCount(), 0);

  // "删除此文件" on an unfinished row: cancel, delete, reload.
  submit_hash(hash_of('9'));
  open_my_page(Page::tasks);
  ASSERT_EQ(tasks()->topLevelItemCount(), 1);
  const std::string id = tasks()->topLevelItem(0)->text(3).toStdString();
  select_row(tasks(), 0);
  before = requests_so_far();
  menu_action("离线列表菜单", "删除此文件")->trigger();
  ASSERT_TRUE(wait_until_quiet());
  bodies.clear();
  for (const auto& r : requests_to("netdisk", before)) bodies.push_back(r.body);
  EXPECT_EQ(bodies, (std::vector<std::string>{"method=cancel_task&task_id=" + id, "method=delete_task&task_id=" + id, list}));
  EXPECT_EQ(tasks()->topLevelItemCount(), 0);
}

TEST_F(OfflinePage, NotLoggedInTheTaskListSendsTheUserToTheLoginPageKeepingTheRows) {
  logged_in(new_account(), "secret123");
  submit_hash(hash_of('c'));
  open_my_page(Page::tasks);
  ASSERT_EQ(tasks()->topLevelItemCount(), 1);
  fresh_run();
  auto* item = new QTreeWidgetItem(QStringList{"10001", "kept", u8("未完成"), "1"});
  tasks()->addTopLevelItem(item);
  NoticeWatch watch;
  my_pages()->setCurrentIndex(0);
  the_cloud->shell.show_page(Page::tasks);  // as its side button does
  ASSERT_TRUE(wait_until_quiet());
  EXPECT_TRUE(watch.hidden_after_showing("请先登录百度账号！")) << watch.dump();
  EXPECT_EQ(my_pages()->currentIndex(), 1);
  ASSERT_EQ(tasks()->topLevelItemCount(), 1);
  EXPECT_EQ(tasks()->topLevelItem(0)->text(1), u8("kept"));
}

}  // namespace
}  // namespace tavlo::test
