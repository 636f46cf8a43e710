// The cloud core's pure parts: cuts, tables, bodies, addresses, the session file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>

#include "web/bounds.h"
#include "cloud/cloud_answer.h"
#include "cloud/cloud_login.h"
#include "cloud/cloud_offline.h"
#include "cloud/cloud_session.h"
#include "cli_run.h"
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

// What goes into the passport's GBK form, from the UTF-8 typed.
TEST(LoginTexts, GbkFormValuesOrARefusalNamingTheCharacter) {
  const struct {
    const char* user;
    const char* password;
    const char* code;
    const char* problem;  // UTF-8, "" when the three go
  } cases[] = {
      {"影迷", "p&w 密码", "1234", ""},
      // A base letter and its mark go as the one GBK character they compose to.
      {"Poke\xCC\x81mon", "pw", "", ""},
      {"기생충", "pw", "", "登录帐号中的字符 U+AE30 无法发送给通行证（通行证只收GBK字符）！"},
      {"影迷🎬", "pw", "", "登录帐号中的字符 U+1F3AC 无法发送给通行证（通行证只收GBK字符）！"},
      {"x\xE9\xBF\x8F", "pw", "", "登录帐号中的字符 U+9FCF 无法发送给通行证（通行证只收GBK字符）！"},
      {"q\xCC\xB8\xCC\x81", "pw", "", "登录帐号中的字符 U+0071 U+0338 U+0301 无法发送给通行证（通行证只收GBK字符）！"},
      {"me", "기생충", "", "登录密码中有无法发送给通行证的字符（通行证只收GBK字符）！"},
      {"me", "pw", "１２３🎬", "验证码中有无法发送给通行证的字符！"},
      {"me", "pw\xFF", "", "登录密码中有无法发送给通行证的字符（通行证只收GBK字符）！"},
  };
  for (const auto& c : cases) {
    const LoginTexts t = login_texts_of(c.user, c.password, c.code);
    EXPECT_EQ(gbk_to_utf8(t.problem), c.problem) << c.user;
    if (*c.problem) {
      EXPECT_EQ(t.user + t.password + t.code, "") << "a refused login carries nothing";
    } else {
      EXPECT_EQ(gbk_to_utf8(t.user), utf8_compose_marks(c.user));
      EXPECT_EQ(gbk_to_utf8(t.password), c.password);
      EXPECT_EQ(gbk_to_utf8(t.code), c.code);
      EXPECT_EQ(t.user.find('?'), std::string::npos);
    }
  }
}

