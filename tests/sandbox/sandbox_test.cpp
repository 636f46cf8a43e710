// The substitute services through HTTP, read the way the program's clients read them:
// the same extractors, scrapers and marker texts.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

#include "platform/engine_files.h"
#include "platform/hosts.h"
#include "web/http_request.h"
#include "sandbox/internal.h"
#include "web/percent.h"
#include "poll_until.h"
#include "sandbox/sandbox.h"
#include "search/scrapers.h"
#include "search/search_driver.h"
#include "search/search_sites.h"
#include "web/text.h"
#include "web/text_codecs.h"

namespace {

using namespace tavlo;
using namespace tavlo::sandbox;
namespace fs = std::filesystem;

// Each test gets its own folder under the system temp directory, named by the tag and this process
// id. Anything already there is wiped first, so state left by an earlier run that had the same pid
// cannot leak into this one.
std::string temp_dir(const std::string& tag) {
  std::string d = fs::temp_directory_path() / ("tavlo-sandbox-" + tag + "-" + std::to_string(::getpid()));
  fs::remove_all(d);
  fs::create_directories(d);
  return d;
}

// The first catalogue entry's hash makes a magnet link the sandbox accepts as a real title; the
// offline-task tests build their links from it.
std::string sha1_of_first_catalogue_title() { return catalogue()[0].hash; }
// The number of catalogue entries matching the keyword. The search tests require the rows of all
// of a site's pages together to equal it.
size_t search_count(const std::string& utf8_keyword) { return search_catalogue(utf8_keyword).size(); }

// Between two markers of a UTF-8 answer (the program's own extractors expect GBK).
std::string between_utf8(const std::string& s, const std::string& a, const std::string& b) {
  // Finds `a`, then the first `b` after it, and returns the text between them. It returns "" if
  // either marker is missing. For example, s = "x<a>hi</a>", a = "<a>", b = "</a>" gives "hi".
  size_t p = s.find(a);
  if (p == std::string::npos) return "";
  size_t e = s.find(b, p + a.size());
  return e == std::string::npos ? "" : s.substr(p + a.size(), e - p - a.size());
}

// The body must be longer than the 8-byte PNG signature and start with it, so a body holding only
// the signature does not count as an image.
bool is_png(const std::string& b) { return b.size() > 8 && b.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0; }

bool is_hex40(const std::string& h) {
  // The string must have exactly 40 hex digits, upper or lower case. The cast to unsigned char
  // keeps isxdigit defined for bytes above 127.
  return h.size() == 40 && std::all_of(h.begin(), h.end(), [](char c) { return isxdigit(static_cast<unsigned char>(c)); });
}

// Each test starts one Sandbox through start() and talks to it through the http() and passport()
// clients. Helpers cut answers with the program's own text functions. TearDown stops the box and
// removes the folder.
class SandboxTest : public ::testing::Test {
 protected:
  void start(Options o) {
    // dir_ is set only on the first start of a test. A later start() after stop() reuses the same
    // state folder, which is what lets sessions and the certificate authority outlive a restart.
    if (dir_.empty()) dir_ = temp_dir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    o.state_dir = dir_ + "/state";
    o.ports_from = 0;
    box_ = std::make_unique<Sandbox>(o);
    std::string err;
    // A failed start reports the sandbox's own error text.
    ASSERT_TRUE(box_->start(&err)) << err;
  }
  void TearDown() override {
    // box_ is null and dir_ empty in a test that never called start(), so each step is guarded.
    if (box_) box_->stop();
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // A plain-HTTP client to the service's current port. The connect and read limits keep a hung
  // service from stalling the suite; single tests lower the read limit to provoke timeouts.
  httplib::Client http(Service s) {
    httplib::Client c("127.0.0.1", box_->port(s));
    c.set_connection_timeout(5);
    c.set_read_timeout(10);
    return c;
  }
  std::unique_ptr<httplib::SSLClient> passport() {
    // A TLS client that verifies the passport's certificate against the sandbox's own CA file. A
    // request through it succeeds only if the certificate chains to that authority.
    auto c = std::make_unique<httplib::SSLClient>("127.0.0.1", box_->port(kPassport));
    c->set_ca_cert_path(box_->ca_file().c_str());
    c->enable_server_certificate_verification(true);
    return c;
  }

  // The passport round of a login: token, then the login POST. Returns the error code cut
  // from the answer; `cookies` receives "name=value; ..." of the Set-Cookie lines.
  std::string token() {
    auto r = passport()->Get("/v2/api/?getapi&class=login&tpl=mn&tangram=true");
    // No answer or a non-200 status yields "", so callers checking for 32 characters fail visibly.
    if (!r || r->status != 200) return "";
    size_t p = r->body.find("token");
    // The token starts two bytes past the end of "token": if "token" sits at index 10, the 32
    // characters are taken from index 17. The p < 2 guard returns "" for a match at the very
    // start.
    return p == std::string::npos || p < 2 ? "" : r->body.substr(p + 7, 32);
  }
  std::string login(const std::string& tok, const std::string& user, const std::string& pass,
                    const std::string& verify_part, std::string* cookies = nullptr) {
    // The form mirrors the program's login POST. The user name and password are inserted exactly
    // as given, not encoded, so each caller picks the encoding; the form-decoding test relies on
    // this. A non-empty verify_part must begin with '&'.
    std::string body = "ppui_logintime=12345&charset=utf-8&token=" + tok +
                       "&isPhone=false&index=0&u=&safeflg=0&staticpage=http%3A%2F%2F" + box_->host(kPanWeb) +
                       "%2Fcache%2Fuser%2Fhtml%2Fjump.html&loginType=1&tpl=mn&callback=parent.bdPass.api.login."
                       "_postCallback&username=" + user + "&password=" + pass + verify_part + "&tt=1418300000123";
    auto r = passport()->Post("/v2/api/?login", body, "application/x-www-form-urlencoded");
    // This text can never equal a numeric code, so an EXPECT_EQ on the result fails with a
    // readable value.
    if (!r) return "<no answer>";
    if (cookies) {
      cookies->clear();
      // Walks every Set-Cookie header and keeps only the name=value before the first ';', dropping
      // the attributes. For example, "A=1; path=/" and "B=2" become "A=1; B=2", ready to send back
      // as one Cookie header.
      for (auto it = r->headers.lower_bound("Set-Cookie"); it != r->headers.upper_bound("Set-Cookie"); ++it) {
        if (!cookies->empty()) *cookies += "; ";
        *cookies += it->second.substr(0, it->second.find(';'));
      }
    }
    // The passport's answer carries its result as error=<code> ending at the next apostrophe. "0"
    // means success; other codes are listed by the tests below.
    return text_between(r->body, "error=", "'");
  }
  std::string log_in_ok(const std::string& user, const std::string& pass) {
    std::string cookies;
    // Each login fetches a fresh token. EXPECT rather than ASSERT lets the test go on, with
    // possibly empty cookies, after a failed login.
    EXPECT_EQ(login(token(), user, pass, "", &cookies), "0");
    return cookies;
  }

  // With add set, the web-style query of the add-task call is used; otherwise the client-type
  // query used for listing, cancelling and deleting. Empty cookies send no Cookie header, which
  // the netdisk answers with "no permission". No answer gives "".
  std::string cloud_dl(const std::string& cookies, const std::string& body, bool add = false) {
    httplib::Headers h;
    if (!cookies.empty()) h.emplace("Cookie", cookies);
    std::string path = add ? "/rest/2.0/services/cloud_dl?bdstoken=&channel=chunlei&clienttype=0&web=1"
                           : "/rest/2.0/services/cloud_dl?app_id=250528&clienttype=8";
    auto r = http(kNetdisk).Post(path, h, body, "application/x-www-form-urlencoded");
    return r ? r->body : "";
  }
  std::string add_task(const std::string& cookies, const std::string& link, const std::string& code_part = "") {
    // The link is percent-encoded into source_url, and code_part is appended raw. remove_quotes
    // strips the double quotes, so callers can cut values such as error_msg: up to the next comma.
    return remove_quotes(cloud_dl(cookies,
                                   "method=add_task&app_id=250528&save_path=%2FTavlo&source_url=" +
                                       percent_encode(link, false) + code_part,
                                   true));
  }
  // Parallel lists in answer order, with the newest task first. error holds error_msg, which is
  // empty when the listing is allowed.
  struct TaskList {
    std::string error;
    TextList names, statuses, ids;
  };
  TaskList list_tasks(const std::string& cookies) {
    // Quotes are turned into apostrophes so that every marker below can be written with
    // apostrophes.
    std::string a = quotes_to_apostrophes(cloud_dl(cookies, "method=list_task&start=0&limit=100&asc=0&need_task_info=1&status=255"));
    TaskList t;
    t.error = text_between(a, "error_msg':'", "'");
    text_between_all(a, "task_name':'", "'", t.names, true);
    text_between_all(a, "status':'", "'", t.statuses, true);
    text_between_all(a, "task_id':'", "'", t.ids, true);
    return t;
  }
  struct Videos {
    TextList names, sizes, paths, md5s;
  };
  // Lists the category-1 files, the videos, of the session in `cookies`. No cookies, or no answer,
  // gives empty lists.
  Videos category_list(const std::string& cookies) {
    httplib::Headers h;
    if (!cookies.empty()) h.emplace("Cookie", cookies);
    auto r = http(kNetdisk).Get("/api/categorylist?category=1&page=1&num=1000&clienttype=8", h);
    Videos v;
    if (!r) return v;
    std::string a = quotes_to_apostrophes(r->body);
    text_between_all(a, "server_filename':'", "'", v.names, true);
    // Sizes are unquoted numbers, so they are cut from after "size':" up to the next comma.
    text_between_all(a, "size':", ",", v.sizes, true);
    text_between_all(a, "path':'", "'", v.paths, true);
    // The leading apostrophe in the marker matches only a key named exactly md5.
    text_between_all(a, "'md5':'", "'", v.md5s, true);
    for (auto& n : v.names) n = unescape_unicode(n);
    for (auto& p : v.paths) p = unescape_unicode(p);
    return v;
  }
  std::string file_manager_delete(const std::string& cookies, const std::string& filelist_item) {
    // The Cookie header is always sent, even when empty. The item goes verbatim into a one-element
    // JSON array, so the caller must encode a path itself if the server needs it encoded.
    httplib::Headers h{{"Cookie", cookies}};
    auto r = http(kNetdisk).Post("/api/filemanager?opera=delete&clienttype=8&devuid=B&channel=000&version=4.4.0.6", h,
                                 "filelist=[\"" + filelist_item + "\"]", "application/x-www-form-urlencoded");
    return r ? r->body : "";
  }

  // What a page of a search site gives: its columns, in page order, and the more marker.
  struct ScrapedPage {
    // Parallel columns: index i of names, sizes and hashes describes the same row.
    std::vector<std::string> names, sizes, hashes;
    bool more = false;
  };

  // A page of search site `site` (1-5) at the path of `url`, scraped as the program does.
  // `fetched` tells whether an answer came at all.
  ScrapedPage scraped_site_page(int site, const std::string& url, bool* fetched) {
    // Sites 1 to 5 map onto consecutive Service values starting at kSite1. For example, site 3 is
    // kSite1 + 2.
    const Service svc = static_cast<Service>(kSite1 + site - 1);
    const std::size_t scheme = url.find("://");
    const std::string path = scheme == std::string::npos ? url : url.substr(url.find('/', scheme + 3));
    auto r = http(svc).Get(path.c_str());
    ScrapedPage p;
    *fetched = static_cast<bool>(r);
    if (!r) return p;
    // This is the scraper call the program makes, given the site index as text and the host the
    // page came from.
    const SearchOutcome out = scrape_search_answer(std::to_string(site), box_->host(svc), r->body);
    // cell_text turns each scraped piece into the text of its cell, one list per column.
    for (const CellPiece& c : out.scrape.names) p.names.push_back(cell_text(out.scrape, c));
    for (const CellPiece& c : out.scrape.sizes) p.sizes.push_back(cell_text(out.scrape, c));
    for (const CellPiece& c : out.scrape.hashes) p.hashes.push_back(cell_text(out.scrape, c));
    p.more = out.more;
    return p;
  }

  // dir_ stays empty until the first start(). It holds the per-test folder whose state subfolder
  // the sandbox uses.
  std::string dir_;
  std::unique_ptr<Sandbox> box_;
};

// With no hosts file, the program's built-in addresses must equal the loopback address at the
// sandbox's default ports. A sandbox on its default ports then needs no hosts file.
TEST(SandboxDefaults, PortsAreTheProgramsBuiltInHosts) {
  const Hosts builtin;
  auto at = [](Service s) { return "127.0.0.1:" + std::to_string(default_port(s)); };
  EXPECT_EQ(builtin.passport, at(kPassport));
  EXPECT_EQ(builtin.pan_web, at(kPanWeb));
  EXPECT_EQ(builtin.netdisk, at(kNetdisk));
  EXPECT_EQ(builtin.netdisk_captcha, at(kNetdiskCaptcha));
  // The built-in defaults name no play-API page: plays go to the built-in player.
  EXPECT_TRUE(builtin_player(builtin.playapi)) << builtin.playapi;
  EXPECT_EQ(builtin.maker, at(kMaker));
  EXPECT_EQ(builtin.live_tv, at(kLiveTv));
  // The five search sites sit at consecutive Service values starting at kSite1.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(builtin.site[i], at(static_cast<Service>(kSite1 + i)));
  EXPECT_EQ(builtin.update_page, "http://" + at(kUpdate) + "/update.html");
  EXPECT_EQ(builtin.register_return, "http://" + at(kPanWeb) + "/");
  // The default CA file lives inside the default state folder, under the name ca.pem.
  EXPECT_EQ(default_ca_file(), default_sandbox_state_dir() + "/ca.pem");
}

TEST_F(SandboxTest, HostsFileNamesEveryServiceAndTheAuthorityThePassportUses) {
  Options with_page;
  // With playapi_page set, the hosts file names the play-API host instead of the built-in player.
  with_page.playapi_page = true;
  start(with_page);
  std::string path = dir_ + "/hosts.ini";
  // The file is written by the sandbox and read back with the program's own reader, so both sides
  // must agree on its format.
  ASSERT_TRUE(box_->write_hosts(path));
  Hosts h = read_hosts_file(path);
  EXPECT_EQ(h.passport, box_->host(kPassport));
  EXPECT_EQ(h.pan_web, box_->host(kPanWeb));
  EXPECT_EQ(h.netdisk, box_->host(kNetdisk));
  EXPECT_EQ(h.netdisk_captcha, box_->host(kNetdiskCaptcha));
  EXPECT_EQ(h.playapi, box_->host(kPlayApi));
  EXPECT_EQ(h.maker, box_->host(kMaker));
  EXPECT_EQ(h.live_tv, box_->host(kLiveTv));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(h.site[i], box_->host(static_cast<Service>(kSite1 + i)));
  EXPECT_EQ(h.update_page, "http://" + box_->host(kUpdate) + "/update.html");
  EXPECT_EQ(h.register_return, "http://" + box_->host(kPanWeb) + "/");
  EXPECT_EQ(h.ca_file, box_->ca_file());
  // Without --playapi-page the same file says "builtin", replacing the page named before.
  {
    Options o;
    // A separate state folder keeps this second box from sharing or overwriting the running box's
    // state.
    o.state_dir = dir_ + "/state3";
    o.ports_from = 0;
    Sandbox plain(o);
    std::string err;
    ASSERT_TRUE(plain.start(&err)) << err;
    ASSERT_TRUE(plain.write_hosts(path));
    EXPECT_EQ(read_hosts_file(path).playapi, BUILTIN_PLAYER);
    EXPECT_EQ(read_hosts_file(path).maker, plain.host(kMaker));
    plain.stop();
  }
  // The passport's certificate verifies against that authority, and the token answer
  // holds the 32-character token two bytes after "token".
  std::string t = token();
  // A token from the passport, reached through certificate verification, is 32 hex digits.
  EXPECT_EQ(t.size(), 32u);
  EXPECT_TRUE(std::all_of(t.begin(), t.end(), [](char c) { return isxdigit(static_cast<unsigned char>(c)); })) << t;
  // A second sandbox on ports already served refuses to start, and the first keeps serving.
  {
    Options o;
    o.state_dir = dir_ + "/state2";
    // The ports are taken from one the first box already holds, so start() must fail and name that
    // port in its error.
    o.ports_from = box_->port(kPassport);
    Sandbox second(o);
    std::string err;
    EXPECT_FALSE(second.start(&err));
    EXPECT_NE(err.find(std::to_string(box_->port(kPassport))), std::string::npos) << err;
    // After the failed start, the first box still answers the passport round.
    EXPECT_EQ(token().size(), 32u);
  }
  // A second sandbox on the same state folder keeps the authority the program trusts.
  std::string ca_before;
  {
    std::ifstream in(box_->ca_file());
    // The CA file is kept before the restart so it can be compared byte for byte afterwards.
    ca_before.assign(std::istreambuf_iterator<char>(in), {});
  }
  const std::string old_token = token();
  box_->stop();
  // An empty Options object restarts the box on the same dir_, and so on the same state folder.
  start({});
  std::ifstream in(box_->ca_file());
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), ca_before);
  // ... and still accepts a token it handed out before (the program keeps its token).
  EXPECT_EQ(login(old_token, "empty", "empty123", ""), "0");
}

