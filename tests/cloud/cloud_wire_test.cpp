// What the cloud core sends, recorded on the wire by loopback servers of the tests' own:
// request lines, form bodies in their order, the cookies of each request.
#include <gtest/gtest.h>

#include <regex>

#include "web/bounds.h"
#include "cloud/cloud_login.h"
#include "cloud/cloud_offline.h"
#include "cloud_test_support.h"
#include "cloud/cloud_videos.h"
#include "raw_server.h"
#include "web/text.h"

namespace tavlo {
namespace {

using test::answer;
using test::RawRequest;
using test::RawServer;
using test::Recorded;
using test::TlsRecorder;

// A 32-character mixed-case token that the fake passport hands out and the tests expect back,
// unchanged, in later requests.
const std::string T32 = "0123456789abcdef0123456789ABCDEF";
// The 8 PNG signature bytes followed by text, given an explicit length. Tests check that the image
// comes back byte for byte.
const std::string PNG = std::string("\x89PNG\r\n\x1a\n", 8) + "not really";

class Wire : public ::testing::Test {
 protected:
  // Clearing the cookie store keeps an earlier test's cookies out of the recorded Cookie headers.
  // A sandbox that failed to start ends the test here.
  void SetUp() override {
    http_global_init();
    cookie_store_clear();
    ASSERT_TRUE(box_.started);
  }
  void TearDown() override { cookie_store_clear(); }
  // The passport served by a recorder that answers like the real one.
  void passport(TlsRecorder::Answer a) {
    // The recorder reuses the sandbox's certificate files, and the passport host now points at it.
    // pan_web is a name that is never contacted; it only shows up inside the login form's
    // staticpage field.
    recorder_ = std::make_unique<TlsRecorder>(box_.box().state_dir(), std::move(a));
    h_.passport = recorder_->host();
    h_.pan_web = "pan.example:81";
  }
  test::CloudSandbox box_;  // only its certificate authority and server certificate are used
  std::unique_ptr<TlsRecorder> recorder_;
  Hosts h_;
};

// Dispatches on the request target. A getapi prefix gets a BAIDUID cookie and the token in
// JavaScript. The exact login target gets two cookies and error=257. A reggetcodestr prefix gets
// JSON with verifyStr, the genimage target gets the PNG, and anything else gets 404.
void answer_like_passport(const httplib::Request& req, httplib::Response& res) {
  // rfind with position 0 is a prefix test, since query parameters follow getapi.
  if (req.target.rfind("/v2/api/?getapi", 0) == 0) {
    res.set_header("Set-Cookie", "BAIDUID=B1:FG=1; path=/");
    res.set_content("bdPass.api.params.login_token='" + T32 + "';", "text/javascript");
  } else if (req.target == "/v2/api/?login") {
    res.set_header("Set-Cookie", "BDUSS=U1; path=/; httponly");
    res.set_header("Set-Cookie", "STOKEN=S1; path=/");
    res.set_content("var url = encodeURI('jump.html?x=1&error=257');", "text/html; charset=utf-8");
  } else if (req.target.rfind("/v2/?reggetcodestr", 0) == 0) {
    res.set_content(R"({"data": {"verifyStr" : "captchaserviceCS123", "verifySign" : ""}})", "text/html");
  } else if (req.target == "/cgi-bin/genimage?captchaserviceCS123") {
    res.set_content(PNG, "image/png");
  } else {
    res.status = 404;
  }
}

// An empty token argument makes run_login fetch a token first. The cookie set by that answer then
// rides on the form POST through the cookie store.
TEST_F(Wire, FirstLoginTokenThenTheFormThroughTheCookieStore) {
  passport(answer_like_passport);
  // The GBK user name is percent-encoded byte by byte, giving %D3%B0%C3%D4 in the form. The
  // password "p&w d" becomes p%26w%20d, with the space as %20, not +.
  const LoginOutcome out = run_login(make_login_job(gbk("影迷"), "p&w d", "9", "", "", h_));
  const std::vector<Recorded> r = recorder_->requests();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].method, "GET");
  EXPECT_EQ(r[0].target, "/v2/api/?getapi&class=login&tpl=mn&tangram=true");
  EXPECT_EQ(r[0].cookie, "");
  EXPECT_EQ(r[1].method, "POST");
  EXPECT_EQ(r[1].target, "/v2/api/?login");
  // The token answer's cookie came back through the per-user store.
  EXPECT_EQ(r[1].cookie, "BAIDUID=B1:FG=1");
  // regex_match must match the whole body, so any reordered, missing or extra field fails. Only
  // the 5-digit login time and the 13-digit tt value may vary.
  const std::regex form(
      "ppui_logintime=[0-9]{5}&charset=utf-8&token=" + T32 +
      "&isPhone=false&index=0&u=&safeflg=0&staticpage=http%3A%2F%2Fpan\\.example:81%2Fcache%2Fuser%2Fhtml%2Fjump\\.html"
      "&loginType=1&tpl=mn&callback=parent\\.bdPass\\.api\\.login\\._postCallback"
      "&username=%D3%B0%C3%D4&password=p%26w%20d&tt=[0-9]{13}");
  EXPECT_TRUE(std::regex_match(r[1].body, form)) << r[1].body;
  EXPECT_EQ(out.body, r[1].body);
  EXPECT_TRUE(out.token_requested);
  EXPECT_EQ(out.login_token, T32);
  EXPECT_TRUE(out.answered);
  // Only the login answer's cookies make up the account cookies, joined with "; " in the order
  // they were set. The token answer's BAIDUID is not included.
  EXPECT_EQ(out.account_cookies, "BDUSS=U1; STOKEN=S1");
  EXPECT_EQ(out.code, "257");
  // Code 257 from the login answer is what selects kCodeNeeded.
  EXPECT_EQ(out.effect, LoginEffect::kCodeNeeded);
  EXPECT_EQ(out.message, gbk("需要输入验证码才能登录帐户！"));
}