// The rows themselves are held by the window and wire tests; here what lies between them.
TEST(LoginCodeTable, CodesOutsideTheTableAndTheSharedMessage) {
  EXPECT_EQ(login_message("2"), login_message("1"));
  struct Case {
    const char* code;
    const char* message;
    LoginEffect effect;
  } cases[] = {
      {"100023", "", LoginEffect::kUnknown},
      {"00", "", LoginEffect::kUnknown},  // compared as text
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
  // What the passport's answers gave (token, code string) cannot add fields either.
  LoginJob forged = make_login_job("me", "pw", "1", "T&username=evil", "CS&password=x", h);
  const std::string body = login_form_body(forged, "T&username=evil", "1", "2");
  EXPECT_NE(body.find("&token=T%26username%3Devil&"), std::string::npos) << body;
  EXPECT_NE(body.find("&codestring=captchaserviceCS%26password%3Dx&"), std::string::npos) << body;
  EXPECT_EQ(body.find("&username="), body.rfind("&username=")) << body;
  EXPECT_EQ(body.find("&password="), body.rfind("&password=")) << body;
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
  // The code identifier and the token came from the service: encoded like the typed code.
  OfflineJob forged = make_offline_job("magnet:?xt=urn:btih:ABC", "1 2&x=y", "V&method=delete_task", "T&a=b", "", h);
  const std::string body = offline_add_body(forged, "1");
  EXPECT_TRUE(body.ends_with("&type=4&input=1%202%26x%3Dy&vcode=V%26method%3Ddelete%5Ftask")) << body;
  EXPECT_EQ(offline_add_address(forged),
            "http://nd.example/rest/2.0/services/cloud_dl?bdstoken=T%26a%3Db&channel=chunlei&clienttype=0&web=1");
}

// The table's rows are held by the window and wire tests; here the answers around them.
TEST(OfflineAnswer, HostileAndUnusualAnswers) {
  const char* failure = "提交失败，请检查网络后重试。";
  struct Case {
    const char* what;
    std::string answer;
    int status;
    OfflineEffect effect;
    std::string message;  // UTF-8
  } cases[] = {
      {"error_msg last in its object", R"({"error_code":36000,"error_msg":"server busy"})", 200, OfflineEffect::kOther,
       "提交失败，离线下载服务回答：server busy"},
      {"a table error last", R"({"error_code":-6,"error_msg":"no permission"})", 200, OfflineEffect::kNoPermission,
       "你没有登录百度帐号，请重新登录！！"},
      {"compared exactly", R"({"error_msg":"No Permission","x":1})", 200, OfflineEffect::kOther,
       "提交失败，离线下载服务回答：No Permission"},
      {"an error page that names a task", "<html><h1>503</h1> task_id </html>", 503, OfflineEffect::kFailure, failure},
      {"a task under an error status", R"({"rapid_download":0,"task_id":123,"request_id":1})", 500,
       OfflineEffect::kFailure, failure},
      {"a task", R"({"rapid_download":0,"task_id":123,"request_id":1})", 200, OfflineEffect::kSuccess, ""},
      {"nothing", "", 200, OfflineEffect::kFailure, failure},
      {"random bytes", std::string("\x8f\x01\xff garbage, bytes", 19), 200, OfflineEffect::kFailure, failure},
      {"the service's text with escapes and a terminal control",
       R"({"error_msg":"\u4efb\u52a1\u5df2\u5b58\u5728)" "\x1b" R"([31m","x":1})", 200, OfflineEffect::kOther,
       "提交失败，离线下载服务回答：任务已存在 [31m"},
  };
  for (const Case& c : cases) {
    const OfflineAnswer a = read_offline_answer(c.answer, c.status);
    EXPECT_EQ(a.effect, c.effect) << c.what;
    EXPECT_EQ(gbk_to_utf8(a.message), c.message) << c.what;
  }
  const OfflineAnswer longer = read_offline_answer(R"({"error_msg":")" + std::string(5000, 'x') + R"("})", 200);
  EXPECT_EQ(longer.service_text.size(), MAX_SERVICE_TEXT_BYTES);
  // The code's identifier and image wherever they stand.
  const OfflineAnswer code = read_offline_answer(
      R"({"error_code":-19,"error_msg":"vcode is needed","img":"http:\/\/h\/genimage?ab12","vcode":"ab12"})", 200);
  EXPECT_EQ(code.effect, OfflineEffect::kCodeNeeded);
  EXPECT_EQ(code.offline_vcode, "ab12");
  EXPECT_EQ(code.image_id, "ab12");
  EXPECT_EQ(read_offline_answer(R"({"task_id":1,"request_id":2})", 200).offline_vcode, "");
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

// The service ends a task that brought no file with a status of its own: such a task is no
// finished one.
TEST(TaskList, StatusesTheServiceEndsAsFailuresShowAsFailed) {
  struct Case {
    const char* status;
    const char* state;
  } cases[] = {{"1", "未完成"}, {"0", "已完成"}, {"2", "已完成"}, {"3", "下载失败"}, {"4", "下载失败"},
               {"5", "下载失败"}, {"6", "下载失败"}, {"7", "下载失败"}, {"8", "已完成"}, {"x", "已完成"}};
  for (const Case& c : cases) {
    const TaskListOutcome out = task_list_of_answer(R"({"task_info":[)" + task_json("9", c.status, "A") + "]}");
    ASSERT_EQ(out.rows.size(), 1u) << c.status;
    EXPECT_EQ(out.rows[0].state, gbk(c.state)) << c.status;
  }
}

// Each task's row carries the info-hash of the link it was made from, as the link writes it.
TEST(TaskList, RowsCarryTheInfoHashOfTheTasksLink) {
  const std::string hex = "0123456789ABCDEFabcdef0123456789ABCDEF01";
  const std::string b32 = "MFRGGZDFMZTWQ2LKNNWG23TPOBYXE43U";
  const struct {
    const char* what;
    std::string link;  // as the JSON answer writes it
    std::string hash;
  } cases[] = {
      {"hex", "magnet:?xt=urn:btih:" + hex + "&dn=x", hex},
      {"escaped ampersand", "magnet:?xt=urn:btih:" + hex + "\\u0026dn=x", hex},
      {"upper-case prefix, link ends there", "MAGNET:?XT=URN:BTIH:" + hex, hex},
      {"base 32", "magnet:?xt=urn:btih:" + b32 + "&tr=x", b32},
      {"a hex digit short", "magnet:?xt=urn:btih:" + hex.substr(1), ""},
      {"a letter too many", "magnet:?xt=urn:btih:" + hex + "Z", ""},
      {"not hex", "magnet:?xt=urn:btih:" + std::string(40, 'g'), ""},
      {"no btih", "http://example.invalid/film.torrent", ""},
      {"ed2k", "ed2k://|file|a.mkv|1|0123456789ABCDEF0123456789ABCDEF|/", ""},
  };
  for (const auto& c : cases) {
    const TaskListOutcome out = task_list_of_answer(
        R"({"task_info":[{"task_id":"7","source_url":")" + c.link + R"(","status":"1","task_name":"A"}]})");
    ASSERT_EQ(out.rows.size(), 1u) << c.what;
    EXPECT_EQ(out.rows[0].hash, c.hash) << c.what;
  }
  // Rows are paired with the links by position, newest on top like the rest.
  const TaskListOutcome two = task_list_of_answer(
      R"({"task_info":[{"task_id":"1","source_url":"magnet:?xt=urn:btih:)" + std::string(40, 'a') +
      R"(","status":"1","task_name":"A"},{"task_id":"2","source_url":"magnet:?xt=urn:btih:)" + std::string(40, 'b') +
      R"(","status":"0","task_name":"B"}]})");
  ASSERT_EQ(two.rows.size(), 2u);
  EXPECT_EQ(two.rows[0].hash, std::string(40, 'b'));
  EXPECT_EQ(two.rows[1].hash, std::string(40, 'a'));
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

