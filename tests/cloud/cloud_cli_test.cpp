// tavlo-cli cloud, the built program, against the in-process substitute services (a hosts
// file, a fresh home folder) and against loopback servers that record what it sends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "cli_run.h"
#include "cloud/cloud_session.h"
#include "cloud_test_support.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "raw_server.h"
#include "web/text.h"

namespace tavlo {
namespace {

namespace fs = std::filesystem;
using test::CliRun;
using test::run_cli;
const auto slurp = test::slurp_file;
using test::answer;
using test::RawRequest;
using test::RawServer;


// A home folder and a hosts file of its own for each test.
class CloudCli : public ::testing::Test {
 protected:
  // HOME is the test's own folder, so the CLI's data folder is expected at
  // home_/Documents/DATA_FOLDER_NAME.
  void SetUp() override {
    dir_ = test::fresh_temp_dir("cli");
    home_ = dir_ + "/home";
    fs::create_directories(home_);
    hosts_file_ = dir_ + "/hosts.ini";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // ASSERT_TRUE inside a void helper returns only from the helper; the test goes on after a failed
  // write.
  void use_sandbox(test::CloudSandbox& sb) { ASSERT_TRUE(sb.box().write_hosts(hosts_file_)); }
  void use_hosts(const Hosts& h) { ASSERT_TRUE(write_hosts_file(hosts_file_, h)); }

  std::string data() const { return home_ + "/Documents/" + DATA_FOLDER_NAME; }
  std::string session_path() const { return data() + "/" + CLOUD_SESSION_FILE_NAME; }
  CloudSession session() const { return read_cloud_session(session_path()); }
  // Creates the data folder first, so the session file can be written before any run. The tests
  // build CloudSession positionally; the assertions read the first field back as account_cookies.
  void preset(const CloudSession& s) {
    fs::create_directories(data());
    ASSERT_TRUE(write_cloud_session(session_path(), s));
  }

  // `scratch` holds the run's streams ("" = the test's folder); runs at the same moment need
  // their own. `file_size_limit` >= 0: no file of more bytes may be written (ulimit -f).
  CliRun run(std::vector<std::string> args, const std::string& input = "", const std::string& scratch = "",
             long long file_size_limit = -1) {
    // Every run is a "cloud" subcommand. The environment points TAVLO_HOSTS at the test's hosts
    // file and HOME at home_.
    args.insert(args.begin(), "cloud");
    return run_cli(TAVLO_CLI_PATH, std::move(args),
                   {{"TAVLO_HOSTS", hosts_file_}, {"HOME", home_}, {"XDG_CONFIG_HOME", "", true},
                    {"XDG_DOCUMENTS_DIR", "", true}},
                   scratch.empty() ? dir_ : scratch, input, file_size_limit);
  }

  // Sorted names, so the folder's contents before and after a run compare as equal regardless of
  // directory order.
  std::vector<std::string> data_files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(data())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // "code image: PATH" of an output, "" when missing.
  static std::string image_path_of(const CliRun& r) {
    // The output must be exactly two lines, the second starting with "code image: " (12
    // characters). For example, "code image: /h/x.png" gives "/h/x.png".
    const std::vector<std::string> l = r.lines();
    if (l.size() != 2 || l[1].rfind("code image: ", 0) != 0) return "";
    return l[1].substr(12);
  }

  std::string dir_, home_, hosts_file_;
};

// The exact standard output of every successful login.
const char* kLoggedIn = "恭喜！登录成功......！\n";

// With vcode_every at 0, no add in the tests that use these options is asked for a code.
// AddErrorsAndTheCodeRound sets it to 2 and sees the second valid add asked.
sandbox::Options quiet_offline() {
  sandbox::Options o;
  o.vcode_every = 0;
  o.task_seconds = 3600;
  return o;
}

TEST_F(CloudCli, LoginRemembersTheAccountAndTheSessionOpensTheVideoList) {
  test::CloudSandbox sb;
  use_sandbox(sb);
  const CliRun login = run({"login", "tavlo", "--remember"}, "tavlo123\n");
  EXPECT_EQ(login.status, 0) << login.err;
  EXPECT_EQ(login.out, kLoggedIn);
  const std::string settings = data() + "/" + SETTINGS_FILE_NAME;
  // With --remember, the settings profile holds Lock=1 together with the name and password.
  EXPECT_EQ(profile_read(settings, ACCOUNT_SECTION, "Lock"), "1");
  EXPECT_EQ(profile_read(settings, ACCOUNT_SECTION, "Name"), "tavlo");
  EXPECT_EQ(profile_read(settings, ACCOUNT_SECTION, "Pass"), "tavlo123");
  const CloudSession s = session();
  EXPECT_NE(s.account_cookies.find("BDUSS="), std::string::npos);
  EXPECT_EQ(s.login_token, "");
  struct stat st {};
  ASSERT_EQ(::stat(session_path().c_str(), &st), 0);
  // The session file is readable by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_TRUE(fs::exists(data() + "/" + COOKIE_FILE_NAME));

  const CliRun videos = run({"videos"});
  EXPECT_EQ(videos.status, 0) << videos.err;
  const std::vector<std::string> rows = videos.lines();
  ASSERT_EQ(rows.size(), 4u) << videos.out;
  // The columns are row number, file name, size in GB, cloud path and a 32-digit hex md5. rows[3]
  // is 10001 and rows[0] is 10004, so rows print from the highest number down.
  const std::regex row("(1000[1-4])\t([^\t]+)\t([0-9.]+GB)\t(/[^\t]+)\t([0-9a-f]{32})");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(rows[3], m, row)) << rows[3];
  EXPECT_EQ(m[1], "10001");
  EXPECT_EQ(m[2], "让子弹飞 2010 BD1080P 国语中字.mkv");
  EXPECT_EQ(m[3], "1.5GB");
  EXPECT_EQ(m[4], "/我的视频/让子弹飞 2010 BD1080P 国语中字.mkv");
  EXPECT_TRUE(std::regex_match(rows[0], std::regex("10004\t花絮 clip.mp4\t0GB\t/我的视频/花絮 clip.mp4\t[0-9a-f]{32}")))
      << rows[0];