TEST_F(Wire, CodeStringImageAndTheRepeatedAttempt) {
  passport(answer_like_passport);
  cookie_store_add("127.0.0.1\tFALSE\t/\tFALSE\t0\tBDUSS\tU0");
  const CaptchaOutcome c = run_login_captcha(T32, h_);
  // The codestring is verifyStr without its "captchaservice" prefix, so "captchaserviceCS123"
  // gives "CS123". The image URL and, below, the login form use the full string.
  EXPECT_EQ(c.codestring, "CS123");
  EXPECT_EQ(c.image_url, "https://" + recorder_->host() + "/cgi-bin/genimage?captchaserviceCS123");
  EXPECT_TRUE(c.image_fetched);
  EXPECT_EQ(c.image, PNG);

  // A token passed in means no token request: the captcha's two requests plus the login make
  // three.
  const LoginOutcome out = run_login(make_login_job("u", "p", "42", T32, c.codestring, h_));
  EXPECT_FALSE(out.token_requested);
  const std::vector<Recorded> r = recorder_->requests();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_TRUE(std::regex_match(r[0].target, std::regex("/v2/\\?reggetcodestr&token=" + T32 +
                                                       "&tpl=netdisk&apiver=v3&tt=[0-9]{13}")))
      << r[0].target;
  EXPECT_EQ(r[1].target, "/cgi-bin/genimage?captchaserviceCS123");
  EXPECT_EQ(r[0].cookie, "BDUSS=U0");
  EXPECT_EQ(r[2].target, "/v2/api/?login");
  EXPECT_NE(r[2].body.find("&token=" + T32 + "&isPhone"), std::string::npos);
  // The code and codestring come right after the password, before tt. The prefix stripped from the
  // codestring is put back in the form.
  EXPECT_NE(r[2].body.find("&password=p&verifycode=42&codestring=captchaserviceCS123&tt="), std::string::npos)
      << r[2].body;
}