TEST_F(SandboxTest, LoginCodesCookiesAndTheCategoryListTheyOpen) {
  Options o;
  // After two failed logins of one user name, the passport demands a code (answer 257) from that
  // name.
  o.login_failures_before_code = 2;
  start(o);
  const std::string tok = token();
  struct Case {
    const char* user;
    const char* pass;
    const char* code;
  } cases[] = {
      {"tavlo", "wrong", "4"}, {"nobody", "x", "2"}, {"", "x", "1"}, {"tavlo", "wrong2", "4"},
      {"tavlo", "tavlo123", "257"},  // two failures of this user name: a code is now demanded
      {"nobody", "x", "2"},          // the other name has failed once only
  };
  // All the cases reuse one token, so a token stays valid across logins. Failures are counted per
  // user name, which is why "nobody" still gets plain code 2 at the end.
  for (const Case& c : cases) EXPECT_EQ(login(tok, c.user, c.pass, ""), c.code) << c.user << "/" << c.pass;
  // A token the passport never issued is refused whatever the account.
  EXPECT_NE(login("0123456789abcdef0123456789abcdef", "empty", "empty123", ""), "0");

  // The code round: code string, image, a wrong code, then the right one.
  auto cs = passport()->Get(("/v2/?reggetcodestr&token=" + tok + "&tpl=netdisk&apiver=v3&tt=1418300000123").c_str());
  ASSERT_TRUE(cs);
  // The text after "captchaservice" is the image query, the codestring value, and the key
  // code_of() knows.
  std::string rest = text_between(cs->body, "captchaservice", "\"");
  ASSERT_FALSE(rest.empty());
  auto img = passport()->Get(("/cgi-bin/genimage?captchaservice" + rest).c_str());
  ASSERT_TRUE(img);
  EXPECT_TRUE(is_png(img->body));
  // code_of() reveals the code the sandbox expects for that id, which lets the test answer without
  // reading the image.
  const std::string code = box_->code_of(rest);
  ASSERT_EQ(code.size(), 4u);
  // The wrong code always differs from the right one: "1111" if the right one is "0000", otherwise
  // "0000".
  const std::string wrong = code == "0000" ? "1111" : "0000";
  // Answer 6 means the code was wrong. The next attempt with the right code still succeeds, so a
  // wrong code does not spend the code string.
  EXPECT_EQ(login(tok, "tavlo", "tavlo123", "&verifycode=" + wrong + "&codestring=captchaservice" + rest), "6");
  std::string cookies;
  EXPECT_EQ(login(tok, "tavlo", "tavlo123", "&verifycode=" + code + "&codestring=captchaservice" + rest, &cookies), "0");
  EXPECT_NE(cookies.find("BDUSS="), std::string::npos) << cookies;

  // The cookies open the account's videos; names and paths arrive \u-escaped.
  Videos v = category_list(cookies);
  // The three columns must line up one per file, and at least three videos are listed.
  ASSERT_GE(v.names.size(), 3u);
  EXPECT_EQ(v.sizes.size(), v.names.size());
  EXPECT_EQ(v.paths.size(), v.names.size());
  EXPECT_EQ(v.md5s.size(), v.names.size());
  EXPECT_NE(std::find(v.names.begin(), v.names.end(), gbk("让子弹飞 2010 BD1080P 国语中字.mkv")), v.names.end());
  EXPECT_NE(std::find(v.paths.begin(), v.paths.end(), gbk("/我的视频/让子弹飞 2010 BD1080P 国语中字.mkv")), v.paths.end());
  EXPECT_NE(std::find(v.sizes.begin(), v.sizes.end(), "1610612736"), v.sizes.end());
  // Files that are not videos, here .txt files, are left out of the category list.
  for (const auto& n : v.names) EXPECT_EQ(n.find(".txt"), std::string::npos) << "only videos are listed";
  // Without cookies, or with a forged session, nothing is listed.
  EXPECT_TRUE(category_list("").names.empty());
  EXPECT_TRUE(category_list("BDUSS=74617676c6fx00").names.empty());

  // A flagged account needs a code on its very first attempt; the user name may come in GBK.
  EXPECT_EQ(login(token(), "captcha", "captcha123", ""), "257");
  EXPECT_EQ(login(token(), gbk("影迷"), "yingmi123", ""), "0");
}