  // play takes the path and md5 from the listing and prints the player address, with the path
  // percent-encoded as UTF-8.
  const CliRun play = run({"play", m[4], m[5]});
  EXPECT_EQ(play.status, 0);
  EXPECT_EQ(play.out, "http://" + sb.hosts().netdisk +
                          "/res/static/thirdparty/guanjia/guanjia_play.html?path=%2F%E6%88%91%E7%9A%84%E8%A7%86"
                          "%E9%A2%91%2F%E8%AE%A9%E5%AD%90%E5%BC%B9%E9%A3%9E%202010%20BD1080P%20%E5%9B%BD%E8%AF"
                          "%AD%E4%B8%AD%E5%AD%97.mkv&md5=" + m[5].str() + "\n");

  // Without --remember a login only turns remembering off.
  EXPECT_EQ(run({"login", "tavlo"}, "tavlo123\n").status, 0);
  // A login without --remember sets Lock to 0 but keeps the stored name.
  EXPECT_EQ(profile_read(settings, ACCOUNT_SECTION, "Lock"), "0");
  EXPECT_EQ(profile_read(settings, ACCOUNT_SECTION, "Name"), "tavlo");
}

TEST_F(CloudCli, DemandedCodeImageWrongCodeNewCodeRightCode) {
  test::CloudSandbox sb;
  use_sandbox(sb);
  const CliRun first = run({"login", "captcha"}, "captcha123\n");
  // Status 3 means a code is needed. Two lines are printed: the message and the path of the saved
  // image.
  EXPECT_EQ(first.status, 3) << first.err;
  ASSERT_EQ(first.lines().size(), 2u) << first.out;
  EXPECT_EQ(first.lines()[0], "需要输入验证码才能登录帐户！");
  const std::string image = image_path_of(first);
  EXPECT_EQ(image, data() + "/cloud-login-code.png");
  EXPECT_EQ(slurp(image).substr(0, 4), "\x89PNG");
  CloudSession s = session();
  ASSERT_FALSE(s.captcha_codestring.empty());
  // The session keeps the code string and a 32-character login token, so the next login can go on
  // from where this one stopped.
  EXPECT_EQ(s.login_token.size(), 32u);
  const std::string code = sb.box().code_of(s.captcha_codestring);

  // The wrong code is picked so that it always differs from the right one.
  const CliRun wrong = run({"login", "captcha", "--code", code == "0000" ? "1111" : "0000"}, "captcha123\n");
  EXPECT_EQ(wrong.status, 1);
  EXPECT_EQ(wrong.out, "验证码输入错误！请重新输入！\n");

  // A new image (what a click on the picture does): a new code string.
  const CliRun again = run({"code"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, "code image: " + data() + "/cloud-login-code.png\n");
  const std::string codestring2 = session().captcha_codestring;
  EXPECT_NE(codestring2, s.captcha_codestring);
  const CliRun right = run({"login", "captcha", "--code=" + sb.box().code_of(codestring2)}, "captcha123\n");
  EXPECT_EQ(right.status, 0) << right.err;
  EXPECT_EQ(right.out, kLoggedIn);
  // A successful login clears the login token and both captcha fields from the session.
  s = session();
  EXPECT_EQ(s.login_token, "");
  EXPECT_EQ(s.captcha_codestring, "");
  EXPECT_EQ(s.captcha_image_url, "");
}

TEST_F(CloudCli, InputChecksAndErrorCodesPrintTheirMessages) {
  test::CloudSandbox sb;
  // Input checks: nothing is asked of any server.
  test::TlsRecorder passport(sb.box().state_dir(), [](const httplib::Request&, httplib::Response& res) {
    res.status = 500;
  });
  Hosts none = sb.hosts();
  none.passport = passport.host();
  use_hosts(none);
  EXPECT_EQ(run({"login", "tavlo"}, "\n").out, "你没有填写用户密码！\n");
  EXPECT_EQ(run({"login", ""}, "pw\n").out, "你没有填写登录帐号！\n");
  // Neither account nor password: one combined message, status 1.
  const CliRun both = run({"login", ""}, "");
  EXPECT_EQ(both.out, "请输入帐号和登录密码！\n");
  EXPECT_EQ(both.status, 1);
  // The passport's form is GBK: a name it cannot carry is refused, never sent with "?".
  const CliRun korean = run({"login", "김철수"}, "pw\n");
  EXPECT_EQ(korean.out, "登录帐号中的字符 U+AE40 无法发送给通行证（通行证只收GBK字符）！\n");
  EXPECT_EQ(korean.status, 1);
  EXPECT_EQ(run({"login", "tavlo"}, "pw🎬\n").out, "登录密码中有无法发送给通行证的字符（通行证只收GBK字符）！\n");
  // An empty account is reported before the password's characters are checked.
  EXPECT_EQ(run({"login", "", }, "pw🎬\n").out, "你没有填写登录帐号！\n");
  // The magnet's dn holds 기 (U+AE30), which is refused before anything is submitted.
  const CliRun link = run({"add", "magnet:?xt=urn:btih:0123456789ABCDEF0123456789ABCDEF01234567&dn=기생충"}, "");
  EXPECT_EQ(link.out, "链接中的字符 U+AE30 无法提交给离线下载（它只收GBK字符）！\n");
  EXPECT_EQ(link.status, 1);
  EXPECT_TRUE(passport.requests().empty());

  use_sandbox(sb);
  struct Case {
    const char* user;
    const char* pass;
    const char* out;
  } cases[] = {
      {"tavlo", "wrong", "密码错误！请确认你的密码是否正确？\n"},
      {"nobody", "x", "帐号错误！请检查你的帐号是否正确？\n"},
      {"<x>", "x", "帐号错误！请检查你的帐号是否正确？\n"},
      {"影迷", "yingmi123", kLoggedIn},
      {"tavlo", "a&b=c%d+e f", "密码错误！请确认你的密码是否正确？\n"},
  };
  // Only the login that succeeds exits 0. A password full of &, =, %, + and space still reaches
  // the passport whole and fails as a wrong password, not as a form error.
  for (const Case& c : cases) {
    const CliRun r = run({"login", c.user}, std::string(c.pass) + "\n");
    EXPECT_EQ(r.out, c.out) << c.user;
    EXPECT_EQ(r.status, std::string(c.out) == kLoggedIn ? 0 : 1) << c.user;
  }
  // No passport at all: the failure is said, never taken for a login.
  Hosts dead = sb.hosts();
  dead.passport = "127.0.0.1:1";
  use_hosts(dead);
  const CliRun r = run({"login", "tavlo"}, "tavlo123\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "登录失败，请检查网络后重试。\n");
}

TEST_F(CloudCli, OfflineRoadFromAddToTheVideoList) {
  test::CloudSandbox sb(quiet_offline());
  use_sandbox(sb);
  // The "empty" account starts with no videos, so the only video listed later is the one from this
  // task.
  ASSERT_EQ(run({"login", "empty"}, "empty123\n").status, 0);
  const std::string hash(40, 'A');
  const CliRun add = run({"add", "magnet:?xt=urn:btih:" + hash});
  EXPECT_EQ(add.status, 0) << add.err;
  EXPECT_EQ(add.out, "已加入离线下载\n");
  CliRun tasks = run({"tasks"});
  EXPECT_EQ(tasks.status, 0);
  // A task row is its number, the task name (here the hash), its state and its task id. 未完成 is the
  // state before the sandbox finishes tasks.
  ASSERT_TRUE(std::regex_match(tasks.out, std::regex("10001\t" + hash + "\t未完成\t[0-9]+\n"))) << tasks.out;
  sb.admin("/__sandbox/finish-tasks");
  tasks = run({"tasks"});
  ASSERT_TRUE(std::regex_match(tasks.out, std::regex("10001\t" + hash + "\t已完成\t[0-9]+\n"))) << tasks.out;
  const CliRun videos = run({"videos"});
  ASSERT_EQ(videos.lines().size(), 1u);
  // "10001\t" is 6 characters and the hash plus "." is 41, so 47 characters cover the number and
  // the file name up to its extension.
  EXPECT_EQ(videos.lines()[0].substr(0, 6 + 41), "10001\t" + hash + ".");

  // --unfinished leaves the finished task, and --finished then removes it. The downloaded file
  // goes only through rm.
  EXPECT_EQ(run({"rm-tasks", "--unfinished"}).status, 0);
  EXPECT_EQ(run({"tasks"}).lines().size(), 1u) << "the finished task stays";
  EXPECT_EQ(run({"rm-tasks", "--finished"}).status, 0);
  EXPECT_EQ(run({"tasks"}).out, "");
  EXPECT_EQ(run({"rm", "/Tavlo/" + hash + ".mkv"}).status, 0);
  EXPECT_EQ(run({"videos"}).out, "");
}

TEST_F(CloudCli, AddErrorsAndTheCodeRound) {
  sandbox::Options o = quiet_offline();
  o.vcode_every = 2;
  test::CloudSandbox sb(o);
  use_sandbox(sb);
  // Not logged in.
  CliRun r = run({"add", "magnet:?xt=urn:btih:" + std::string(40, '1')});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "你没有登录百度帐号，请重新登录！！\n");
  ASSERT_EQ(run({"login", "tavlo"}, "tavlo123\n").status, 0);
  // A btih that is not 40 hex characters is refused with the parse message.
  r = run({"add", "magnet:?xt=urn:btih:XYZ"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "磁力链地址无法解析。\n");
  EXPECT_EQ(run({"add", "magnet:?xt=urn:btih:" + std::string(40, '2')}).status, 0);
  // The second valid submission asks for a code.
  r = run({"add", "magnet:?xt=urn:btih:" + std::string(40, '3')});
  EXPECT_EQ(r.status, 3) << r.err;
  ASSERT_EQ(r.lines().size(), 2u) << r.out;
  EXPECT_EQ(r.lines()[0], "请输入验证码！");
  EXPECT_EQ(image_path_of(r), data() + "/cloud-offline-code.png");
  EXPECT_EQ(slurp(image_path_of(r)).substr(0, 4), "\x89PNG");
  // The vcode the service sent is kept in the session, to go with the typed code, and cleared once
  // the add succeeds.
  const std::string vcode = session().offline_vcode;
  ASSERT_FALSE(vcode.empty());
  r = run({"add", "magnet:?xt=urn:btih:" + std::string(40, '3'), "--code", sb.box().code_of(vcode)});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "已加入离线下载\n");
  EXPECT_EQ(session().offline_vcode, "");
  sb.box().force_offline_error("task already exists", 1);
  r = run({"add", "magnet:?xt=urn:btih:" + std::string(40, '4')});
  EXPECT_EQ(r.status, 1);
  // The service's own error text is printed after the fixed prefix, with status 1.
  EXPECT_EQ(r.out, "提交失败，离线下载服务回答：task already exists\n");
}

TEST_F(CloudCli, ClearAsksForYesAndThenEmptiesTheFolder) {
  test::CloudSandbox sb;
  use_sandbox(sb);
  ASSERT_EQ(run({"login", "tavlo"}, "tavlo123\n").status, 0);
  // Without --yes, clear exits 2, prints nothing and removes nothing: all four videos are still
  // listed.
  const CliRun refused = run({"clear"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(run({"videos"}).lines().size(), 4u);
  EXPECT_EQ(run({"clear", "--yes"}).status, 0);
  const CliRun after = run({"videos"});
  // After clear --yes, one of the four videos is gone and no listed path is under /Tavlo/.
  EXPECT_EQ(after.lines().size(), 3u);
  EXPECT_EQ(after.out.find("/Tavlo/"), std::string::npos);
}

// ---- the wire ---------------------------------------------------------------------------

TEST_F(CloudCli, TaskRemovalsSendCancelBeforeDeleteWithTheSessionCookies) {
  // Every answer to list_task holds three tasks: 7 and 9 with status "1", 8 with status "0". Any
  // other request gets "{}". Because the list never changes, each case sees the same three tasks.
  RawServer netdisk([](const RawRequest& req) {
    if (req.body.rfind("method=list_task", 0) == 0)
      return answer("200 OK", "Content-Type: text/html\r\n",
                    R"({"task_info":[{"task_id":"7","status":"1","task_name":"A"},)"
                    R"({"task_id":"8","status":"0","task_name":"B"},{"task_id":"9","status":"1","task_name":"C"}]})");
    return answer("200 OK", "", "{}");
  });
  Hosts h;
  h.netdisk = "127.0.0.1:" + std::to_string(netdisk.port());
  use_hosts(h);
  preset({"BDUSS=X; STOKEN=Y", "", "", "", ""});
  const std::string list = "method=list_task&start=0&limit=100&asc=0&need_task_info=1&status=255";
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> bodies;
  } cases[] = {
      {{"rm-task", "7"}, {list, "method=cancel_task&task_id=7", "method=delete_task&task_id=7"}},
      {{"rm-task", "8"}, {list, "method=delete_task&task_id=8"}},
      {{"rm-tasks", "--unfinished"},
       {list, "method=cancel_task&task_id=9", "method=delete_task&task_id=9", "method=cancel_task&task_id=7",
        "method=delete_task&task_id=7"}},
      {{"rm-tasks", "--finished"}, {list, "method=delete_task&task_id=8"}},
  };
  // seen counts the requests from earlier cases, so each case checks only the requests it added.
  std::size_t seen = 0;
  for (const Case& c : cases) {
    const CliRun r = run(c.args);
    EXPECT_EQ(r.status, 0) << c.args[0] << ": " << r.err;
    const std::vector<RawRequest> got = netdisk.requests();
    ASSERT_EQ(got.size(), seen + c.bodies.size()) << c.args[0];
    for (std::size_t i = 0; i < c.bodies.size(); ++i) {
      const RawRequest& q = got[seen + i];
      // Every list, cancel and delete is a POST to the same address, carrying the session's
      // cookies unchanged.
      EXPECT_EQ(q.head.substr(0, q.head.find("\r\n")),
                "POST /rest/2.0/services/cloud_dl?app_id=250528&clienttype=8 HTTP/1.1");
      EXPECT_EQ(q.body, c.bodies[i]);
      EXPECT_EQ(q.header("Cookie"), std::vector<std::string>{"BDUSS=X; STOKEN=Y"});
    }
    seen = got.size();
  }
  const CliRun tasks = run({"tasks"});
  // The tasks print last-listed first, numbered 10003 down to 10001. Status "0" shows as 已完成 and
  // "1" as 未完成.
  EXPECT_EQ(tasks.out, "10003\tC\t未完成\t9\n10002\tB\t已完成\t8\n10001\tA\t未完成\t7\n");
}

TEST_F(CloudCli, AddWithACodeSendsTheKeptCodeIdTokenAndCookies) {
  RawServer netdisk([](const RawRequest&) {
    return answer("200 OK", "Set-Cookie: PANPSC=P2; path=/\r\n", R"({"rapid_download":0,"task_id":5,"request_id":1})");
  });
  Hosts h;
  h.netdisk = "127.0.0.1:" + std::to_string(netdisk.port());
  use_hosts(h);
  // The session holds cookie BDUSS=X, login token TOK and kept offline vcode V9.
  preset({"BDUSS=X", "TOK", "", "", "V9"});
  const CliRun r = run({"add", "magnet:?xt=urn:btih:ABC", "--code", "77"});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::vector<RawRequest> got = netdisk.requests();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].head.substr(0, got[0].head.find("\r\n")),
            "POST /rest/2.0/services/cloud_dl?bdstoken=TOK&channel=chunlei&clienttype=0&web=1 HTTP/1.1");
  EXPECT_EQ(got[0].header("Cookie"), std::vector<std::string>{"BDUSS=X"});
  // The token goes into the query as bdstoken. The typed code goes in as input and the kept vcode
  // as vcode. t is 13 digits, and the magnet link is percent-encoded.
  EXPECT_TRUE(std::regex_match(got[0].body, std::regex(
      "method=add_task&app_id=250528&file_sha1=&save_path=%2FTavlo&task_from=0&t=[0-9]{13}"
      "&source_url=magnet%3A%3Fxt%3Durn%3Abtih%3AABC&type=4&input=77&vcode=V9")))
      << got[0].body;
  // After success the kept vcode is cleared, and the PANPSC cookie from the answer is added to the
  // cookies already held.
  const CloudSession s = session();
  EXPECT_EQ(s.offline_vcode, "");
  EXPECT_NE(s.account_cookies.find("PANPSC=P2"), std::string::npos);
  EXPECT_NE(s.account_cookies.find("BDUSS=X"), std::string::npos);
}

TEST_F(CloudCli, NetworkFailuresAreFailuresNeverSuccesses) {
  Hosts h;
  h.netdisk = "127.0.0.1:1";
  h.passport = "127.0.0.1:1";
  use_hosts(h);
  preset({"BDUSS=X", "", "", "", ""});
  const CliRun add = run({"add", "magnet:?xt=urn:btih:ABC"});
  EXPECT_EQ(add.status, 1);
  EXPECT_EQ(add.out, "提交失败，请检查网络后重试。\n");
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"videos"}, {"tasks"}, {"rm", "/x"}, {"clear", "--yes"},
                                             {"rm-task", "1"}, {"rm-tasks", "--finished"}, {"code"}}) {
    const CliRun r = run(args);
    EXPECT_EQ(r.status, 1) << args[0];
    EXPECT_EQ(r.out, "") << args[0];
    EXPECT_NE(r.err, "") << args[0];
  }
  // No failed run changed the stored cookies.
  EXPECT_EQ(session().account_cookies, "BDUSS=X");
}