// An answer without a token does not stop the login: the form carries an empty token=. A plain
// '&error=0' answer counts as success, with no cookies.
TEST_F(Wire, NoTokenInTheAnswerStillLogsInWithAnEmptyOne) {
  passport([](const httplib::Request& req, httplib::Response& res) {
    if (req.target.rfind("/v2/api/?getapi", 0) == 0) res.set_content("nothing here", "text/plain");
    else res.set_content("'&error=0'", "text/html");
  });
  const LoginOutcome out = run_login(make_login_job("u", "p", "", "", "", h_));
  const std::vector<Recorded> r = recorder_->requests();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_NE(r[1].body.find("&charset=utf-8&token=&isPhone=false"), std::string::npos) << r[1].body;
  EXPECT_EQ(out.code, "0");
  EXPECT_EQ(out.effect, LoginEffect::kSuccess);
  EXPECT_EQ(out.account_cookies, "");
}

TEST_F(Wire, LoginWithoutAnAnswerSaysSo) {
  // A passport that accepts no connection.
  h_.passport = "127.0.0.1:1";
  const LoginOutcome out = run_login(make_login_job("u", "p", "", "T", "", h_));
  EXPECT_FALSE(out.answered);
  EXPECT_EQ(out.code, "");
  EXPECT_EQ(out.effect, LoginEffect::kNoAnswer);
  EXPECT_EQ(out.message, gbk("登录失败，请检查网络后重试。"));
  // A 500 page or a page without a code is no answer of the passport either.
  passport([](const httplib::Request&, httplib::Response& res) {
    res.status = 500;
    res.set_content("<h1>500</h1>", "text/html");
  });
  EXPECT_EQ(run_login(make_login_job("u", "p", "", "T", "", h_)).effect, LoginEffect::kNoAnswer);
}

// ---- the netdisk over plain HTTP --------------------------------------------------------