TEST_F(SandboxTest, OfflineTaskRunsFinishesAndLandsInTheCloudFolder) {
  Options o;
  // A 0.3 s task length lets a task finish within the poll below. vcode_every 0 keeps code demands
  // out of these adds.
  o.task_seconds = 0.3;
  o.vcode_every = 0;
  start(o);
  const std::string cookies = log_in_ok("empty", "empty123");
  const std::string hash = sha1_of_first_catalogue_title();

  // Without cookies the add is refused. An http link and a magnet whose hash is not 40 hex digits
  // both count as unparsable.
  EXPECT_EQ(text_between(add_task("", "magnet:?xt=urn:btih:" + hash), "error_msg:", ","), "no permission");
  EXPECT_EQ(list_tasks("").error, "no permission");
  EXPECT_EQ(text_between(add_task(cookies, "http://example.org/film.mkv"), "error_msg:", ","), "magnet cannot parse");
  EXPECT_EQ(text_between(add_task(cookies, "magnet:?xt=urn:btih:XYZ"), "error_msg:", ","), "magnet cannot parse");

  std::string a = add_task(cookies, "magnet:?xt=urn:btih:" + hash);
  EXPECT_EQ(text_between(a, "error_msg:", ","), "") << a;
  TaskList t = list_tasks(cookies);
  ASSERT_EQ(t.names.size(), 1u);
  // While running, a task's status is "1". Finished is "0" and cancelled is "7", as the checks
  // below show.
  EXPECT_EQ(t.statuses, TextList{"1"});
  ASSERT_EQ(t.ids.size(), 1u);
  const std::string name = t.names[0];
  EXPECT_TRUE(category_list(cookies).names.empty()) << "nothing in the cloud before the task ends";

  // The list is polled for up to 10000 ms until the only task shows status "0".
  EXPECT_TRUE(tavlo::test::poll_until([&] { return list_tasks(cookies).statuses == TextList{"0"}; }, 10000))
      << "the task finishes on its own";
  Videos v = category_list(cookies);
  ASSERT_EQ(v.paths.size(), 1u);
  // The file lands under the save_path /Tavlo, named after the task with ".mkv" appended.
  EXPECT_EQ(v.paths[0], "/Tavlo/" + unescape_unicode(name) + ".mkv");

  // Cancel stops a running task for good; delete removes tasks from the list.
  add_task(cookies, "magnet:?xt=urn:btih:" + std::string(40, 'A') + "&dn=Other");
  t = list_tasks(cookies);
  ASSERT_EQ(t.ids.size(), 2u);
  // Tasks are listed newest first, so index 0 is the task just added.
  const std::string running = t.ids[0];  // newest first
  EXPECT_EQ(t.names[0], "Other");
  cloud_dl(cookies, "method=cancel_task&task_id=" + running);
  // Every running task's time is made up at once: a cancelled one must not finish with them.
  ASSERT_EQ(http(kNetdisk).Get("/__sandbox/finish-tasks")->status, 200);
  t = list_tasks(cookies);
  EXPECT_EQ(t.statuses[0], "7");
  EXPECT_EQ(category_list(cookies).paths.size(), 1u) << "a cancelled task delivers nothing";
  // Each task is deleted by id. The list then comes back empty without an error.
  for (const auto& id : t.ids) cloud_dl(cookies, "method=delete_task&task_id=" + id);
  EXPECT_TRUE(list_tasks(cookies).ids.empty());

  // File manager: one file by its encoded path, then the whole folder.
  add_task(cookies, "magnet:?xt=urn:btih:" + std::string(40, 'B') + "&dn=Second");
  box_->stop();  // restart: sessions and the CA survive, state starts afresh
  start(o);
  EXPECT_EQ(list_tasks(cookies).error, "") << "the session outlives a restart";
  EXPECT_TRUE(list_tasks(cookies).ids.empty());
  // The tavlo account starts with at least two videos, so one can be deleted singly and the rest
  // checked afterwards.
  const std::string cookies2 = log_in_ok("tavlo", "tavlo123");
  Videos before = category_list(cookies2);
  ASSERT_GE(before.paths.size(), 2u);
  // A single file is named by its percent-encoded path (flag true). The whole folder below is
  // named unencoded.
  file_manager_delete(cookies2, percent_encode(before.paths[0], true));
  Videos after = category_list(cookies2);
  EXPECT_EQ(after.paths.size(), before.paths.size() - 1);
  EXPECT_EQ(std::find(after.paths.begin(), after.paths.end(), before.paths[0]), after.paths.end());
  file_manager_delete(cookies2, "/Tavlo");
  // p.rfind(x, 0) == 0 tests "starts with"; no remaining path may lie under /Tavlo/.
  for (const auto& p : category_list(cookies2).paths) EXPECT_NE(p.rfind("/Tavlo/", 0), 0u) << p;
}