TEST(TaskRemoval, FailedTasksGoWithTheFinishedAndOnlyTaskIdsGoOut) {
  const std::vector<TaskCells> rows = {{gbk("下载失败"), "5"},
                                       {gbk("已完成"), "abc&method=delete_task&task_id=1"},
                                       {gbk("未完成"), ""},
                                       {gbk("未完成"), "1\r\nX: y"},
                                       {gbk("已完成"), "4"},
                                       {gbk("未完成"), "123456789012345678901"}};
  EXPECT_EQ(remove_tasks_bodies(rows, true),
            (std::vector<std::string>{"method=delete_task&task_id=5", "method=delete_task&task_id=4"}));
  EXPECT_TRUE(remove_tasks_bodies(rows, false).empty());
  EXPECT_EQ(remove_task_bodies(rows[0]), std::vector<std::string>{"method=delete_task&task_id=5"});
  for (std::size_t i = 1; i < 4; ++i) EXPECT_TRUE(remove_task_bodies(rows[i]).empty()) << rows[i].task_id;
  EXPECT_TRUE(is_task_id("12345678901234567890"));
  EXPECT_FALSE(is_task_id(rows[5].task_id));
}

// Removals are done only when their answers say so.
TEST(RemovalAnswers, DoneOnlyWhenTheServiceSaysSo) {
  struct Case {
    const char* what;
    bool file_manager;
    bool answered;
    int status;
    std::string answer;
    RemovalEffect effect;
  } cases[] = {
      {"task removed", false, true, 200, R"({"request_id":1})", RemovalEffect::kDone},
      {"task: a server error", false, true, 500, "<h1>500</h1>", RemovalEffect::kFailed},
      {"task: a server error with a body like success", false, true, 500, R"({"request_id":1})", RemovalEffect::kFailed},
      {"task: no answer", false, false, 0, "", RemovalEffect::kFailed},
      {"task: not found, error last", false, true, 200, R"({"error_code":36016,"error_msg":"task not found"})",
       RemovalEffect::kNotFound},
      {"task: not logged in", false, true, 200, R"({"error_code":-6,"error_msg":"no permission","request_id":1})",
       RemovalEffect::kNoPermission},
      {"task: another error", false, true, 200, R"({"error_msg":"server busy","request_id":1})",
       RemovalEffect::kFailed},
      {"task: random bytes", false, true, 200, std::string("zz", 4), RemovalEffect::kFailed},
      {"file deleted", true, true, 200, R"({"errno":0,"info":[{"errno":0,"path":"\/a"}],"request_id":1})",
       RemovalEffect::kDone},
      {"file: none such", true, true, 200, R"({"errno":12,"info":[{"errno":-9,"path":"\/a"}],"request_id":1})",
       RemovalEffect::kNotFound},
      {"file: not logged in", true, true, 200, R"({"errno":-6,"request_id":1})", RemovalEffect::kNoPermission},
      {"file: a server error", true, true, 500, R"({"errno":0})", RemovalEffect::kFailed},
      {"file: errno last", true, true, 200, R"({"request_id":1,"errno":0})", RemovalEffect::kDone},
      {"file: an answer that says nothing", true, true, 200, "{}", RemovalEffect::kFailed},
  };
  for (const Case& c : cases) {
    CloudRequestOutcome out;
    out.answered = c.answered;
    out.status = c.status;
    out.answer = c.answer;
    const RemovalAnswer r = c.file_manager ? read_file_removal(out) : read_task_removal(out);
    EXPECT_EQ(r.effect, c.effect) << c.what;
    EXPECT_EQ(r.why.empty(), r.effect != RemovalEffect::kFailed) << c.what << ": " << r.why;
  }
}