TEST_F(Wire, OfflineSubmissionBothFormsCookiesMergedAndTheCodeImage) {
  // The image server answers every request with the PNG. The netdisk asks for a code only on its
  // first request and accepts the second.
  RawServer images([](const RawRequest&) { return answer("200 OK", "Content-Type: image/png\r\n", PNG); });
  int n = 0;
  RawServer netdisk([&n](const RawRequest&) {
    if (n++ == 0)
      return answer("200 OK", "Set-Cookie: PANPSC=P2; path=/\r\nContent-Type: text/html; charset=utf-8\r\n",
                    R"({"error_code":-19,"error_msg":"vcode is needed","vcode":"V77","img":"http:\/\/x\/genimage?V77","request_id":9})");
    return answer("200 OK", "Content-Type: text/html\r\n", R"({"rapid_download":0,"task_id":55,"request_id":1})");
  });
  Hosts h;
  h.netdisk = "127.0.0.1:" + std::to_string(netdisk.port());
  // The answer's img URL names host x, yet the image request arrives here with the same path and
  // query. Image fetches go to netdisk_captcha.
  h.netdisk_captcha = "127.0.0.1:" + std::to_string(images.port());
  const OfflineOutcome first =
      run_offline_submission(make_offline_job("magnet:?xt=urn:btih:ABC", "", "", "", "BDUSS=U1; PANPSC=P1", h));
  EXPECT_EQ(first.answer.effect, OfflineEffect::kCodeNeeded);
  EXPECT_EQ(first.answer.offline_vcode, "V77");
  EXPECT_TRUE(first.image_fetched);
  EXPECT_EQ(first.image, PNG);
  // returned_cookies holds only what this answer set. In account_cookies the new PANPSC=P2
  // replaces P1 and BDUSS=U1 is kept.
  EXPECT_EQ(first.returned_cookies, "PANPSC=P2");
  EXPECT_NE(first.account_cookies.find("PANPSC=P2"), std::string::npos);
  EXPECT_NE(first.account_cookies.find("BDUSS=U1"), std::string::npos);
  EXPECT_EQ(first.account_cookies.find("PANPSC=P1"), std::string::npos);

  // Feeding back the code typed by the user and the vcode switches to the longer form, which adds
  // file_sha1, task_from, t, type, input and vcode.
  const OfflineOutcome second = run_offline_submission(
      make_offline_job("magnet:?xt=urn:btih:ABC", "1234", first.answer.offline_vcode, "", first.account_cookies, h));
  EXPECT_EQ(second.answer.effect, OfflineEffect::kSuccess);

  const std::vector<RawRequest> r = netdisk.requests();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].head.substr(0, r[0].head.find("\r\n")),
            "POST /rest/2.0/services/cloud_dl?bdstoken=&channel=chunlei&clienttype=0&web=1 HTTP/1.1");
  EXPECT_EQ(r[0].header("Cookie"), std::vector<std::string>{"BDUSS=U1; PANPSC=P1"});
  // The form without a code carries four fields, with save_path and source_url percent-encoded.
  EXPECT_EQ(r[0].body,
            "method=add_task&app_id=250528&save_path=%2FTavlo&source_url=magnet%3A%3Fxt%3Durn%3Abtih%3AABC");
  EXPECT_EQ(r[1].header("Cookie"), std::vector<std::string>{first.account_cookies});
  EXPECT_TRUE(std::regex_match(r[1].body, std::regex(
      "method=add_task&app_id=250528&file_sha1=&save_path=%2FTavlo&task_from=0&t=[0-9]{13}"
      "&source_url=magnet%3A%3Fxt%3Durn%3Abtih%3AABC&type=4&input=1234&vcode=V77")))
      << r[1].body;
  const std::vector<RawRequest> img = images.requests();
  ASSERT_EQ(img.size(), 1u);
  EXPECT_EQ(img[0].head.substr(0, img[0].head.find("\r\n")), "GET /genimage?V77 HTTP/1.1");
}

// With no answer there are no cookies to merge, so the account cookies come back unchanged.
TEST_F(Wire, OfflineSubmissionThatGetsNoAnswerIsAFailure) {
  Hosts h;
  h.netdisk = "127.0.0.1:1";
  const OfflineOutcome out = run_offline_submission(make_offline_job("magnet:?xt=urn:btih:ABC", "", "", "", "C=1", h));
  EXPECT_FALSE(out.answered);
  EXPECT_EQ(out.answer.effect, OfflineEffect::kFailure);
  EXPECT_EQ(out.answer.message, gbk("提交失败，请检查网络后重试。"));
  EXPECT_EQ(out.account_cookies, "C=1");
}