TEST_F(SandboxTest, OfflineCodeIsDemandedThenCheckedAndLimitsAnswerTheirTexts) {
  Options o;
  // With vcode_every 2, the second add meets a code demand. concurrency 2 caps running tasks at
  // two.
  o.vcode_every = 2;
  o.concurrency = 2;
  start(o);
  const std::string cookies = log_in_ok("tavlo", "tavlo123");
  const std::string link = "magnet:?xt=urn:btih:" + sha1_of_first_catalogue_title();
  EXPECT_EQ(text_between(add_task(cookies, link), "error_msg:", ","), "");
  std::string a = add_task(cookies, link);
  ASSERT_EQ(text_between(a, "error_msg:", ","), "vcode is needed") << a;
  // The demand carries the code id after "vcode:" and the image query after "genimage?", each
  // ending at a comma.
  std::string vcode = text_between(a, "vcode:", ",");
  std::string id = text_between(a, "genimage?", ",");
  ASSERT_FALSE(vcode.empty());
  auto img = http(kNetdiskCaptcha).Get(("/genimage?" + id).c_str());
  ASSERT_TRUE(img);
  EXPECT_TRUE(is_png(img->body));
  std::string code = box_->code_of(vcode);
  ASSERT_EQ(code.size(), 4u);
  // A wrong code brings a fresh demand with a new id.
  std::string wrong = code == "0000" ? "1111" : "0000";
  // type=4 with input and vcode answers the demand. A wrong input gets a new demand with a
  // different id.
  a = add_task(cookies, link, "&type=4&input=" + wrong + "&vcode=" + vcode);
  ASSERT_EQ(text_between(a, "error_msg:", ","), "vcode is needed");
  std::string vcode2 = text_between(a, "vcode:", ",");
  EXPECT_NE(vcode2, vcode);
  // Accepted with the code. The first task and this one make two running, so the next plain add
  // exceeds the limit of two.
  a = add_task(cookies, link, "&type=4&input=" + box_->code_of(vcode2) + "&vcode=" + vcode2);
  EXPECT_EQ(text_between(a, "error_msg:", ","), "") << a;
  // Two running tasks is this VIP's limit.
  a = add_task(cookies, link);
  EXPECT_EQ(text_between(a, "error_msg:", ","), "user is vip and exceed concurrency");
  // The non-VIP account has no quota left.
  a = add_task(log_in_ok("novip", "novip123"), link);
  EXPECT_EQ(text_between(a, "error_msg:", ","), "user is not vip and exceed quota");
}