TEST_F(CloudCli, BadArgumentsSendNothing) {
  RawServer netdisk([](const RawRequest&) { return answer("200 OK", "", "{}"); });
  Hosts h;
  h.netdisk = "127.0.0.1:" + std::to_string(netdisk.port());
  h.passport = "127.0.0.1:" + std::to_string(netdisk.port());
  use_hosts(h);
  // Each of these argument lists is refused with status 2 before any request, even with a password
  // waiting on standard input.
  const std::vector<std::vector<std::string>> bad = {
      {},           {"nope"},          {"login"},       {"login", "a", "b"}, {"login", "a", "--code"},
      {"videos", "x"}, {"play", "/p"},  {"rm"},          {"clear", "now"},    {"add"},
      {"add", "x", "--yes"}, {"tasks", "--finished"}, {"rm-task"}, {"rm-tasks"},
      {"rm-tasks", "--finished", "--unfinished"}, {"videos", "--code", "1"}, {"clear", "--colour"}};
  for (const auto& args : bad) {
    const CliRun r = run(args, "pw\n");
    EXPECT_EQ(r.status, 2) << (args.empty() ? "" : args[0]);
    EXPECT_EQ(r.out, "");
  }
  EXPECT_TRUE(netdisk.requests().empty());
}

TEST_F(CloudCli, LoginCarriesTheCookieStoreFileAndTheKeptCodeOnTheWire) {
  test::CloudSandbox sb;
  test::TlsRecorder passport(sb.box().state_dir(), [](const httplib::Request&, httplib::Response& res) {
    // Every passport answer reports error 6, which the CLI prints as the wrong-code message.
    res.set_content("'&error=6'", "text/html");
  });
  Hosts h = sb.hosts();
  h.passport = passport.host();
  h.pan_web = "pan.example";
  use_hosts(h);
  preset({"", "TOKEN32", "CS5", "", ""});
  // The window's cookie file: the login request carries its cookies.
  std::ofstream(data() + "/" + COOKIE_FILE_NAME) << "127.0.0.1\tFALSE\t/\tFALSE\t0\tBAIDUID\tB7\n";
  const CliRun r = run({"login", "影迷", "--code", "4 2"}, "p&w\n");
  EXPECT_EQ(r.out, "验证码输入错误！请重新输入！\n");
  const std::vector<test::Recorded> got = passport.requests();
  // With a token already kept, the CLI posts the login at once and fetches no token first.
  ASSERT_EQ(got.size(), 1u) << "a repeated attempt fetches no token";
  EXPECT_EQ(got[0].target, "/v2/api/?login");
  EXPECT_EQ(got[0].cookie, "BAIDUID=B7");
  // Note in the expected body: the code "4 2" goes out as 4%202 and the password "p&w" as p%26w.
  // The kept codestring appears with a captchaservice prefix, and staticpage is built from the
  // pan_web host.
  EXPECT_TRUE(std::regex_match(got[0].body, std::regex(
      "ppui_logintime=[0-9]{5}&charset=utf-8&token=TOKEN32&isPhone=false&index=0&u=&safeflg=0"
      "&staticpage=http%3A%2F%2Fpan\\.example%2Fcache%2Fuser%2Fhtml%2Fjump\\.html&loginType=1&tpl=mn"
      "&callback=parent\\.bdPass\\.api\\.login\\._postCallback&username=%D3%B0%C3%D4&password=p%26w"
      "&verifycode=4%202&codestring=captchaserviceCS5&tt=[0-9]{13}")))
      << got[0].body;
}

