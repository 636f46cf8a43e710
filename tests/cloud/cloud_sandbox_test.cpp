// The cloud core end to end against the in-process substitute services: login (with a
// demanded code), the video list, playing, deleting, the offline road and its errors.
#include <gtest/gtest.h>

#include <regex>

#include "cloud/cloud_login.h"
#include "cloud/cloud_offline.h"
#include "cloud_test_support.h"
#include "cloud/cloud_videos.h"
#include "web/percent.h"
#include "web/text.h"

namespace tavlo {
namespace {

// Options shared by every test here: with vcode_every at 0 the offline submissions succeed without
// a code (CodeRoad sets it to 1 to get one demanded), and a task_seconds of 3600 keeps every
// submitted task unfinished until a test sends the finish-tasks admin call.
sandbox::Options quiet_offline() {
  sandbox::Options o;
  o.vcode_every = 0;
  o.task_seconds = 3600;  // tasks finish when a test says so
  return o;
}

class CloudRoad : public ::testing::Test {
 protected:
  // The sandbox is built from the options in the constructor, so a subclass picks its options by
  // passing them here; SetUp only checks that it started.
  explicit CloudRoad(sandbox::Options o = quiet_offline()) : sb_(o) {}
  void SetUp() override {
    http_global_init();
    // The cookie store is process-wide and login fills it, so it is emptied before and after each
    // test to keep one test's login from reaching the next.
    cookie_store_clear();
    ASSERT_TRUE(sb_.started);
    h_ = sb_.hosts();
  }
  void TearDown() override { cookie_store_clear(); }

  // With code, token and codestring empty this is a first attempt; a demanded code is answered by
  // passing the typed code with the token from the first answer and the codestring from
  // run_login_captcha.
  LoginOutcome login(const std::string& user, const std::string& pass, const std::string& code = "",
                     const std::string& token = "", const std::string& codestring = "") {
    return run_login(make_login_job(user, pass, code, token, codestring, h_));
  }
  // Logs in and returns the account's cookie string.
  std::string logged_in(const std::string& user, const std::string& pass) {
    const LoginOutcome out = login(user, pass);
    // EXPECT rather than ASSERT, so the cookie string is returned and the test goes on even when
    // the login fails.
    EXPECT_EQ(out.code, "0") << user;
    return out.account_cookies;
  }
  // Empty code and vcode send a plain add_task; on a code round the typed code goes with the
  // offline_vcode of the previous answer.
  OfflineOutcome submit(const std::string& link, const std::string& cookies, const std::string& code = "",
                        const std::string& vcode = "") {
    return run_offline_submission(make_offline_job(link, code, vcode, "", cookies, h_));
  }