TEST_F(SandboxTest, LoginFormIsDecodedAsARealPassportDecodesIt) {
  start({});
  // Registers "plus" with the password percent-encoded, so the stored password is exactly "a+b
  // c&d".
  auto reg = passport()->Post("/v2/?regsubmit", "username=plus&password=" + percent_encode("a+b c&d", false) + "&u=",
                              "application/x-www-form-urlencoded");
  ASSERT_TRUE(reg);
  // Encoded, the password arrives whole; sent raw, "+" is a blank and "&" ends the value.
  EXPECT_EQ(login(token(), "plus", percent_encode("a+b c&d", false), ""), "0");
  // Sent raw, "+" decodes to a blank and "&" ends the value, so the passport sees "a b c" and
  // answers 4.
  EXPECT_EQ(login(token(), "plus", "a+b c&d", ""), "4");
  // Encoding the same bytes by hand gives the stored password, as does percent_encode.
  EXPECT_EQ(login(token(), "plus", "a%2Bb+c%26d", ""), "0");
  // A GBK user name, encoded or not, names the same account.
  EXPECT_EQ(login(token(), percent_encode(gbk("影迷"), false), "yingmi123", ""), "0");
}

TEST_F(SandboxTest, ForcedOfflineErrorAnswersTheNextSubmissionsOnly) {
  Options o;
  o.vcode_every = 0;
  start(o);
  const std::string cookies = log_in_ok("tavlo", "tavlo123");
  auto admin = http(kNetdisk);
  // The forced error answers the next two add submissions, whatever their link.
  ASSERT_EQ(admin.Get("/__sandbox/offline-error?text=task%20already%20exists&times=2")->status, 200);
  const std::string link = "magnet:?xt=urn:btih:" + std::string(40, 'A');
  for (int i = 0; i < 2; ++i) EXPECT_EQ(text_between(add_task(cookies, link), "error_msg:", ","), "task already exists");
  // The third submission is handled normally and returns a task id.
  const std::string third = add_task(cookies, link);
  EXPECT_EQ(text_between(third, "error_msg:", ","), "");
  EXPECT_NE(third.find("task_id:"), std::string::npos) << third;
}