// ---- hostile services and damaged files ---------------------------------------------------

// A netdisk of the test's own: `list` answers the task list, `other` every other request.
struct FakeNetdisk {
  explicit FakeNetdisk(std::function<std::string(const RawRequest&)> serve) : server(std::move(serve)) {}
  Hosts hosts() const {
    Hosts h;
    h.netdisk = "127.0.0.1:" + std::to_string(server.port());
    // The passport shares the netdisk's address, so a login or any other request lands on the same
    // recording server.
    h.passport = h.netdisk;
    return h;
  }
  RawServer server;
};

// The exact body of a task list request; the fake services below use it to tell the list apart
// from removals.
const std::string kListBody = "method=list_task&start=0&limit=100&asc=0&need_task_info=1&status=255";

// A run that began before a login ended writes back after it: the login stays, and so do
// the cookies the login left in the shared cookie file.
TEST_F(CloudCli, RunsAtTheSameMomentKeepTheLoginAndTheCookieFile) {
  test::CloudSandbox sb;
  std::atomic<bool> release{false};
  RawServer netdisk([&](const RawRequest& req) {
    // Each request is held until the login has finished, or for at most 30 s.
    test::poll_until([&] { return release.load(); }, 30000);  // held until the login is through
    if (req.method() == "GET")
      return answer("200 OK", "Set-Cookie: PANWEB=1; path=/\r\n", R"({"errno":0,"info":[]})");
    return answer("200 OK", "Set-Cookie: PANPSC=P; path=/\r\n", R"({"task_info":[],"request_id":1})");
  });
  Hosts h = sb.hosts();
  h.netdisk = "127.0.0.1:" + std::to_string(netdisk.port());
  use_hosts(h);
  preset({"BDUSS=OLD", "", "", "", ""});
  // Runs at the same moment need folders of their own for their streams.
  const std::string scratch_tasks = dir_ + "/tasks", scratch_videos = dir_ + "/videos";
  fs::create_directories(scratch_tasks);
  fs::create_directories(scratch_videos);
  CliRun tasks, videos;
  std::thread t1([&] { tasks = run({"tasks"}, "", scratch_tasks); });
  std::thread t2([&] { videos = run({"videos"}, "", scratch_videos); });
  // Once both requests have arrived, both runs have read the old session and are waiting on their
  // answers when the login starts.
  ASSERT_TRUE(test::poll_until([&] { return netdisk.requests().size() == 2; }));
  const CliRun login = run({"login", "tavlo"}, "tavlo123\n");
  release = true;
  t1.join();
  t2.join();
  EXPECT_EQ(login.status, 0) << login.err;
  EXPECT_EQ(tasks.status, 0) << tasks.err;
  EXPECT_EQ(videos.status, 0) << videos.err;
  // The runs that write back after the login must keep its new BDUSS, not restore OLD, while still
  // adding PANPSC from their own answer.
  const std::string cookies = session().account_cookies;
  EXPECT_NE(cookies.find("BDUSS="), std::string::npos) << cookies;
  EXPECT_EQ(cookies.find("BDUSS=OLD"), std::string::npos) << cookies;
  EXPECT_NE(cookies.find("PANPSC=P"), std::string::npos) << cookies;
  const std::string file = slurp(data() + "/" + COOKIE_FILE_NAME);
  // Each cookie name must still be in the shared cookie file after the two late writes.
  for (const char* name : {"\tBAIDUID\t", "\tBDUSS\t", "\tPTOKEN\t", "\tSTOKEN\t", "\tPANWEB\t"})
    EXPECT_NE(file.find(name), std::string::npos) << name << " lost:\n" << file;
  // The session still opens the cloud.
  use_sandbox(sb);
  EXPECT_EQ(run({"videos"}).lines().size(), 4u);
}