// Each post's merged cookies feed the next one. The list's Set-Cookie T=2 thus reaches the cancel
// and delete requests.
TEST_F(Wire, TaskListCancelAndDeleteWithTheAccountCookies) {
  RawServer netdisk([](const RawRequest& req) {
    if (req.body.rfind("method=list_task", 0) == 0)
      return answer("200 OK", "Set-Cookie: T=2; path=/\r\nContent-Type: text/html\r\n",
                    R"({"task_info":[{"task_id":"7","status":"1","task_name":"A"}],"total":1})");
    return answer("200 OK", "", R"({"request_id":1})");
  });
  Hosts h;
  h.netdisk = "127.0.0.1:" + std::to_string(netdisk.port());
  const TaskListOutcome list = run_task_list(task_endpoint_address(h), "BDUSS=U1");
  ASSERT_FALSE(list.failed) << list.failure;
  ASSERT_EQ(list.rows.size(), 1u);
  EXPECT_EQ(list.returned_cookies, "T=2");
  std::string cookies = list.account_cookies;
  // For the status "1" row, remove_task_bodies yields a cancel body and then a delete body, as the
  // recorded requests show.
  for (const std::string& body : remove_task_bodies({list.rows[0].state, list.rows[0].task_id}))
    cookies = post_with_cookies(task_endpoint_address(h), body, cookies).account_cookies;
  const std::vector<RawRequest> r = netdisk.requests();
  ASSERT_EQ(r.size(), 3u);
  for (const RawRequest& q : r)
    EXPECT_EQ(q.head.substr(0, q.head.find("\r\n")),
              "POST /rest/2.0/services/cloud_dl?app_id=250528&clienttype=8 HTTP/1.1");
  EXPECT_EQ(r[0].body, "method=list_task&start=0&limit=100&asc=0&need_task_info=1&status=255");
  EXPECT_EQ(r[0].header("Cookie"), std::vector<std::string>{"BDUSS=U1"});
  EXPECT_EQ(r[1].body, "method=cancel_task&task_id=7");
  EXPECT_EQ(r[2].body, "method=delete_task&task_id=7");
  // The cancel answer sets no cookie, so the cookies passed on to the delete equal the list's
  // merged cookies.
  EXPECT_EQ(r[2].header("Cookie"), std::vector<std::string>{list.account_cookies});
  EXPECT_NE(list.account_cookies.find("T=2"), std::string::npos);
}

// The video list GET takes its cookies from the cookie store. The file-manager POSTs send the
// cookie string they are given instead.
TEST_F(Wire, VideoListThroughTheCookieStoreAndTheFileManagerWithTheAccountCookies) {
  RawServer netdisk([](const RawRequest& req) {
    if (req.method() == "GET")
      return answer("200 OK", "Content-Type: text/html\r\n",
                    R"({"errno":0,"info":[{"size":1610612736,"md5":"m1","path":"\/Tavlo\/a.mkv","server_filename":"a.mkv"}]})");
    return answer("200 OK", "", R"({"errno":0})");
  });
  cookie_store_add("127.0.0.1\tFALSE\t/\tFALSE\t0\tBDUSS\tSTORE");
  Hosts h;
  h.netdisk = "127.0.0.1:" + std::to_string(netdisk.port());
  const VideoListOutcome list = run_video_list(video_list_address(h));
  ASSERT_FALSE(list.failed) << list.failure;
  ASSERT_EQ(list.rows.size(), 1u);
  // 1610612736 bytes is 1.5 times 1073741824, shown as "1.5GB".
  EXPECT_EQ(list.rows[0].size, "1.5GB");
  post_with_cookies(file_manager_address(h), delete_file_body(list.rows[0].path), "BDUSS=ACCOUNT");
  post_with_cookies(file_manager_address(h), clear_folder_body(), "BDUSS=ACCOUNT");
  const std::vector<RawRequest> r = netdisk.requests();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].head.substr(0, r[0].head.find("\r\n")),
            "GET /api/categorylist?category=1&page=1&num=1000&clienttype=8 HTTP/1.1");
  EXPECT_EQ(r[0].header("Cookie"), std::vector<std::string>{"BDUSS=STORE"});
  for (int i : {1, 2}) {
    EXPECT_EQ(r[i].head.substr(0, r[i].head.find("\r\n")),
              "POST /api/filemanager?opera=delete&clienttype=8&devuid=B&channel=000&version=4.4.0.6 HTTP/1.1");
    // The account's cookie string goes instead of the store's.
    EXPECT_EQ(r[i].header("Cookie"), std::vector<std::string>{"BDUSS=ACCOUNT"});
  }
  // A single file's path is percent-encoded inside the JSON list, while the folder clear sends
  // "/Tavlo" as it is.
  EXPECT_EQ(r[1].body, "filelist=[\"%2FTavlo%2Fa.mkv\"]");
  EXPECT_EQ(r[2].body, "filelist=[\"/Tavlo\"]");
}