TEST_F(SandboxTest, EverySiteAnswersWithItsMarkersAndPagesUntilResultsRunOut) {
  start({});
  // "2014" matches more rows than any site shows on one page, so paging is exercised on every
  // site.
  const std::string keyword = "2014";  // more than any site's page holds
  for (int site = 1; site <= 5; ++site) {
    SCOPED_TRACE("site " + std::to_string(site));
    const std::string index = std::to_string(site);
    const std::string host = box_->host(static_cast<Service>(kSite1 + site - 1));
    // The keyword is percent-encoded once and reused for every page address.
    const std::string K = percent_encode_utf8(keyword);
    std::set<std::string> seen;
    bool more = true;
    int page = 1;
    // The 40-page cap ends the loop even if a site never drops its more marker.
    for (; more && page <= 40; ++page) {
      // Page 1 uses the first-page address. Later pages use the next-page address with the page
      // number, as the program builds them.
      std::string url = page == 1 ? search_first_page_address(index, host, K) : search_next_page_address(index, host, K, page);
      bool fetched = false;
      ScrapedPage s = scraped_site_page(site, url, &fetched);
      ASSERT_TRUE(fetched);
      more = s.more;
      ASSERT_GE(s.names.size(), 1u) << url;
      EXPECT_LE(s.names.size(), 30u);
      if (more) {
        // A page that promises more must hold at least 10 rows. The last page may hold fewer, but
        // never more than 30 and never none.
        EXPECT_GE(s.names.size(), 10u);
      }
      ASSERT_EQ(s.sizes.size(), s.names.size());
      ASSERT_EQ(s.hashes.size(), s.names.size());
      for (size_t i = 0; i < s.names.size(); ++i) {
        EXPECT_TRUE(is_hex40(s.hashes[i])) << s.hashes[i];
        EXPECT_NE(s.names[i].find("2014"), std::string::npos) << s.names[i];
        EXPECT_EQ(s.names[i].find('<'), std::string::npos) << s.names[i];
        // Each size must start with a digit and end with 'B'.
        EXPECT_TRUE(!s.sizes[i].empty() && s.sizes[i].back() == 'B' && isdigit(static_cast<unsigned char>(s.sizes[i][0]))) << s.sizes[i];
        // A hash already seen on an earlier page fails the check. With the count check after the
        // loop, every matching title appears exactly once.
        EXPECT_TRUE(seen.insert(s.hashes[i]).second) << "repeated on a later page: " << s.hashes[i];
      }
    }
    // page is incremented after the last fetch, so a value above 2 means at least two pages were
    // read.
    EXPECT_GT(page, 2) << "the keyword spans several pages";
    EXPECT_FALSE(more) << "the last page shows no more marker";
    EXPECT_EQ(seen.size(), search_count(keyword));
  }
  // Chinese keyword on site 3: names come back percent-decoded, and a keyword that matches
  // nothing gives no rows and no more marker on any site.
  for (int site = 1; site <= 5; ++site) {
    const std::string index = std::to_string(site);
    const std::string host = box_->host(static_cast<Service>(kSite1 + site - 1));
    // For each keyword and every site, the single first page holds every match and no more marker.
    // The no-match keyword gives zero rows.
    for (const std::string kw : {"星际穿越", "zzqqxx", "기생충"}) {
      std::string url = search_first_page_address(index, host, percent_encode_utf8(kw));
      bool fetched = false;
      ScrapedPage s = scraped_site_page(site, url, &fetched);
      ASSERT_TRUE(fetched);
      EXPECT_FALSE(s.more) << site;
      ASSERT_EQ(s.names.size(), search_count(kw)) << site;
      EXPECT_EQ(s.hashes.size(), s.names.size());
      // Scraped names must contain the keyword in the same UTF-8 form it was searched with.
      for (auto& n : s.names) EXPECT_NE(n.find(kw), std::string::npos) << site << " " << n;
    }
  }
}

TEST_F(SandboxTest, FaultsOnDemandHitTheChosenRouteOnly) {
  start({});
  // A spec of the form service:path=500x1 makes that route answer with status 500, for one request
  // only.
  ASSERT_TRUE(box_->add_fault_spec("maker:/SOFT/Main.html=500x1", nullptr));
  auto c = http(kMaker);
  auto r = c.Get("/SOFT/Main.html");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 500);
  EXPECT_EQ(c.Get("/SOFT/Main.html")->status, 200) << "x1 hits once";
  // Another path of the same service is untouched by the fault.
  EXPECT_EQ(c.Get("/SOFT/pop.html")->status, 200);

  // Through the admin endpoint of any server: drop, garbage.
  auto admin = http(kSite1);
  // The admin endpoint on site 1 sets a fault on the netdisk, so any server's endpoint reaches
  // every service.
  ASSERT_EQ(admin.Get("/__sandbox/fault?service=netdisk&path=/api/categorylist&kind=drop")->status, 200);
  auto dropped = http(kNetdisk).Get("/api/categorylist?category=1");
  // "drop" closes the connection with no answer, which httplib reports as a failed result.
  EXPECT_FALSE(dropped) << "the connection ends without an answer";
  ASSERT_EQ(admin.Get("/__sandbox/fault?service=site2&path=/search/&kind=garbage")->status, 200);
  bool fetched = false;
  // "garbage" still answers, but the body scrapes to no rows.
  ScrapedPage s = scraped_site_page(2, "/search/2014", &fetched);
  ASSERT_TRUE(fetched);
  EXPECT_TRUE(s.names.empty());
  // Clearing removes every fault, and the category list answers again. An unknown kind is refused
  // with 400.
  ASSERT_EQ(admin.Get("/__sandbox/fault/clear")->status, 200);
  EXPECT_TRUE(http(kNetdisk).Get("/api/categorylist?category=1"));
  EXPECT_EQ(admin.Get("/__sandbox/fault?kind=nonsense")->status, 400);

  // Slowness: a client that waits less than the delay gives up; without the fault it does not.
  ASSERT_TRUE(box_->add_fault_spec("live_tv:/images/=slow:4000x1", nullptr));
  auto impatient = http(kLiveTv);
  impatient.set_read_timeout(1);
  EXPECT_FALSE(impatient.Get("/images/img/100/"));
  EXPECT_TRUE(impatient.Get("/images/img/100/"));
}

// A service set down refuses connections on its port, the others answer; set back, it
// answers on the same port with its state as it was.
TEST_F(SandboxTest, AServiceSetDownRefusesConnectionsUntilSetBack) {
  start({});
  const int port = box_->port(kSite3);
  ASSERT_TRUE(box_->set_refusing(kSite3, true));
  auto down = http(kSite3).Get("/?keyword=2014");
  ASSERT_FALSE(down);
  // Error::Connection shows the port refused the connection rather than timing out or answering
  // badly.
  EXPECT_EQ(down.error(), httplib::Error::Connection);
  EXPECT_EQ(http(kSite4).Get("/s/?q=2014&f=_all&m=yes")->status, 200);
  std::string error;
  // Restored on the same port, with the search results intact.
  ASSERT_TRUE(box_->set_refusing(kSite3, false, &error)) << error;
  EXPECT_EQ(box_->port(kSite3), port);
  bool fetched = false;
  const ScrapedPage page = scraped_site_page(3, "/?keyword=2014", &fetched);
  EXPECT_TRUE(fetched);
  EXPECT_FALSE(page.names.empty());
}