// Answers that report a failure, or are no answer of the service, are never successes.
TEST_F(CloudCli, FailuresTheServiceReportsAreFailures) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::function<std::string(const RawRequest&)> serve;
    std::string out;
  } cases[] = {
      {"add: an error last in the answer", {"add", "magnet:?xt=urn:btih:ABC"},
       [](const RawRequest&) { return answer("200 OK", "", R"({"error_code":36000,"error_msg":"server busy"})"); },
       "提交失败，离线下载服务回答：server busy\n"},
      {"add: an error page naming a task", {"add", "magnet:?xt=urn:btih:ABC"},
       [](const RawRequest&) { return answer("503 Service Unavailable", "", "<html>busy task_id</html>"); },
       "提交失败，请检查网络后重试。\n"},
      {"rm: a server error", {"rm", "/Tavlo/a.mkv"},
       [](const RawRequest&) { return answer("500 Internal Server Error", "", R"({"errno":0})"); }, ""},
      {"clear: a server error", {"clear", "--yes"},
       [](const RawRequest&) { return answer("500 Internal Server Error", "", "oops"); }, ""},
      {"rm-task: a server error", {"rm-task", "7"},
       [](const RawRequest& r) {
         if (r.body == kListBody)
           return answer("200 OK", "", R"({"task_info":[{"task_id":"7","status":"1","task_name":"A"}]})");
         return answer("500 Internal Server Error", "", "oops");
       },
       ""},
      {"rm-tasks: the service's error", {"rm-tasks", "--finished"},
       [](const RawRequest& r) {
         if (r.body == kListBody)
           return answer("200 OK", "", R"({"task_info":[{"task_id":"8","status":"0","task_name":"B"}]})");
         return answer("200 OK", "", R"({"error_code":31045,"error_msg":"server busy"})");
       },
       ""},
  };
  // Each case gets a fresh server and a preset session. Status 1, the exact standard output, and
  // at least one request show the failure came from the answer, not from an input check.
  for (const Case& c : cases) {
    FakeNetdisk nd(c.serve);
    use_hosts(nd.hosts());
    preset({"BDUSS=X", "", "", "", ""});
    const CliRun r = run(c.args);
    EXPECT_EQ(r.status, 1) << c.what << ": " << r.out << r.err;
    EXPECT_EQ(r.out, c.out) << c.what;
    EXPECT_FALSE(nd.server.requests().empty()) << c.what;
  }
}

