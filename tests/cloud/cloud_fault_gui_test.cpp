// Every cloud route of the substitute services made slow, answering 500, dropping the
// connection or answering garbage: the window keeps handling events, ends the job, and never
// shows a failure as a success.
#include <QElapsedTimer>

#include "cloud_gui_fixture.h"
#include "cloud/cloud_offline.h"
#include "sandbox/internal.h"

namespace tavlo::test {
namespace {

constexpr int SLOW_MS = 1500;
// A window that handled no event for this long would be hanging: far above a busy
// machine's hiccups, far below the slow answer's delay plus the others' waits.
constexpr qint64 HANG_MS = 1000;

// Ticks on the UI thread and keeps the longest pause between two ticks.
class Heartbeat {
 public:
  // The timer ticks every 20 ms on the UI thread, and each tick records the gap since the previous
  // one. If the event loop is blocked, ticks stop arriving, so the gap grows past the interval.
  Heartbeat() {
    clock_.start();
    timer_.setInterval(20);
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] {
      const qint64 now = clock_.elapsed();
      longest_ = std::max(longest_, now - last_);
      last_ = now;
    });
    timer_.start();
  }
  // The time since the last tick also counts, so a block that is still going on when this is read
  // is caught. For example, a last tick at 400 ms read at 1500 ms gives 1100, which is above
  // HANG_MS.
  qint64 longest_pause() const { return std::max(longest_, clock_.elapsed() - last_); }

 private:
  QTimer timer_;
  QElapsedTimer clock_;
  // last_ starts at 0 because the clock starts in the constructor, so the first gap is measured
  // from construction.
  qint64 last_ = 0, longest_ = 0;
};

// One cloud route under test: service and path form the fault spec "service:path=kind". arrange
// runs before the fault is set, and act runs after it.
struct Route {
  const char* name;
  const char* service;
  const char* path;
  std::function<void()> arrange;
  std::function<void()> act;
  // Checks the end state; `slow` says whether the answer came after all.
  std::function<void(bool slow, const NoticeWatch&)> check;
};

class CloudFaults : public CloudGui {
 protected:
  // Submits an offline job for catalogue title 7 with the account's cookies, then has the sandbox
  // finish its tasks, so the account's video list holds exactly the one row that the deletion
  // route asserts.
  static void give_file() {
    const sandbox::Title& t = sandbox::catalogue()[7];
    run_offline_submission(make_offline_job(magnet_of_hash(t.hash), "", "", "", account_cookies()));
    http_request("http://" + hosts().netdisk + "/__sandbox/finish-tasks");
  }
  // A link not submitted before, as a result's "加入百度云" hands it over.
  static void add_fresh_link() {
    // The counter makes every call's hash different. The first call formats 0xF01 zero-padded to
    // 40 hex digits, so no link repeats one submitted before.
    static int n = 0;
    char hex[41];
    std::snprintf(hex, sizeof hex, "%040x", 0xF00 + ++n);
    // Unlike submit_hash, this does not wait; the test loop waits after act instead.
    main_pages()->setCurrentIndex(1);
    my_pages()->setCurrentIndex(0);
    the_cloud->offline.submit(magnet_of_hash(hex));
  }