// With a page overlap, every site's later pages begin with the last results of the page
// before, their hashes in lower case.
TEST_F(SandboxTest, PageOverlapRepeatsTheLastResultsInLowerCase) {
  start({});
  // Both tables are indexed by site number, with slot 0 left empty. Each holds the site's
  // first-page and second-page paths for "2014".
  const char* second[] = {"", "/search/2014/2", "/search/2014/currentPage/2", "/?keyword=2014&page=2",
                          "/s/index.php?q=2014&m=&f=_all&s=&p=2", "/search/2014/2"};
  const char* first[] = {"", "/search/2014/", "/search/2014", "/?keyword=2014", "/s/?q=2014&f=_all&m=yes",
                         "/search/2014"};
  for (int site = 1; site <= 5; ++site) {
    SCOPED_TRACE(site);
    bool fetched = false;
    // Overlap 0 gives the plain first and second pages the overlapped page is compared against.
    box_->set_page_overlap(0);
    const ScrapedPage p1 = scraped_site_page(site, first[site], &fetched);
    const ScrapedPage plain = scraped_site_page(site, second[site], &fetched);
    box_->set_page_overlap(2);
    const ScrapedPage p2 = scraped_site_page(site, second[site], &fetched);
    ASSERT_GE(p1.names.size(), 2u);
    // With overlap 2, the second page gains exactly two extra rows at its front.
    ASSERT_EQ(p2.names.size(), plain.names.size() + 2);
    ASSERT_EQ(p2.hashes.size(), plain.hashes.size() + 2);
    for (std::size_t k = 0; k < 2; ++k) {
      // The overlapped rows are the last two of page 1. For a first page of 30 rows, k = 0 and 1
      // map to rows 28 and 29.
      const std::size_t in_first = p1.names.size() - 2 + k;
      EXPECT_EQ(p2.names[k], p1.names[in_first]);
      std::string lower = p1.hashes[in_first];
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      EXPECT_EQ(p2.hashes[k], lower);
      // The hash must differ from page 1's, so the first page shows its hashes with upper-case
      // letters.
      EXPECT_NE(p2.hashes[k], p1.hashes[in_first]);
    }
    EXPECT_EQ(std::vector<std::string>(p2.names.begin() + 2, p2.names.end()), plain.names);
    EXPECT_EQ(p2.more, plain.more);
    // The first page stays as it is.
    EXPECT_EQ(scraped_site_page(site, first[site], &fetched).names, p1.names);
  }
}

TEST_F(SandboxTest, UpdateAdminSetsTheFieldsAndHowTheDownloadIsServed) {
  Options o;
  // update_size sets the length of the default download, 1000 bytes here.
  o.update_size = 1000;
  start(o);
  auto field = [&](const char* marker) {
    // The page is converted to GBK, as the program reads it. The field is the text between the GBK
    // marker and "]".
    const std::string page = utf8_bytes_to_gbk_bytes(http(kUpdate).Get("/update.html")->body);
    return text_between(page, gbk(marker), "]");
  };
  auto admin = [&](const std::string& query) { return http(kUpdate).Get(("/__sandbox/update?" + query).c_str())->status; };
  EXPECT_EQ(http(kUpdate).Get("/download/Tavlo.exe")->body.size(), 1000u);

  // The name and address are stored and shown verbatim, including "../x" and a non-HTTP scheme.
  EXPECT_EQ(admin("name=..%2Fx&address=ftp%3A%2F%2Fh%2Fx"), 200);
  EXPECT_EQ(field("名称：["), "../x");
  EXPECT_EQ(field("地址：["), "ftp://h/x");
  EXPECT_EQ(admin("address="), 200);
  EXPECT_EQ(field("地址：["), "");
  // "auto" fills in this service's download address built from the current name, here
  // /download/Tavlo.exe.
  EXPECT_EQ(admin("address=auto&name=Tavlo"), 200);
  EXPECT_EQ(field("地址：["), "http://" + box_->host(kUpdate) + "/download/Tavlo.exe");

  // Each of these malformed download modes is refused with 400.
  for (const char* bad : {"download=sideways", "download=trickle", "download=trickle:0:5", "download=trickle:x:5",
                          "download=chunked:5"})
    EXPECT_EQ(admin(bad), 400) << bad;

  struct Mode {
    const char* query;
    int status;
    std::size_t body;           // what arrives
    const char* length_header;  // "" = none announced
  };
  // The size set by the first mode stays in force, so the later modes also deliver 4000 bytes.
  // "missing" answers 404 with a 13-byte body. The chunked modes announce no Content-Length.
  const Mode modes[] = {
      {"download=whole&size=4000", 200, 4000, "4000"},
      {"download=empty", 200, 0, "0"},
      {"download=missing", 404, 13, "13"},
      {"download=chunked", 200, 4000, ""},
      {"download=trickle:1000:10", 200, 4000, "4000"},
      {"download=chunked:1000:10", 200, 4000, ""},
  };
  for (const Mode& m : modes) {
    ASSERT_EQ(admin(m.query), 200) << m.query;
    auto r = http(kUpdate).Get("/download/Tavlo.exe");
    ASSERT_TRUE(r) << m.query;
    EXPECT_EQ(r->status, m.status) << m.query;
    EXPECT_EQ(r->body.size(), m.body) << m.query;
    EXPECT_EQ(r->get_header_value("Content-Length"), m.length_header) << m.query;
  }
  // Cut: the whole size announced, half of it sent, the connection closed.
  ASSERT_EQ(admin("download=cut"), 200);
  // In "cut" mode the answer breaks off mid-body, so httplib reports a failure rather than a short
  // body.
  auto cut = http(kUpdate).Get("/download/Tavlo.exe");
  EXPECT_FALSE(cut);
}