// What does not exist is said, and is no success.
TEST_F(CloudCli, RemovingWhatDoesNotExistSaysSo) {
  test::CloudSandbox sb(quiet_offline());
  use_sandbox(sb);
  ASSERT_EQ(run({"login", "tavlo"}, "tavlo123\n").status, 0);
  // A missing cloud file and an unknown task number each give status 1 and a message, and remove
  // nothing else.
  CliRun r = run({"rm", "/Tavlo/nothing here.mkv"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "云端没有这个文件：/Tavlo/nothing here.mkv\n");
  r = run({"rm-task", "424242"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "没有这个离线任务：424242\n");
  EXPECT_EQ(run({"videos"}).lines().size(), 4u) << "nothing else went";
}

// A task the service ends as failed is no finished one; it goes with the finished ones.
TEST_F(CloudCli, FailedTasksShowAsFailedAndGoWithTheFinished) {
  test::CloudSandbox sb(quiet_offline());
  use_sandbox(sb);
  ASSERT_EQ(run({"login", "empty"}, "empty123\n").status, 0);
  // The 40-zero hash is the one the sandbox ends as failed. B is finished by finish-tasks, and C,
  // added after that, stays unfinished.
  ASSERT_EQ(run({"add", "magnet:?xt=urn:btih:" + std::string(40, '0')}).status, 0);  // "resource not found"
  ASSERT_EQ(run({"add", "magnet:?xt=urn:btih:" + std::string(40, 'B')}).status, 0);
  sb.admin("/__sandbox/finish-tasks");
  ASSERT_EQ(run({"add", "magnet:?xt=urn:btih:" + std::string(40, 'C')}).status, 0);
  CliRun tasks = run({"tasks"});
  EXPECT_TRUE(std::regex_match(tasks.out, std::regex("10003\t0{40}\t下载失败\t[0-9]+\n10002\tB{40}\t已完成\t[0-9]+\n"
                                                     "10001\tC{40}\t未完成\t[0-9]+\n")))
      << tasks.out;
  // --finished removes both the failed task and the finished one, leaving only C.
  EXPECT_EQ(run({"rm-tasks", "--finished"}).status, 0);
  tasks = run({"tasks"});
  EXPECT_TRUE(std::regex_match(tasks.out, std::regex("10001\tC{40}\t未完成\t[0-9]+\n"))) << tasks.out;
}

// Nothing a server sent, and nothing but a task's number, goes into a removal's form.
TEST_F(CloudCli, OnlyTaskNumbersGoIntoTheForms) {
  FakeNetdisk nd([](const RawRequest& r) {
    if (r.body == kListBody)
      return answer("200 OK", "",
                    R"({"task_info":[{"task_id":"abc&method=delete_task&task_id=1","status":"0","task_name":"A"},)"
                    R"({"task_id":"5","status":"0","task_name":"B"}]})");
    return answer("200 OK", "", R"({"request_id":1})");
  });
  use_hosts(nd.hosts());
  preset({"BDUSS=X", "", "", "", ""});
  // An empty id, a CR LF header line, an embedded &method=, and a 21-digit number are each refused
  // with status 2 before anything is sent.
  for (const std::string& bad : {std::string(), std::string("1\r\nX: y"), std::string("7&method=delete_task"),
                                 std::string(21, '1')}) {
    const CliRun r = run({"rm-task", bad});
    EXPECT_EQ(r.status, 2) << bad;
  }
  EXPECT_TRUE(nd.server.requests().empty());
  // From the server's list only task 5 is deleted. The id carrying &method= never reaches a form,
  // so there are exactly two requests: the list and one delete.
  EXPECT_EQ(run({"rm-tasks", "--finished"}).status, 0);
  const std::vector<RawRequest> got = nd.server.requests();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].body, "method=delete_task&task_id=5");
}

