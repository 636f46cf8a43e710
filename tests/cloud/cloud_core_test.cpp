// The cloud core's pure parts: cuts, tables, bodies, addresses, the session file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>

#include "web/bounds.h"
#include "cloud/cloud_login.h"
#include "cloud/cloud_offline.h"
#include "cloud/cloud_session.h"
#include "cloud_test_support.h"
#include "cloud/cloud_videos.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "web/text.h"

namespace tavlo {
namespace {

bool all_digits(const std::string& s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

// ---- login -------------------------------------------------------------------------

TEST(CutLoginToken, TakesThirtyTwoBytesAfterTokenAndTwoMore) {
  const std::string t32 = "0123456789abcdef0123456789ABCDEF";
  struct Case {
    std::string answer;
    std::string token;
  } cases[] = {
      {"bdPass.api.params.login_token='" + t32 + "';", t32},
      {"xxtoken='" + t32 + "';", t32},                    // "token" at position 3
      {"token='" + t32 + "'", ""},                        // at position 1
      {"xtoken='" + t32 + "'", ""},                       // at position 2
      {"no marker at all", ""},
      {"ab_token='short'", "short'"},                     // fewer when the answer ends sooner
      {"ab_token='", ""},                                 // nothing after the two bytes
      {std::string("ab_token='12\0" "34", 14), "12"},     // taken as text: ends at a zero byte
      {"a token, then token='" + t32 + "'", "then token='" + t32.substr(0, 20)},  // the first
  };
  for (const Case& c : cases) EXPECT_EQ(cut_login_token(c.answer), c.token) << c.answer;
}

TEST(MakeTimestamp, CountsMillisecondsFromEightOClockOfTheLocalClock) {
  const char* old = std::getenv("TZ");
  const std::string saved = old ? old : "";
  // At UTC+8 the count starts at the epoch; at UTC it starts eight hours later.
  for (const auto& [zone, offset] : {std::pair<const char*, long long>{"Asia/Shanghai", 0},
                                     {"UTC", 8 * 3600}}) {
    ::setenv("TZ", zone, 1);
    ::tzset();
    const long long before = std::time(nullptr);
    const std::string tt = make_timestamp();
    const long long after = std::time(nullptr);
    ASSERT_TRUE(tt.size() == 13 && all_digits(tt)) << tt;
    const long long seconds = std::stoll(tt) / 1000;
    EXPECT_GE(seconds, before - offset) << zone;
    EXPECT_LE(seconds, after - offset) << zone;
  }
  if (old) ::setenv("TZ", saved.c_str(), 1);
  else ::unsetenv("TZ");
  ::tzset();
}

TEST(RandomDigits, GivesThatManyDigits) {
  EXPECT_EQ(random_digits(0), "");
  EXPECT_EQ(random_digits(-3), "");
  std::set<char> seen;
  for (int round = 0; round < 50; ++round) {
    const std::string d = random_digits(5);
    ASSERT_EQ(d.size(), 5u);
    for (char c : d) {
      ASSERT_TRUE(c >= '0' && c <= '9') << d;
      seen.insert(c);
    }
  }
  EXPECT_EQ(seen.size(), 10u) << "250 draws cover every digit";
}

TEST(LoginInputCheck, MessagesInTheirOrder) {
  EXPECT_EQ(login_input_problem("", ""), gbk("请输入帐号和登录密码！"));
  EXPECT_EQ(login_input_problem("", "pw"), gbk("你没有填写登录帐号！"));
  EXPECT_EQ(login_input_problem("me", ""), gbk("你没有填写用户密码！"));
  EXPECT_EQ(login_input_problem("me", "pw"), "");
}

TEST(LoginCodeTable, EveryCodeItsMessageAndEffect) {
  struct Case {
    const char* code;
    const char* message;
    LoginEffect effect;
  } cases[] = {
      {"0", "恭喜！登录成功......！", LoginEffect::kSuccess},
      {"1", "帐号错误！请检查你的帐号是否正确？", LoginEffect::kMessage},
      {"2", "帐号错误！请检查你的帐号是否正确？", LoginEffect::kMessage},
      {"4", "密码错误！请确认你的密码是否正确？", LoginEffect::kMessage},
      {"6", "验证码输入错误！请重新输入！", LoginEffect::kMessage},
      {"257", "需要输入验证码才能登录帐户！", LoginEffect::kCodeNeeded},
      {"100023", "", LoginEffect::kUnknown},
      {"00", "", LoginEffect::kUnknown},
      {"", "登录失败，请检查网络后重试。", LoginEffect::kNoAnswer},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(login_message(c.code), gbk(c.message)) << c.code;
    EXPECT_EQ(login_effect(c.code), c.effect) << c.code;
  }
}

TEST(LoginForm, FirstAndRepeatedAttemptsInTheirOrderWithEncodedValues) {
  Hosts h;
  h.passport = "pp.example";
  h.pan_web = "pan.example:8080";
  LoginJob first = make_login_job("tavlo", "tavlo123", "ignored", "", "", h);
  EXPECT_EQ(login_form_body(first, "TOKEN", "12345", "1418300000123"),
            "ppui_logintime=12345&charset=utf-8&token=TOKEN&isPhone=false&index=0&u=&safeflg=0"
            "&staticpage=http%3A%2F%2Fpan.example:8080%2Fcache%2Fuser%2Fhtml%2Fjump.html"
            "&loginType=1&tpl=mn&callback=parent.bdPass.api.login._postCallback"
            "&username=tavlo&password=tavlo123&tt=1418300000123");
  // A repeated attempt: the verification part; what the user typed is percent-encoded as
  // GBK bytes, so the form's own separators cannot be forged.
  LoginJob again = make_login_job(gbk("影迷"), "a&b=c%d+e f", "6 &", "TOKEN", "CS9", h);
  EXPECT_EQ(login_form_body(again, "TOKEN", "00000", "1"),
            "ppui_logintime=00000&charset=utf-8&token=TOKEN&isPhone=false&index=0&u=&safeflg=0"
            "&staticpage=http%3A%2F%2Fpan.example:8080%2Fcache%2Fuser%2Fhtml%2Fjump.html"
            "&loginType=1&tpl=mn&callback=parent.bdPass.api.login._postCallback"
            "&username=%D3%B0%C3%D4&password=a%26b%3Dc%25d%2Be%20f"
            "&verifycode=6%20%26&codestring=captchaserviceCS9&tt=1");
  // No code image yet and nothing typed: "&verifycode=" directly followed by the code string.
  LoginJob bare = make_login_job("u", "p", "", "T", "", h);
  EXPECT_NE(login_form_body(bare, "T", "1", "2").find("&password=p&verifycode=&codestring=captchaservice&tt=2"),
            std::string::npos);
}

TEST(RegistrationAddress, EncodesTheReturnAddressTwice) {
  Hosts h;
  h.passport = "pp.example";
  h.pan_web = "pan.example";
  h.register_return = "http://pan.example/";
  EXPECT_EQ(registration_address(h),
            "http://pan.example/ulink?url=https%3A%2F%2Fpp.example%2Fv2%2F%3Freg%26regType%3D1"
            "%26tpl%3Dmn%26u%3Dhttp%253A%252F%252Fpan.example%252F&");
}

// ---- the video list -------------------------------------------------------------------

TEST(GbSizeText, GibibytesRoundedHalfUpInShortestForm) {
  struct Case {
    const char* bytes;
    const char* text;
  } cases[] = {
      {"1610612736", "1.5GB"},  {"5242880", "0GB"},       {"2147483648", "2GB"},
      {"3221225472", "3GB"},    {"1288490189", "1.2GB"},   {"0", "0GB"},
      {"5368709", "0GB"},       // 0.004999... GB
      {"5368710", "0.01GB"},    // 0.0050000004 GB: half up
      {"1084479242", "1.01GB"}, {"1127428915", "1.05GB"},  {" 1073741824", "1GB"},
      {"1073741824 ", "1GB"},   {"abc", "0GB"},            {"", "0GB"},
      {"-5", "0GB"},            {"0001073741824", "1GB"},
      // 123456789012.34 GiB: fourteen significant digits become thirteen.
      {"132560717819293110108", "123456789012.3GB"},
  };
  for (const Case& c : cases) EXPECT_EQ(gb_size_text(c.bytes), c.text) << c.bytes;
  // Far beyond any file: bounded, no overflow, still a number of GB.
  const std::string huge = gb_size_text(std::string(200, '9'));
  EXPECT_TRUE(huge.size() > 2 && huge.ends_with("GB") && all_digits(huge.substr(0, huge.size() - 2)))
      << huge;
}

TEST(VideoList, FourCutsDecodedNewestOnTopPairedToTheShortest) {
  const std::string answer =
      R"({"errno":0,"info":[{"size":1610612736,"md5":"m1","path":"\/a\/x.mkv","server_filename":"x.mkv"},)"
      R"({"size":5242880,"md5":"m2","path":"\/\u6211\/\u4e2d.mp4","server_filename":"\u4e2d.mp4"},)"
      R"({"size":3221225472,"path":"\/c.avi","server_filename":"c.avi"}]})";  // no md5
  const VideoListOutcome out = video_list_of_answer(answer);
  EXPECT_EQ(out.cut.names.size(), 3u);
  EXPECT_EQ(out.cut.md5s.size(), 2u);
  ASSERT_EQ(out.rows.size(), 2u) << "the record without an MD5 is not paired with another's";
  EXPECT_EQ(out.rows[0].id, "10002");
  EXPECT_EQ(out.rows[0].name, gbk("中.mp4"));
  EXPECT_EQ(out.rows[0].size, "0GB");
  EXPECT_EQ(out.rows[0].path, gbk("/我/中.mp4"));
  EXPECT_EQ(out.rows[0].md5, "m2");
  EXPECT_EQ(out.rows[1].id, "10001");
  EXPECT_EQ(out.rows[1].name, "x.mkv");
  EXPECT_EQ(out.rows[1].size, "1.5GB");
  EXPECT_EQ(out.rows[1].path, "/a/x.mkv");
}

TEST(VideoList, AtMostTheThousandFilesAsked) {
  std::string answer = "{";
  for (int i = 0; i < 1005; ++i)
    answer += R"({"size":1,"md5":"m","path":"/p","server_filename":"n"},)";
  EXPECT_EQ(video_list_of_answer(answer + "}").rows.size(), MAX_CLOUD_VIDEO_ROWS);
  EXPECT_TRUE(video_list_of_answer("").rows.empty());
}

TEST(VideoAddresses, PlayerPathAsUtf8AndTheDeletionBodies) {
  Hosts h;
  h.netdisk = "nd.example";
  EXPECT_EQ(web_player_address(gbk("/Tavlo/星 1.mkv"), "ab12", h),
            "http://nd.example/res/static/thirdparty/guanjia/guanjia_play.html?path="
            "%2FTavlo%2F%E6%98%9F%201.mkv&md5=ab12");
  EXPECT_EQ(video_list_address(h), "http://nd.example/api/categorylist?category=1&page=1&num=1000&clienttype=8");
  EXPECT_EQ(file_manager_address(h),
            "http://nd.example/api/filemanager?opera=delete&clienttype=8&devuid=B&channel=000&version=4.4.0.6");
  EXPECT_EQ(delete_file_body(gbk("/我/a b.mkv")), "filelist=[\"%2F%E6%88%91%2Fa%20b.mkv\"]");
  EXPECT_EQ(clear_folder_body(), "filelist=[\"/Tavlo\"]");
}

// ---- offline -------------------------------------------------------------------------

TEST(OfflineBody, PlainFormAndTheFormWithACode) {
  Hosts h;
  h.netdisk = "nd.example";
  OfflineJob plain = make_offline_job("magnet:?xt=urn:btih:ABC", "", "V1", "", "c=1", h);
  EXPECT_EQ(offline_add_body(plain, "1418300000123"),
            "method=add_task&app_id=250528&save_path=%2FTavlo&source_url=magnet%3A%3Fxt%3Durn%3Abtih%3AABC");
  EXPECT_EQ(offline_add_address(plain),
            "http://nd.example/rest/2.0/services/cloud_dl?bdstoken=&channel=chunlei&clienttype=0&web=1");
  OfflineJob coded = make_offline_job("magnet:?xt=urn:btih:ABC", "7x9", "V1", "TOK", "c=1", h);
  EXPECT_EQ(offline_add_body(coded, "1418300000123"),
            "method=add_task&app_id=250528&file_sha1=&save_path=%2FTavlo&task_from=0&t=1418300000123"
            "&source_url=magnet%3A%3Fxt%3Durn%3Abtih%3AABC&type=4&input=7x9&vcode=V1");
  EXPECT_EQ(offline_add_address(coded),
            "http://nd.example/rest/2.0/services/cloud_dl?bdstoken=TOK&channel=chunlei&clienttype=0&web=1");
}

TEST(OfflineAnswer, TheErrorTableWithOurFailureForAnswersThatAreNotTheService) {
  struct Case {
    std::string answer;
    OfflineEffect effect;
    const char* message;
  } cases[] = {
      {R"({"error_code":-6,"error_msg":"no permission","request_id":1})", OfflineEffect::kNoPermission,
       "你没有登录百度帐号，请重新登录！！"},
      {R"({"error_code":36018,"error_msg":"user is not vip and exceed quota","request_id":1})",
       OfflineEffect::kMessage, "百度内测资格过了，请右键下载种子。"},
      {R"({"error_msg":"user is vip and exceed concurrency","x":1})", OfflineEffect::kMessage, "请删除部分离线文件！"},
      {R"({"error_msg":"magnet cannot parse","x":1})", OfflineEffect::kMessage, "磁力链地址无法解析。"},
      {R"({"error_msg":"vcode is needed","vcode":"V","img":"x","request_id":1})", OfflineEffect::kCodeNeeded,
       "请输入验证码！"},
      {R"({"rapid_download":0,"task_id":123,"request_id":1})", OfflineEffect::kSuccess, ""},
      {R"({"error_msg":"task already exists","x":1})", OfflineEffect::kOther, ""},
      {R"({"error_msg":"No Permission","x":1})", OfflineEffect::kOther, ""},  // compared exactly
      {R"({"error_msg":"no permission"})", OfflineEffect::kSuccess, ""},      // no "," follows
      {"", OfflineEffect::kFailure, "提交失败，请检查网络后重试。"},
      {"<html><body><h1>500 Internal Server Error</h1></body></html>", OfflineEffect::kFailure,
       "提交失败，请检查网络后重试。"},
      {std::string("\x8f\x01\xff garbage, bytes", 19), OfflineEffect::kFailure, "提交失败，请检查网络后重试。"},
  };
  for (const Case& c : cases) {
    const OfflineAnswer a = read_offline_answer(c.answer);
    EXPECT_EQ(a.effect, c.effect) << c.answer;
    EXPECT_EQ(a.message, gbk(c.message)) << c.answer;
  }
  const OfflineAnswer code = read_offline_answer(
      R"({"error_code":-19,"error_msg":"vcode is needed","vcode":"ab12","img":"http:\/\/h\/genimage?ab12","request_id":5})");
  EXPECT_EQ(code.error, "vcode is needed");
  EXPECT_EQ(code.offline_vcode, "ab12");
  EXPECT_EQ(code.image_id, "ab12");
  EXPECT_EQ(read_offline_answer(R"({"task_id":1,"request_id":2})").offline_vcode, "");
}

// ---- the task list -------------------------------------------------------------------

std::string task_json(const std::string& id, const std::string& status, const std::string& name) {
  return R"({"task_id":")" + id + R"(","status":")" + status + R"(","task_name":")" + name + R"("})";
}

TEST(TaskList, StatesNewestOnTopAndPairedToTheShortest) {
  const TaskListOutcome out = task_list_of_answer(
      R"({"task_info":[)" + task_json("1", "1", "A") + "," + task_json("2", "0", "B") + "," +
      task_json("3", "2", R"(\u4e2d C)") + "," + R"({"task_id":"4","task_name":"D"})" + "]}");
  ASSERT_EQ(out.rows.size(), 3u);
  EXPECT_FALSE(out.no_permission);
  EXPECT_EQ(out.rows[0].id, "10003");
  EXPECT_EQ(out.rows[0].name, gbk("中 C"));
  EXPECT_EQ(out.rows[0].state, gbk("已完成"));
  EXPECT_EQ(out.rows[0].task_id, "3");
  EXPECT_EQ(out.rows[1].id, "10002");
  EXPECT_EQ(out.rows[1].state, gbk("已完成"));
  EXPECT_EQ(out.rows[2].id, "10001");
  EXPECT_EQ(out.rows[2].name, "A");
  EXPECT_EQ(out.rows[2].state, gbk("未完成"));
  EXPECT_EQ(out.cut.names.size(), 4u);
}

TEST(TaskList, NoPermissionListsNothing) {
  const TaskListOutcome out = task_list_of_answer(R"({"error_code":-6,"error_msg":"no permission","request_id":1})");
  EXPECT_TRUE(out.no_permission);
  EXPECT_TRUE(out.rows.empty());
  EXPECT_FALSE(task_list_of_answer(R"({"error_msg":"other","task_info":[]})").no_permission);
}

TEST(TaskRemoval, CancelBeforeDeleteForUnfinishedRowsOnly) {
  const std::vector<TaskCells> rows = {{gbk("未完成"), "3"}, {gbk("已完成"), "2"}, {gbk("未完成"), "1"}};
  EXPECT_EQ(remove_task_bodies(rows[0]),
            (std::vector<std::string>{"method=cancel_task&task_id=3", "method=delete_task&task_id=3"}));
  EXPECT_EQ(remove_task_bodies(rows[1]), std::vector<std::string>{"method=delete_task&task_id=2"});
  EXPECT_EQ(remove_tasks_bodies(rows, false),
            (std::vector<std::string>{"method=cancel_task&task_id=3", "method=delete_task&task_id=3",
                                      "method=cancel_task&task_id=1", "method=delete_task&task_id=1"}));
  EXPECT_EQ(remove_tasks_bodies(rows, true), std::vector<std::string>{"method=delete_task&task_id=2"});
}

// ---- the session file and the account entries -----------------------------------------

TEST(CloudSessionFile, RoundTripPrivateAndExact) {
  const std::string dir = test::fresh_temp_dir("session");
  const std::string path = dir + "/cloud-session.ini";
  EXPECT_EQ(read_cloud_session(path), CloudSession{});
  CloudSession s{"BDUSS=a b; X=\"q\"", "TOK", "CS", "https://h/cgi-bin/genimage?captchaserviceCS", "V"};
  ASSERT_TRUE(write_cloud_session(path, s));
  EXPECT_EQ(read_cloud_session(path), s);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A value with a line break cannot forge another key.
  s.offline_vcode = "V\nlogin_token=EVIL";
  ASSERT_TRUE(write_cloud_session(path, s));
  const CloudSession back = read_cloud_session(path);
  EXPECT_EQ(back.login_token, "TOK");
  EXPECT_EQ(back.offline_vcode, "");
  std::filesystem::remove_all(dir);
}

TEST(AccountEntries, RememberWritesAllThreeOtherwiseLockAlone) {
  const std::string dir = test::fresh_temp_dir("account");
  const std::string path = dir + "/my.kzv";
  ASSERT_TRUE(write_account_entries(path, true, "erin", "one"));
  EXPECT_EQ(profile_read(path, ACCOUNT_SECTION, "Lock"), "1");
  EXPECT_EQ(profile_read(path, ACCOUNT_SECTION, "Name"), "erin");
  EXPECT_EQ(profile_read(path, ACCOUNT_SECTION, "Pass"), "one");
  ASSERT_TRUE(write_account_entries(path, false, "other", "two"));
  EXPECT_EQ(profile_read(path, ACCOUNT_SECTION, "Lock"), "0");
  EXPECT_EQ(profile_read(path, ACCOUNT_SECTION, "Name"), "erin");
  ASSERT_TRUE(write_account_entries(path, true, "x", "a\nb"));
  EXPECT_EQ(profile_read(path, ACCOUNT_SECTION, "Lock"), "0");
  EXPECT_EQ(profile_read(path, ACCOUNT_SECTION, "Pass"), "one");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tavlo