TEST_F(SandboxTest, UpdatePlayApiAndFixedPagesCarryWhatTheProgramReads) {
  Options o;
  o.update_version = "Ver 1.3.6";
  o.update_name = "NewName";
  start(o);
  auto up = http(kUpdate).Get("/update.html");
  ASSERT_TRUE(up);
  std::string page = utf8_bytes_to_gbk_bytes(up->body);
  EXPECT_EQ(text_between(page, gbk("版本：["), "]"), "Ver 1.3.6");
  EXPECT_EQ(text_between(page, gbk("名称：["), "]"), "NewName");
  EXPECT_EQ(text_between(page, gbk("状态：["), "]"), "0");
  // The release notes run from their marker to "</p><p style". Split at "</p><p>", they give three
  // paragraphs.
  std::string notes = text_between(page, gbk("更新内容：["), "</p><p style");
  EXPECT_EQ(split_text(notes, "</p><p>").size(), 3u) << notes;
  std::string addr = text_between(page, gbk("地址：["), "]");
  // The address must start with this service's address, followed by a path.
  ASSERT_EQ(addr.rfind("http://" + box_->host(kUpdate) + "/", 0), 0u) << addr;
  EXPECT_NE(addr.find("NewName.exe"), std::string::npos);
  auto dl = http(kUpdate).Get(addr.substr(addr.find('/', 7)).c_str());
  ASSERT_TRUE(dl);
  EXPECT_EQ(dl->status, 200);
  EXPECT_FALSE(dl->body.empty());
  // The announced version can change while running.
  http(kSite4).Get("/__sandbox/update?version=Ver%201.3.5&status=1");
  page = utf8_bytes_to_gbk_bytes(http(kUpdate).Get("/update.html")->body);
  EXPECT_EQ(text_between(page, gbk("版本：["), "]"), "Ver 1.3.5");
  EXPECT_EQ(text_between(page, gbk("状态：["), "]"), "1");

  // The page echoes the decoded magnet link and holds a player iframe and a window.open call. The
  // iframe's source must itself answer 200.
  auto play = http(kPlayApi).Get("/playapi.php?method=high&u=magnet%3A%3Fxt%3Durn%3Abtih%3AABC");
  ASSERT_TRUE(play);
  EXPECT_NE(play->body.find("magnet:?xt=urn:btih:ABC"), std::string::npos);
  EXPECT_NE(play->body.find("<iframe"), std::string::npos);
  EXPECT_NE(play->body.find("window.open("), std::string::npos);
  auto frame_src = between_utf8(play->body, "<iframe id=\"player\" name=\"player\" src=\"", "\"");
  ASSERT_FALSE(frame_src.empty());
  EXPECT_EQ(http(kPlayApi).Get(frame_src.c_str())->status, 200);

  EXPECT_EQ(http(kMaker).Get("/SOFT/Main.html")->status, 200);
  EXPECT_EQ(http(kMaker).Get("/SOFT/pop.html")->status, 200);
  EXPECT_EQ(http(kLiveTv).Get("/images/img/100/")->status, 200);

  // The registration link of the program: link-redirect page to the passport's form.
  std::string ret = percent_encode(percent_encode("http://" + box_->host(kPanWeb) + "/", false), false);
  auto ulink = http(kPanWeb).Get(("/ulink?url=https%3A%2F%2F" + box_->host(kPassport) +
                                  "%2Fv2%2F%3Freg%26regType%3D1%26tpl%3Dmn%26u%3D" + ret + "&").c_str());
  ASSERT_TRUE(ulink);
  EXPECT_NE(ulink->body.find("https://" + box_->host(kPassport) + "/v2/?reg"), std::string::npos) << ulink->body;
  // A registered account can log in at once with the same password.
  auto reg = passport()->Post("/v2/?regsubmit", "username=newbie&password=secret99&u=", "application/x-www-form-urlencoded");
  ASSERT_TRUE(reg);
  EXPECT_EQ(login(token(), "newbie", "secret99", ""), "0");
}

// The program's own request engine: the passport's cookies land in the shared cookie store
// and open the category list on the netdisk host (another port of the same address), while
// the add-task request carries the login answer's cookies explicitly.
TEST_F(SandboxTest, ProgramRequestEngineCarriesTheLoginToTheCloud) {
  start({});
  static std::once_flag once;
  // call_once runs http_global_init a single time per process, even when the test is repeated.
  std::call_once(once, [] { http_global_init(); });
  // The engine trusts the sandbox's CA so its TLS requests to the passport verify. The last line
  // resets this.
  trust_extra_ca_file(box_->ca_file());
  cookie_store_use_file("");
  // The store is cleared so that only the cookies of this login can open the category list below.
  cookie_store_clear();
  const std::string passport = "https://" + box_->host(kPassport);
  // The token is cut the same way as in the fixture's token(): 32 characters starting two bytes
  // past "token".
  Bytes tok = http_request_bytes(passport + "/v2/api/?getapi&class=login&tpl=mn&tangram=true");
  size_t p = tok.find("token");
  ASSERT_NE(p, std::string::npos);
  const std::string token = tok.substr(p + 7, 32);
  std::string account_cookies;
  std::string answer = http_request(passport + "/v2/api/?login",
                                    {.method = HttpMethod::kPost,
                                     .body = "ppui_logintime=12345&charset=utf-8&token=" + token +
                                             "&loginType=1&tpl=mn&username=tavlo&password=tavlo123&tt=1418300000123",
                                     .returned_cookies = &account_cookies});
  ASSERT_EQ(text_between(answer, "error=", "'"), "0");
  EXPECT_NE(account_cookies.find("BDUSS="), std::string::npos);

  // No cookie argument is given here, so the list opens only through the shared cookie store.
  std::string list = quotes_to_apostrophes(http_request_bytes(
      "http://" + box_->host(kNetdisk) + "/api/categorylist?category=1&page=1&num=1000&clienttype=8"));
  TextList names;
  text_between_all(list, "server_filename':'", "'", names, true);
  EXPECT_GE(names.size(), 3u) << list;

  // The add-task request gets the login answer's cookies through .cookies rather than from the
  // store.
  std::string add = remove_quotes(http_request(
      "http://" + box_->host(kNetdisk) + "/rest/2.0/services/cloud_dl?bdstoken=&channel=chunlei&clienttype=0&web=1",
      {.method = HttpMethod::kPost,
       .body = "method=add_task&app_id=250528&save_path=%2FTavlo&source_url=" +
               percent_encode("magnet:?xt=urn:btih:" + sha1_of_first_catalogue_title(), false),
       .cookies = &account_cookies}));
  EXPECT_EQ(text_between(add, "error_msg:", ","), "") << add;
  EXPECT_NE(add.find("task_id:"), std::string::npos) << add;
  // The store and the extra CA are reset so later tests in this process start without them.
  cookie_store_clear();
  trust_extra_ca_file("");
}

TEST(SandboxExecutable, StartsWritesTheHostsFileAndStopsOnSigterm) {
  std::string dir = temp_dir("exe");
  // The child's standard output is sent into this pipe so the parent can wait for the ready line.
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // The child points its stdout at the pipe and runs the sandbox binary named by TAVLO_SANDBOX.
  // _exit(127) runs only if exec fails, and it skips the parent's exit handlers.
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    std::string hosts = dir + "/hosts.ini", state = dir + "/state";
    ::execl(TAVLO_SANDBOX, TAVLO_SANDBOX, "--hosts-out", hosts.c_str(), "--state-dir", state.c_str(), "--ports-from",
            "0", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  std::string text;
  char buf[512];
  // Chunks are collected until "ready" appears, since a read may split the word. End of input or
  // an error stops the loop.
  while (text.find("ready") == std::string::npos) {
    ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(out[0]);
  ASSERT_NE(text.find("tavlo-sandbox ready"), std::string::npos) << text;
  Hosts h = read_hosts_file(dir + "/hosts.ini");
  std::string site1 = h.site[0];
  ASSERT_EQ(site1.rfind("127.0.0.1:", 0), 0u);
  httplib::Client c("127.0.0.1", std::stoi(site1.substr(10)));
  auto r = c.Get("/search/Inception/");
  ASSERT_TRUE(r);
  EXPECT_NE(r->body.find("<td class=\"name\">"), std::string::npos);
  ::kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  fs::remove_all(dir);
}

}  // namespace