// Texts of servers reach the terminal without control characters.
TEST_F(CloudCli, PrintedCellsCarryNoTerminalControls) {
  FakeNetdisk nd([](const RawRequest& r) {
    if (r.method() == "GET")
      return answer("200 OK", "",
                    R"({"errno":0,"info":[{"size":1,"md5":"m1","path":"/a\u001b[2J\u009b",)"
                    R"("server_filename":"bell\u0007name\u001b]0;t\u007f"}]})");
    if (r.body == kListBody)
      return answer("200 OK", "", R"({"task_info":[{"task_id":"5","status":"0","task_name":"t\u001b[31mred"}]})");
    return answer("200 OK", "", "{}");
  });
  use_hosts(nd.hosts());
  preset({"BDUSS=X", "", "", "", ""});
  const CliRun videos = run({"videos"});
  EXPECT_EQ(videos.out, "10001\tbell name ]0;t \t0GB\t/a [2J?\tm1\n");
  const CliRun tasks = run({"tasks"});
  EXPECT_EQ(tasks.out, "10001\tt [31mred\t已完成\t5\n");

  test::CloudSandbox sb;
  test::TlsRecorder passport(sb.box().state_dir(), [](const httplib::Request&, httplib::Response& res) {
    res.set_content("'&error=7\x1b[2J\x07'", "text/html");
  });
  Hosts h = nd.hosts();
  h.passport = passport.host();
  // nd.hosts() starts from a blank Hosts, so the sandbox's CA file is set here for the TLS
  // passport.
  h.ca_file = sb.box().ca_file();
  use_hosts(h);
  const CliRun login = run({"login", "tavlo"}, "tavlo123\n");
  EXPECT_EQ(login.status, 1);
  // The error code text "7\x1b[2J\x07" is printed with ESC and BEL as spaces: "7 [2J ".
  EXPECT_EQ(login.out, "登录失败，通行证回答了错误代码 7 [2J \n");
}

// A session file that cannot be read is never overwritten; one bad cookie costs itself only.
TEST_F(CloudCli, TheSessionSurvivesDamagedFilesAndBrokenCookies) {
  FakeNetdisk nd([](const RawRequest&) {
    // The first Set-Cookie holds a bare CR in its value. Only that cookie is dropped; PANPSC is
    // kept and placed before the stored cookies.
    return answer("200 OK", "Set-Cookie: X=a\rb; path=/\r\nSet-Cookie: PANPSC=P; path=/\r\n",
                  R"({"task_info":[],"request_id":1})");
  });
  use_hosts(nd.hosts());
  preset({"BDUSS=U; STOKEN=S", "", "", "", ""});
  EXPECT_EQ(run({"tasks"}).status, 0);
  EXPECT_EQ(session().account_cookies, "PANPSC=P; BDUSS=U; STOKEN=S");

  // A session file longer than SESSION_FILE_MAX cannot be read. The run must fail with status 1,
  // leave the file byte for byte, and send nothing.
  const std::string big = "[Session]\naccount_cookies=" + std::string(SESSION_FILE_MAX, 'c') + "\n";
  std::ofstream(session_path(), std::ios::binary | std::ios::trunc) << big;
  const std::size_t asked = nd.server.requests().size();
  const CliRun r = run({"tasks"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("the session cannot be read"), std::string::npos) << r.err;
  EXPECT_EQ(slurp(session_path()), big);
  EXPECT_EQ(nd.server.requests().size(), asked) << "nothing is sent without the session";
}

// A file size limit fails our writes as errors, never the run; a login that cannot be
// kept is no success.
TEST_F(CloudCli, AFileSizeLimitFailsTheWritesNotTheRun) {
  test::CloudSandbox sb;
  use_sandbox(sb);
  ASSERT_EQ(run({"login", "tavlo"}, "tavlo123\n").status, 0);
  const std::vector<std::string> files = data_files();
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{"tasks"}, {"videos"}}) {
    const std::string before = slurp(session_path());
    // ulimit -f of 16 bytes: writing past it raises SIGXFSZ, whose default action ends a process.
    // signal 0 and status 0 show that tasks and videos only lose their writes.
    const CliRun r = run(args, "", "", 16);
    EXPECT_EQ(r.signal, 0) << args[0] << " ended by a signal";
    EXPECT_EQ(r.status, 0) << args[0] << ": " << r.err;
    // No temporary file is left in the data folder, and the session file is unchanged.
    EXPECT_EQ(data_files(), files) << args[0] << ": a temporary file stayed";
    EXPECT_EQ(slurp(session_path()), before) << args[0];
  }
  EXPECT_EQ(run({"videos"}, "", "", 16).lines().size(), 4u);
  // A login whose session cannot be written exits 1 and names both the session and the system's
  // "File too large" error.
  const CliRun login = run({"login", "tavlo"}, "tavlo123\n", "", 16);
  EXPECT_EQ(login.signal, 0);
  EXPECT_EQ(login.status, 1) << "a login that is not kept";
  EXPECT_NE(login.err.find("the session was not kept"), std::string::npos) << login.err;
  EXPECT_NE(login.err.find("File too large"), std::string::npos) << login.err;
  EXPECT_EQ(data_files(), files);
}

// Remembering that cannot be done is said, and is no success.
TEST_F(CloudCli, RememberingThatCannotBeDoneFailsTheLogin) {
  test::CloudSandbox sb;
  use_sandbox(sb);
  const std::string settings = data() + "/" + SETTINGS_FILE_NAME;
  struct Case {
    const char* what;
    std::function<void()> make;
  } cases[] = {
      {"a folder", [&] { fs::create_directories(settings); }},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(settings.c_str(), 0600), 0); }},
      {"over a megabyte", [&] { std::ofstream(settings) << std::string(PROFILE_FILE_MAX + 1, ';'); }},
  };
  for (const Case& c : cases) {
    fs::create_directories(data());
    // Removes what the previous case made at the settings path before the next case builds its
    // own.
    fs::remove_all(settings);
    c.make();
    const CliRun r = run({"login", "tavlo", "--remember"}, "tavlo123\n");
    EXPECT_EQ(r.status, 1) << c.what;
    // The login itself succeeds and prints so, but the run exits 1 because remembering failed.
    EXPECT_EQ(r.out, kLoggedIn) << c.what;
    EXPECT_NE(r.err.find("the account was not remembered"), std::string::npos) << c.what << ": " << r.err;
  }
}

}  // namespace
}  // namespace tavlo