// ---- the session file and the account entries -----------------------------------------

TEST(CloudSessionFile, RoundTripPrivateAndExact) {
  const std::string dir = test::fresh_temp_dir("session");
  const std::string path = dir + "/cloud-session.ini";
  EXPECT_EQ(read_cloud_session(path), CloudSession{});
  CloudSession s{"BDUSS=a b; X=\"q\"", "TOK", "CS", "https://h/cgi-bin/genimage?captchaserviceCS", "V",
                 std::string(40, 'a') + "," + std::string(32, 'b')};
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

TEST(CloudSessionFile, ABrokenCookieCostsThatCookieOnly) {
  const std::string dir = test::fresh_temp_dir("session-cookie");
  const std::string path = dir + "/cloud-session.ini";
  ASSERT_TRUE(write_cloud_session(path, {"BDUSS=U; X=a\rb; STOKEN=S", "", "", "", "", ""}));
  EXPECT_EQ(read_cloud_session(path).account_cookies, "BDUSS=U; STOKEN=S");
  std::filesystem::remove_all(dir);
}

TEST(CloudSessionFile, AFileThatCannotBeReadIsNeverOverwritten) {
  const std::string dir = test::fresh_temp_dir("session-unread");
  const std::string path = dir + "/cloud-session.ini";
  const std::string big = "[Session]\naccount_cookies=" + std::string(SESSION_FILE_MAX, 'x') + "\n";
  std::ofstream(path, std::ios::binary) << big;
  std::string why;
  EXPECT_FALSE(load_cloud_session(path, &why));
  EXPECT_NE(why, "");
  EXPECT_FALSE(update_cloud_session(path, [](CloudSession& s) { s.login_token = "T"; }, &why));
  EXPECT_EQ(test::slurp_file(path), big);
  std::filesystem::remove(path);
  std::filesystem::create_directory(path);
  EXPECT_FALSE(update_cloud_session(path, [](CloudSession& s) { s.login_token = "T"; }));
  EXPECT_TRUE(std::filesystem::is_directory(path));
  std::filesystem::remove_all(dir);
}

// Runs that change the session at the same moment each keep what they changed.
TEST(CloudSessionFile, ChangesOfProcessesAtTheSameMomentAreAllKept) {
  const std::string dir = test::fresh_temp_dir("session-race");
  const std::string path = dir + "/cloud-session.ini";
  ASSERT_TRUE(write_cloud_session(path, {"BDUSS=U", "", "", "", "", ""}));
  constexpr int kProcesses = 12;
  std::vector<pid_t> children;
  for (int i = 0; i < kProcesses; ++i) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      bool ok = true;
      for (int round = 0; round < 5; ++round)
        ok = update_cloud_session(path, [&](CloudSession& s) {
               apply_returned_cookies(s, "P" + std::to_string(i) + "R" + std::to_string(round) + "=1");
             }) && ok;
      ::_exit(ok ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const std::string cookies = read_cloud_session(path).account_cookies;
  for (int i = 0; i < kProcesses; ++i)
    for (int round = 0; round < 5; ++round)
      EXPECT_NE(cookies.find("P" + std::to_string(i) + "R" + std::to_string(round) + "=1"), std::string::npos)
          << i << "/" << round;
  EXPECT_NE(cookies.find("BDUSS=U"), std::string::npos);
  std::filesystem::remove_all(dir);
}

// The rules the window and the command line apply to a session after a login attempt.
TEST(LoginOutcome, WhatEachOutcomeChangesInTheSession) {
  const CloudSession before{"BDUSS=OLD", "TOKEN_KEPT", "CS", "https://h/img", "V", "h1,h2"};
  struct Case {
    const char* what;
    LoginOutcome out;
    CloudSession after;
  } cases[] = {
      {"success", {true, "T32", "b", true, "BDUSS=NEW; STOKEN=S", "0", LoginEffect::kSuccess, "m"},
       {"BDUSS=NEW; STOKEN=S", "", "", "", "V", ""}},
      {"a code demanded on a first attempt", {true, "T32", "b", true, "", "257", LoginEffect::kCodeNeeded, "m"},
       {"", "T32", "CS", "https://h/img", "V", "h1,h2"}},
      {"a wrong password on a repeated attempt", {false, "TOKEN_KEPT", "b", true, "", "4", LoginEffect::kMessage, "m"},
       {"", "TOKEN_KEPT", "CS", "https://h/img", "V", "h1,h2"}},
      {"no answer", {true, "", "b", false, "", "", LoginEffect::kNoAnswer, "m"},
       {"BDUSS=OLD", "", "CS", "https://h/img", "V", "h1,h2"}},
  };
  for (const Case& c : cases) {
    CloudSession s = before;
    apply_login_outcome(s, c.out);
    EXPECT_EQ(s, c.after) << c.what;
  }
  CloudSession s = before;
  apply_login_captcha(s, {"CS2", "https://h/img2", false, ""});
  EXPECT_EQ(s, (CloudSession{"BDUSS=OLD", "TOKEN_KEPT", "CS2", "https://h/img2", "V", "h1,h2"}));
}

// The offline list the session keeps for search --marks: a fresh list replaces it, a removed
// task leaves it (one entry per task: another task of the same link stays).
TEST(SessionTaskHashes, AFreshListReplacesThemARemovalTakesOneEntry) {
  CloudSession s;
  s.offline_task_hashes = "old";
  std::vector<TaskRow> rows(4);
  rows[0].hash = "ABCDEF";
  rows[1].hash = "";  // a task whose link names no info-hash
  rows[2].hash = "c0ffee";
  rows[3].hash = "AbCdEf";
  apply_task_list(s, rows);
  EXPECT_EQ(s.offline_task_hashes, "abcdef,c0ffee,abcdef");
  EXPECT_EQ(offline_task_hashes(s), (std::vector<std::string>{"abcdef", "c0ffee", "abcdef"}));
  forget_task_hashes(s, {"ABCDEF", "", "unknown"});
  EXPECT_EQ(offline_task_hashes(s), (std::vector<std::string>{"c0ffee", "abcdef"}));
  forget_task_hashes(s, {"abcdef", "C0FFEE"});
  EXPECT_TRUE(offline_task_hashes(s).empty());
  apply_task_list(s, {});
  EXPECT_EQ(s.offline_task_hashes, "");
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
  EXPECT_FALSE(write_account_entries(path, true, "x", "a\nb")) << "not remembered";
  EXPECT_EQ(profile_read(path, ACCOUNT_SECTION, "Lock"), "0");
  EXPECT_EQ(profile_read(path, ACCOUNT_SECTION, "Pass"), "one");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tavlo