  test::CloudSandbox sb_;
  Hosts h_;
};

// The sandbox names each task after this 40-character hash, as the task rows and the /Tavlo file
// names below show.
std::string magnet(char fill) { return "magnet:?xt=urn:btih:" + std::string(40, fill); }

TEST_F(CloudRoad, PlainLoginListsTheAccountsVideosDecodedWithSizesInGb) {
  const std::string cookies = logged_in("tavlo", "tavlo123");
  EXPECT_NE(cookies.find("BDUSS="), std::string::npos) << cookies;
  // The list goes through the per-user store, which the login filled.
  const VideoListOutcome list = run_video_list(video_list_address(h_));
  ASSERT_FALSE(list.failed) << list.failure;
  // Rows in the order the list returns them, highest id first; the sizes are given in GB as the
  // rows carry them, the small clip reading "0GB".
  struct Want {
    const char* id;
    const char* name;
    const char* size;
    const char* path;
  } want[] = {
      {"10004", "花絮 clip.mp4", "0GB", "/我的视频/花絮 clip.mp4"},
      {"10003", "星际穿越 Interstellar 2014 720p 中英双字.mp4", "1.2GB",
       "/Tavlo/星际穿越 Interstellar 2014 720p 中英双字.mp4"},
      {"10002", "Inception.2010.1080p.BluRay.x264.mkv", "3GB", "/我的视频/Inception.2010.1080p.BluRay.x264.mkv"},
      {"10001", "让子弹飞 2010 BD1080P 国语中字.mkv", "1.5GB", "/我的视频/让子弹飞 2010 BD1080P 国语中字.mkv"},
  };
  ASSERT_EQ(list.rows.size(), std::size(want));
  for (std::size_t i = 0; i < std::size(want); ++i) {
    EXPECT_EQ(list.rows[i].id, want[i].id);
    // Names and paths come back GBK-encoded, so the UTF-8 literals go through gbk before
    // comparing.
    EXPECT_EQ(list.rows[i].name, gbk(want[i].name));
    EXPECT_EQ(list.rows[i].size, want[i].size);
    EXPECT_EQ(list.rows[i].path, gbk(want[i].path));
    EXPECT_TRUE(std::regex_match(list.rows[i].md5, std::regex("[0-9a-f]{32}"))) << list.rows[i].md5;
  }
  // The web player page plays the file for the logged-in account, and only for it.
  const std::string player = web_player_address(list.rows[3].path, list.rows[3].md5, h_);
  EXPECT_NE(http_request(player).find(gbk("让子弹飞 2010 BD1080P 国语中字.mkv")), std::string::npos);
  // With the store cleared the same address no longer shows the file name and the list is empty.
  cookie_store_clear();
  EXPECT_EQ(http_request(player).find(gbk("让子弹飞")), std::string::npos);
  EXPECT_TRUE(run_video_list(video_list_address(h_)).rows.empty());
}

TEST_F(CloudRoad, DemandedCodeThenAWrongCodeThenTheRightOne) {
  LoginOutcome first = login("captcha", "captcha123");
  // Code 257 with a 32-character login token means a code is demanded; run_login_captcha turns the
  // token into a codestring and fetches a PNG image.
  ASSERT_EQ(first.code, "257");
  ASSERT_EQ(first.login_token.size(), 32u);
  const CaptchaOutcome c = run_login_captcha(first.login_token, h_);
  ASSERT_FALSE(c.codestring.empty());
  EXPECT_TRUE(c.image_fetched);
  EXPECT_EQ(c.image.substr(0, 4), "\x89PNG");
  const std::string code = sb_.box().code_of(c.codestring);
  ASSERT_FALSE(code.empty());
  // The wrong code can never equal the right one: "1111" when the right code is "0000", else
  // "0000"; the passport answers it with 6.
  const std::string wrong = code == "0000" ? "1111" : "0000";
  EXPECT_EQ(login("captcha", "captcha123", wrong, first.login_token, c.codestring).code, "6");
  const LoginOutcome ok = login("captcha", "captcha123", code, first.login_token, c.codestring);
  EXPECT_EQ(ok.code, "0");
  // The login with the right code does not ask for a new token.
  EXPECT_FALSE(ok.token_requested);
  EXPECT_NE(ok.account_cookies.find("BDUSS="), std::string::npos);
}

TEST_F(CloudRoad, PasswordsWithFormCharactersAndGbkNamesLogIn) {
  // A new account whose password holds every character a form gives a meaning to.
  const std::string pass = "a&b=c%d+e f";
  const std::string reg =
      http_request("https://" + h_.passport + "/v2/?regsubmit",
                   {.method = HttpMethod::kPost,
                    .body = "username=specials&password=" + percent_encode(pass, false) + "&u="});
  ASSERT_NE(reg.find(gbk("注册成功")), std::string::npos) << gbk_to_utf8(reg);
  EXPECT_EQ(login("specials", pass).code, "0");
  // The same password with + in place of the space is refused with 4, so a space and a plus stay
  // distinct on the way.
  EXPECT_EQ(login("specials", "a&b=c%d+e+f").code, "4");
  EXPECT_EQ(login(gbk("影迷"), "yingmi123").code, "0");
}

TEST_F(CloudRoad, ErrorCodesOfThePassport) {
  // Passport codes as the sandbox gives them: 4 wrong password, 2 unknown user, 1 a name it
  // rejects.
  EXPECT_EQ(login("tavlo", "wrong").code, "4");
  EXPECT_EQ(login("nobody", "x").code, "2");
  EXPECT_EQ(login("<x>", "x").code, "1");
  // A token the passport never issued.
  EXPECT_EQ(login("empty", "empty123", "", std::string(32, '0')).effect, LoginEffect::kUnknown);
}

TEST_F(CloudRoad, OfflineRoadFromSubmissionToAPlayableFile) {
  const std::string cookies = logged_in("empty", "empty123");
  const OfflineOutcome added = submit(magnet('A'), cookies);
  // A plain success carries no offline_vcode, since this sandbox demands no code.
  EXPECT_EQ(added.answer.effect, OfflineEffect::kSuccess);
  EXPECT_EQ(added.answer.offline_vcode, "");

  // The outcome hands its cookies on, and the next list call uses them.
  TaskListOutcome tasks = run_task_list(task_endpoint_address(h_), added.account_cookies);
  ASSERT_FALSE(tasks.failed) << tasks.failure;
  ASSERT_EQ(tasks.rows.size(), 1u);
  EXPECT_EQ(tasks.rows[0].id, "10001");
  EXPECT_EQ(tasks.rows[0].name, std::string(40, 'A'));
  EXPECT_EQ(tasks.rows[0].state, gbk("未完成"));

  // The admin call finishes all tasks at once; the task turns to finished and its file appears
  // under /Tavlo with the hash as name and .mkv.
  sb_.admin("/__sandbox/finish-tasks");
  tasks = run_task_list(task_endpoint_address(h_), tasks.account_cookies);
  ASSERT_EQ(tasks.rows.size(), 1u);
  EXPECT_EQ(tasks.rows[0].state, gbk("已完成"));

  const VideoListOutcome videos = run_video_list(video_list_address(h_));
  ASSERT_EQ(videos.rows.size(), 1u);
  EXPECT_EQ(videos.rows[0].path, "/Tavlo/" + std::string(40, 'A') + ".mkv");
  EXPECT_NE(http_request(web_player_address(videos.rows[0].path, videos.rows[0].md5, h_))
                .find(std::string(40, 'A') + ".mkv"),
            std::string::npos);

  // Removing the finished tasks sends a delete only; the list is then empty.
  for (const std::string& body : remove_tasks_bodies({{tasks.rows[0].state, tasks.rows[0].task_id}}, true))
    post_with_cookies(task_endpoint_address(h_), body, tasks.account_cookies);
  EXPECT_TRUE(run_task_list(task_endpoint_address(h_), tasks.account_cookies).rows.empty());

  // One file deleted, then the whole folder.
  post_with_cookies(file_manager_address(h_), delete_file_body(videos.rows[0].path), cookies);
  EXPECT_TRUE(run_video_list(video_list_address(h_)).rows.empty());
}

TEST_F(CloudRoad, DeletionsAndClearingTheFolder) {
  const std::string cookies = logged_in("tavlo", "tavlo123");
  std::vector<VideoRow> rows = run_video_list(video_list_address(h_)).rows;
  ASSERT_EQ(rows.size(), 4u);
  // rows[0] is the clip; clear_folder_body then removes only what lies in /Tavlo, so of the three
  // left one goes and two stay.
  post_with_cookies(file_manager_address(h_), delete_file_body(rows[0].path), cookies);
  rows = run_video_list(video_list_address(h_)).rows;
  ASSERT_EQ(rows.size(), 3u);
  for (const VideoRow& r : rows) EXPECT_NE(r.name, gbk("花絮 clip.mp4"));
  post_with_cookies(file_manager_address(h_), clear_folder_body(), cookies);
  rows = run_video_list(video_list_address(h_)).rows;
  ASSERT_EQ(rows.size(), 2u) << "only what lay in /Tavlo went";
  for (const VideoRow& r : rows) EXPECT_EQ(r.path.rfind("/Tavlo/", 0), std::string::npos);
}

TEST_F(CloudRoad, UnfinishedTasksAreCancelledBeforeTheyAreDeleted) {
  const std::string cookies = logged_in("empty", "empty123");
  ASSERT_EQ(submit(magnet('B'), cookies).answer.effect, OfflineEffect::kSuccess);
  ASSERT_EQ(submit(magnet('C'), cookies).answer.effect, OfflineEffect::kSuccess);
  const TaskListOutcome tasks = run_task_list(task_endpoint_address(h_), cookies);
  ASSERT_EQ(tasks.rows.size(), 2u);
  std::vector<TaskCells> cells;
  for (const TaskRow& r : tasks.rows) cells.push_back({r.state, r.task_id});
  // Passing false with two unfinished rows gives four bodies; bodies[0] is the cancel of the first
  // row.
  const std::vector<std::string> bodies = remove_tasks_bodies(cells, false);
  ASSERT_EQ(bodies.size(), 4u);
  // After the first cancel the task shows as ended without its file ("7").
  post_with_cookies(task_endpoint_address(h_), bodies[0], cookies);
  const TaskListOutcome between = run_task_list(task_endpoint_address(h_), cookies);
  ASSERT_EQ(between.rows.size(), 2u);
  // After only that cancel the first row reads as failed while the second is still unfinished;
  // sending the rest removes both.
  EXPECT_EQ(between.rows[0].state, gbk("下载失败"));
  EXPECT_EQ(between.rows[1].state, gbk("未完成"));
  for (std::size_t i = 1; i < bodies.size(); ++i) post_with_cookies(task_endpoint_address(h_), bodies[i], cookies);
  EXPECT_TRUE(run_task_list(task_endpoint_address(h_), cookies).rows.empty());
}

TEST_F(CloudRoad, EveryRowOfTheAddTaskErrorTable) {
  const std::string cookies = logged_in("tavlo", "tavlo123");
  const std::string novip = logged_in("novip", "novip123");
  struct Case {
    std::string link, cookies;
    OfflineEffect effect;
    const char* message;
  } cases[] = {
      {magnet('D'), "", OfflineEffect::kNoPermission, "你没有登录百度帐号，请重新登录！！"},
      {"magnet:?xt=urn:btih:XYZ", cookies, OfflineEffect::kMessage, "磁力链地址无法解析。"},
      {magnet('E'), novip, OfflineEffect::kMessage, "百度内测资格过了，请右键下载种子。"},
      {magnet('F'), cookies, OfflineEffect::kSuccess, ""},
  };
  for (const Case& c : cases) {
    const OfflineOutcome out = submit(c.link, c.cookies);
    EXPECT_EQ(out.answer.effect, c.effect) << c.link;
    EXPECT_EQ(out.answer.message, gbk(c.message)) << c.link;
  }
  // The forced error with a count of 1 hits the next submission alone: it maps to kOther, and the
  // same link sent again succeeds.
  sb_.box().force_offline_error("task already exists", 1);
  EXPECT_EQ(submit(magnet('9'), cookies).answer.effect, OfflineEffect::kOther);
  const OfflineOutcome after = submit(magnet('9'), cookies);
  EXPECT_EQ(after.answer.effect, OfflineEffect::kSuccess) << gbk_to_utf8(after.answer.error);
}

class ConcurrencyRoad : public CloudRoad {
 protected:
  // With concurrency 1 the account may hold one running task, and since tasks stay unfinished here
  // the second submission is refused with a message.
  static sandbox::Options one_at_a_time() {
    sandbox::Options o = quiet_offline();
    o.concurrency = 1;
    return o;
  }
  ConcurrencyRoad() : CloudRoad(one_at_a_time()) {}
};

TEST_F(ConcurrencyRoad, ASecondRunningTaskIsRefused) {
  const std::string cookies = logged_in("empty", "empty123");
  EXPECT_EQ(submit(magnet('1'), cookies).answer.effect, OfflineEffect::kSuccess);
  const OfflineOutcome out = submit(magnet('2'), cookies);
  EXPECT_EQ(out.answer.effect, OfflineEffect::kMessage);
  EXPECT_EQ(out.answer.message, gbk("请删除部分离线文件！"));
}

class CodeRoad : public CloudRoad {
 protected:
  static sandbox::Options every_time() {
    sandbox::Options o = quiet_offline();
    o.vcode_every = 1;
    return o;
  }
  CodeRoad() : CloudRoad(every_time()) {}
};

TEST_F(CodeRoad, DemandedCodeImageWrongCodeNewImageRightCode) {
  const std::string cookies = logged_in("empty", "empty123");
  const OfflineOutcome first = submit(magnet('3'), cookies);
  ASSERT_EQ(first.answer.effect, OfflineEffect::kCodeNeeded);
  EXPECT_EQ(first.answer.message, gbk("请输入验证码！"));
  EXPECT_TRUE(first.image_fetched);
  // The image address is the captcha host's genimage path with the offline_vcode as its query.
  EXPECT_EQ(first.image_url, "http://" + h_.netdisk_captcha + "/genimage?" + first.answer.offline_vcode);
  const std::string code = sb_.box().code_of(first.answer.offline_vcode);
  ASSERT_FALSE(code.empty());
  // A wrong code: a new code and a new image.
  const OfflineOutcome again = submit(magnet('3'), cookies, code == "0000" ? "1111" : "0000", first.answer.offline_vcode);
  ASSERT_EQ(again.answer.effect, OfflineEffect::kCodeNeeded);
  EXPECT_NE(again.answer.offline_vcode, first.answer.offline_vcode);
  EXPECT_TRUE(again.image_fetched);
  const std::string code2 = sb_.box().code_of(again.answer.offline_vcode);
  const OfflineOutcome done = submit(magnet('3'), cookies, code2, again.answer.offline_vcode);
  EXPECT_EQ(done.answer.effect, OfflineEffect::kSuccess);
}

}  // namespace
}  // namespace tavlo