  static std::vector<Route> routes() {
    return {
        {"login", "passport", "/v2/api/", [] { fresh_run(); },
         [] { log_in_as("tavlo", "tavlo123"); },
         [](bool slow, const NoticeWatch& w) {
           // A slow answer still logs in, so the button stays off. Any other fault shows the
           // failure text and turns the button back on.
           EXPECT_EQ(w.showed("恭喜！登录成功......！"), slow) << w.dump();
           EXPECT_EQ(control<PictureButton>("登录百度BN")->isEnabled(), !slow);
           if (!slow) {
             EXPECT_TRUE(w.showed("登录失败，请检查网络后重试。")) << w.dump();
           }
         }},
        {"login code string", "passport", "/v2/",
         [] {
           fresh_run();
           main_pages()->setCurrentIndex(0);
           my_pages()->setCurrentIndex(1);
         },
         [] { QTest::mousePress(control<QLabel>("画板2"), Qt::LeftButton); },
         [](bool slow, const NoticeWatch&) {
           EXPECT_EQ(control<QLabel>("画板2")->pixmap().isNull(), !slow);
         }},
        {"login code image", "passport", "/cgi-bin/genimage",
         [] {
           fresh_run();
           main_pages()->setCurrentIndex(0);
           my_pages()->setCurrentIndex(1);
         },
         [] { QTest::mousePress(control<QLabel>("画板2"), Qt::LeftButton); },
         [](bool slow, const NoticeWatch&) {
           // Only the image route is faulted, so the code string fetched beforehand from /v2/ is
           // set either way.
           EXPECT_FALSE(session().captcha_codestring.empty());
           EXPECT_EQ(control<QLabel>("画板2")->pixmap().isNull(), !slow);
         }},
        {"video list", "netdisk", "/api/categorylist", [] { logged_in("tavlo", "tavlo123"); },
         [] { open_my_page(Page::cloud_videos); },
         [](bool slow, const NoticeWatch& w) {
           // When the answer comes late, the logged-in account's four videos load. Otherwise the
           // list stays empty and the failure notice shows.
           EXPECT_EQ(videos()->topLevelItemCount(), slow ? 4 : 0);
           EXPECT_EQ(w.showed("视频列表载入失败，请检查网络后重试。"), !slow) << w.dump();
         }},
        {"file deletion", "netdisk", "/api/filemanager",
         [] {
           logged_in(new_account(), "secret123");
           give_file();
           open_my_page(Page::cloud_videos);
           ASSERT_EQ(videos()->topLevelItemCount(), 1);
           select_row(videos(), 0);
         },
         [] {
           // Static, so the pointer handed to the polling timer stays valid after act returns,
           // when the question finally appears.
           static QString question;
           answer_next_question(QMessageBox::Yes, &question);
           menu_action("视频列表菜单", "删除文件")->trigger();
         },
         [](bool slow, const NoticeWatch&) {
           // The reload shows what the cloud holds: the file stays unless it really went.
           EXPECT_EQ(videos()->topLevelItemCount(), slow ? 0 : 1);
         }},
        {"offline submission", "netdisk", "/rest/2.0/services/cloud_dl",
         [] {
           logged_in(new_account(), "secret123");
         },
         [] { add_fresh_link(); },
         [](bool slow, const NoticeWatch& w) {
           // Page 2 is where a successful submission leads.
           EXPECT_EQ(my_pages()->currentIndex() == 2, slow) << "success takes the user to the videos";
           EXPECT_EQ(w.showed("提交失败，请检查网络后重试。"), !slow) << w.dump();
         }},
        {"task list", "netdisk", "/rest/2.0/services/cloud_dl",
         [] {
           logged_in(new_account(), "secret123");
           add_fresh_link();
           // Waits so the submitted task exists before the fault is set; a slow list then shows it
           // as one row.
           ASSERT_TRUE(wait_until_quiet());
         },
         [] { open_my_page(Page::tasks); },
         [](bool slow, const NoticeWatch& w) {
           EXPECT_EQ(tasks()->topLevelItemCount(), slow ? 1 : 0);
           EXPECT_EQ(w.showed("离线列表载入失败，请检查网络后重试。"), !slow) << w.dump();
           // A failed load must not be reported as a logged-out account.
           EXPECT_FALSE(w.showed("请先登录百度账号！")) << w.dump();
         }},
        {"offline code image", "netdisk_captcha", "/genimage",
         [] {
           logged_in(new_account(), "secret123");
           // Code demands are turned on so the submission asks for a code. The prompt and panel
           // size are expected for every fault kind; only the image depends on the answer.
           the_sandbox->set_vcode_every(1);
         },
         [] { add_fresh_link(); },
         [](bool slow, const NoticeWatch&) {
           EXPECT_TRUE(notice()->isVisible());
           EXPECT_EQ(notice()->height(), 79);
           EXPECT_EQ(notice_text(), u8("请输入验证码！"));
           EXPECT_EQ(control<QLabel>("画板1")->pixmap().isNull(), !slow);
         }},
    };
  }
};

TEST_F(CloudFaults, EveryCloudRouteSlowFailingDroppedOrGarbled) {
  for (const Route& r : routes()) {
    for (const std::string& kind : {"slow:" + std::to_string(SLOW_MS), std::string("500"), std::string("drop"),
                                   std::string("garbage")}) {
      SCOPED_TRACE(std::string(r.name) + " / " + kind);
      // Faults and code demands are reset before arrange, so the setup runs against a working
      // sandbox.
      the_sandbox->clear_faults();
      the_sandbox->set_vcode_every(0);
      r.arrange();
      ASSERT_TRUE(wait_until_quiet());
      std::string error;
      // The fault is set only after the window is quiet, so it hits act alone.
      ASSERT_TRUE(the_sandbox->add_fault_spec(std::string(r.service) + ":" + r.path + "=" + kind, &error)) << error;
      // The watch and heartbeat start just before act, so they record only this route's job.
      NoticeWatch watch;
      Heartbeat beat;
      r.act();
      ASSERT_TRUE(wait_until_quiet(90000)) << "the job ends";
      EXPECT_LT(beat.longest_pause(), HANG_MS) << "the window handled no event for that long";
      the_sandbox->clear_faults();
      // rfind at position 0 is a prefix test: "slow:1500" gives true, while "500", "drop" and
      // "garbage" give false. Faults are cleared first so anything that runs during the check is
      // answered normally.
      r.check(kind.rfind("slow", 0) == 0, watch);
      // Puts the panel back to its fresh hidden 280×40 state, so the next route's height check
      // starts from a known size.
      notice()->hide();
      notice()->resize(280, 40);
    }
  }
}

}  // namespace
}  // namespace tavlo::test