// Every answer is decoded by one rule: names the video list sends as UTF-8 read as the task
// list's do.
TEST_F(Wire, VideoNamesInUtf8AreDecodedAsEveryAnswerIs) {
  // The same UTF-8 name is sent in both lists, and both decode it to the GBK form of the name.
  const std::string name = "星际穿越 2014.mkv";  // UTF-8 bytes, as sent
  RawServer netdisk([&](const RawRequest& req) {
    if (req.method() == "GET")
      return answer("200 OK", "Content-Type: application/json; charset=utf-8\r\n",
                    R"({"errno":0,"info":[{"size":1,"md5":"m1","path":"/Tavlo/)" + name + R"(","server_filename":")" +
                        name + R"("}]})");
    // Any request other than GET is the task list's POST.
    return answer("200 OK", "Content-Type: application/json; charset=utf-8\r\n",
                  R"({"task_info":[{"task_id":"1","status":"0","task_name":")" + name + R"("}]})");
  });
  Hosts h;
  h.netdisk = "127.0.0.1:" + std::to_string(netdisk.port());
  const VideoListOutcome videos = run_video_list(video_list_address(h));
  ASSERT_EQ(videos.rows.size(), 1u) << videos.failure;
  EXPECT_EQ(videos.rows[0].name, gbk(name));
  EXPECT_EQ(videos.rows[0].path, gbk("/Tavlo/" + name));
  const TaskListOutcome tasks = run_task_list(task_endpoint_address(h), "C=1");
  ASSERT_EQ(tasks.rows.size(), 1u);
  EXPECT_EQ(tasks.rows[0].name, videos.rows[0].name);
}

TEST_F(Wire, ListAnswersThatAreNotTheServicesAreFailuresListingNothing) {
  // The body holds rows for both lists. Empty rows after a case therefore show the answer was
  // refused, not merely that nothing was in it.
  const std::string rows = R"({"task_info":[{"task_id":"7","status":"1","task_name":"A"}],)"
                           R"("info":[{"size":1,"md5":"m","path":"p","server_filename":"n"}]})";
  // The cases are a 500 status, binary bytes first, a zero byte after printable text, an empty
  // body, a closed connection, a body over MAX_CLOUD_LIST_ANSWER_BYTES, and a 500 with a 6000-byte
  // header.
  struct Case {
    std::string raw;  // the whole answer, "" = close without answering
  } cases[] = {
      {answer("500 Internal Server Error", "", rows)},
      {answer("200 OK", "", std::string("\x01\x02garbage", 9) + rows)},
      // Printable up to a zero byte: the text form alone would look like an empty answer.
      {answer("200 OK", "Content-Type: text/html; charset=utf-8\r\n", std::string("{\xe4\xb8\xad\0", 5) + rows)},
      {answer("200 OK", "", "")},
      {""},
      // Larger than any list: refused before it is cut.
      {answer("200 OK", "", rows + std::string(MAX_CLOUD_LIST_ANSWER_BYTES, ' '))},
      // An error whose header block is too long to be handed out: its status still counts.
      {answer("500 Internal Server Error", "X-Pad: " + std::string(6000, 'p') + "\r\n", rows)},
  };
  // Each case gets its own server, and both the video list and the task list run against it.
  // Neither may report a permission problem.
  for (const Case& c : cases) {
    RawServer server([&c](const RawRequest&) { return c.raw; });
    Hosts h;
    h.netdisk = "127.0.0.1:" + std::to_string(server.port());
    const VideoListOutcome v = run_video_list(video_list_address(h));
    EXPECT_TRUE(v.failed) << c.raw;
    EXPECT_TRUE(v.rows.empty());
    const TaskListOutcome t = run_task_list(task_endpoint_address(h), "C=1");
    EXPECT_TRUE(t.failed) << c.raw;
    EXPECT_FALSE(t.no_permission);
    EXPECT_TRUE(t.rows.empty());
  }
}

}  // namespace
}  // namespace tavlo
