// Site table address forms, the site draw, and the fetch driver against a loopback server.
#include <gtest/gtest.h>
#include <httplib.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "poll_until.h"
#include "search/result_marks.h"
#include "search/search_driver.h"
#include "search/search_sites.h"

namespace tavlo {
namespace {

using namespace std::chrono_literals;

TEST(SearchSites, AddressForms) {
  const std::string k = "%E7%94%B5%E5%BD%B1%202014";
  const struct {
    const char* site;
    long long page;  // 1: first-page form
    const char* want;
  } cases[] = {
      {"1", 1, "http://h:1/search/%E7%94%B5%E5%BD%B1%202014/"},
      {"1", 2, "http://h:1/search/%E7%94%B5%E5%BD%B1%202014/2"},
      {"2", 1, "http://h:1/search/%E7%94%B5%E5%BD%B1%202014"},
      {"2", 3, "http://h:1/search/%E7%94%B5%E5%BD%B1%202014/currentPage/3"},
      {"3", 1, "http://h:1/?keyword=%E7%94%B5%E5%BD%B1%202014"},
      {"3", 12, "http://h:1/?keyword=%E7%94%B5%E5%BD%B1%202014&page=12"},
      {"4", 1, "http://h:1/s/?q=%E7%94%B5%E5%BD%B1%202014&f=_all&m=yes"},
      {"4", 2, "http://h:1/s/index.php?q=%E7%94%B5%E5%BD%B1%202014&m=&f=_all&s=&p=2"},
      {"5", 1, "http://h:1/search/%E7%94%B5%E5%BD%B1%202014"},
      {"5", 4, "http://h:1/search/%E7%94%B5%E5%BD%B1%202014/4"},
  };
  for (const auto& c : cases) {
    // Page numbers below 2 take the first-page builder and the rest the next-page builder. The two
    // forms can differ in more than a suffix: site 4 page 1 gives "/s/?q=…&f=_all&m=yes", while
    // page 2 switches to "index.php" with "&p=2".
    const std::string got = c.page < 2 ? search_first_page_address(c.site, "h:1", k)
                                       : search_next_page_address(c.site, "h:1", k, c.page);
    EXPECT_EQ(got, c.want) << "site " << c.site << " page " << c.page;
  }
  // A key outside the table gives "" from either builder and no table row, so callers must read an
  // empty address as "no such site".
  EXPECT_EQ(search_first_page_address("0", "h:1", k), "");
  EXPECT_EQ(search_next_page_address("6", "h:1", k, 2), "");
  EXPECT_EQ(search_site_row("12"), nullptr);
}

TEST(SearchSites, DrawGivesEveryOneOfTheFiveSites) {
  std::set<std::string> seen;
  // The draw is random, so the loop stops as soon as five distinct keys have been seen and allows
  // up to 2000 draws. Every draw must also name a row of the table.
  for (int i = 0; i < 2000 && seen.size() < 5; ++i) {
    const std::string s = draw_search_site();
    ASSERT_NE(search_site_row(s), nullptr) << s;
    seen.insert(s);
  }
  EXPECT_EQ(seen.size(), 5u);
}

// Every character of the keyword goes out as its UTF-8 bytes, those GBK lacks included.
TEST(SearchDriver, JobEncodesTheKeywordsUtf8BytesAndUsesTheSiteHost) {
  const struct {
    const char* keyword;
    const char* encoded;
  } keywords[] = {
      {"电影 2014", "%E7%94%B5%E5%BD%B1%202014"},
      {"기생충 Parasite", "%EA%B8%B0%EC%83%9D%EC%B6%A9%20Parasite"},
      {"🎬", "%F0%9F%8E%AC"},
      {"\xE9\xBF\x8F", "%E9%BF%8F"},                   // U+9FCF, not in GBK
      {"ｽﾋﾟﾘｯﾄ", "%EF%BD%BD%EF%BE%8B%EF%BE%9F%EF%BE%98%EF%BD%AF%EF%BE%84"},
      {"Pok\x65\xCC\x81mon", "Poke%CC%81mon"},         // the mark stays a mark
  };
  // Site 1's first-page form is the host, "/search/", the encoded keyword and a trailing slash.
  // The expected address is built from search_site_host so the test does not fix the host.
  for (const auto& k : keywords) {
    const SearchJob first = make_search_job("1", k.keyword, 1);
    EXPECT_EQ(first.url, "http://" + search_site_host("1") + "/search/" + k.encoded + "/") << k.keyword;
  }
  const SearchJob first = make_search_job("2", "x", 1);
  EXPECT_EQ(first.site, "2");
  EXPECT_EQ(first.host, search_site_host("2"));
  // The '&' in "a&b" must go out as %26 or it would split the query. The page number 7 lands both
  // in the address as "p=7" and in the job's page field.
  const SearchJob next = make_search_job("4", "a&b", 7);
  EXPECT_EQ(next.url, "http://" + search_site_host("4") + "/s/index.php?q=a%26b&m=&f=_all&s=&p=7");
  EXPECT_EQ(next.page, 7);
}

// Fixture: an httplib server on a free loopback port. It records each request target and answers
// every GET with whatever body_ holds.
class LoopbackSite : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      {
        // The handler runs on the server's own threads, so targets_ is only appended under mu_.
        std::lock_guard<std::mutex> g(mu_);
        targets_.push_back(req.target);
      }
      res.set_content(body_, "text/html; charset=utf-8");
    });
    // Binding before listening gives the port to host() at once and holds it before the listen
    // thread starts.
    port_ = server_.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0);
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // Waits for the listen loop to be running so the first request of a test does not race it.
    ASSERT_TRUE(tavlo::test::poll_until([this] { return server_.is_running(); }, 10000));
  }
  void TearDown() override {
    // stop() makes listen_after_bind return, without which the join below would block.
    server_.stop();
    thread_.join();
  }
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }

  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::string body_;
  std::mutex mu_;
  std::vector<std::string> targets_;
};

TEST_F(LoopbackSite, FetchesTheAddressAndScrapesTheAnswer) {
  // The body is shaped like site 2's markup: the title attribute carries the name, the
  // "files-size" cell the size, and the "/magnet/detail/hash/" link the hash H2.
  body_ = R"(<a class="btn" title="电影" target="_blank">Detail</a><td class="files-size">1 GB</td>
<td><a href="http://)" + host() + R"(/magnet/detail/hash/H2" title="m">Next)";
  SearchJob job;
  job.site = "2";
  job.host = host();
  // The keyword is passed already encoded ("k%20w"). The recorded target
  // "/search/k%20w/currentPage/2" shows the builder uses it as given and does not encode it a
  // second time.
  job.url = search_next_page_address("2", host(), "k%20w", 2);
  const SearchOutcome out = run_search_job(job);
  ASSERT_EQ(targets_.size(), 1u);
  EXPECT_EQ(targets_[0], "/search/k%20w/currentPage/2");
  EXPECT_TRUE(out.fetched);
  EXPECT_EQ(out.http_status, 200);
  EXPECT_EQ(out.failure_kind, SearchFailure::kNone);
  const auto rows = result_rows(out.scrape);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].name, "电影");
  EXPECT_EQ(rows[0].size, "1 GB");
  EXPECT_EQ(rows[0].hash, "H2");
  EXPECT_TRUE(out.more);
}

TEST_F(LoopbackSite, RandomBytesAreNoResultsPage) {
  body_.clear();
  // The 1500 bytes come from a fixed formula, so every run serves the same bytes, e.g. i=0 gives
  // 13 and i=1 gives 7932 & 0xFF = 252. The fetch succeeds, yet the answer is classed kNotAPage.
  for (int i = 0; i < 1500; ++i) body_ += static_cast<char>((i * 7919 + 13) & 0xFF);
  SearchJob job;
  job.site = "1";
  job.url = "http://" + host() + "/search/x/";
  const SearchOutcome out = run_search_job(job);
  EXPECT_TRUE(out.fetched);
  EXPECT_EQ(out.failure_kind, SearchFailure::kNotAPage);
}

// Which failure the user is told of, from what the request engine reports and what came.
TEST(SearchFailureOf, TellsTimeOutNoPageAndNoConnectionApart) {
  // The cases trace the classifier's rules. Curl code 28 is kTimedOut whether or not a connection
  // was made. Other transport failures are kUnreachable. A non-200 status is kUnreachable even
  // with an HTML body. A 200 answer counts as a page only if it looks like markup and holds no
  // zero or control bytes; tabs and line ends are allowed, and a page without results is still
  // kNone.
  RequestReport answered;
  answered.ok = answered.connected = true;
  answered.http_status = 200;
  RequestReport timed_out;  // CURLE_OPERATION_TIMEDOUT, after the connection or before it
  timed_out.connected = true;
  timed_out.curl_code = 28;
  RequestReport no_connect_in_time = timed_out;
  no_connect_in_time.connected = false;
  RequestReport refused;  // CURLE_COULDNT_CONNECT
  refused.curl_code = 7;
  RequestReport dropped;  // CURLE_GOT_NOTHING: connected, then closed without an answer
  dropped.connected = true;
  dropped.curl_code = 52;
  struct Case {
    const char* what;
    // Held by reference; the named reports above live in the same scope as the array.
    const RequestReport& report;
    int status;
    std::string answer;
    SearchFailure want;
  } cases[] = {
      {"a results page", answered, 200, "<html><a title='x'>y</a></html>", SearchFailure::kNone},
      {"a page without results", answered, 200, "<p>没有找到结果</p>\r\n\t", SearchFailure::kNone},
      {"nothing", answered, 200, "", SearchFailure::kNotAPage},
      {"text without markup", answered, 200, "busy, come back later", SearchFailure::kNotAPage},
      {"a zero byte", answered, 200, std::string("<html>\0</html>", 14), SearchFailure::kNotAPage},
      {"control bytes", answered, 200, "<html>\x01\x02\x1b</html>", SearchFailure::kNotAPage},
      {"an error page", answered, 500, "<html>500</html>", SearchFailure::kUnreachable},
      {"no answer in time", timed_out, 0, "", SearchFailure::kTimedOut},
      {"no connection in time", no_connect_in_time, 0, "", SearchFailure::kTimedOut},
      {"refused", refused, 0, "", SearchFailure::kUnreachable},
      {"dropped", dropped, 0, "", SearchFailure::kUnreachable},
  };
  for (const Case& c : cases)
    EXPECT_EQ(search_failure_of(c.report, c.status, c.answer), c.want) << c.what;
}

TEST_F(LoopbackSite, DeadServerGivesAnEmptyPage) {
  SearchJob job;
  job.site = "1";
  job.url = "http://" + host() + "/search/x/";
  // The server is stopped and its thread joined before the job runs, so the connection is refused,
  // giving kUnreachable, an empty scrape and no further page.
  server_.stop();
  thread_.join();
  // An empty thread takes the joined one's place so TearDown's stop() and join() still have a
  // joinable thread.
  thread_ = std::thread([] {});
  const SearchOutcome out = run_search_job(job);
  EXPECT_FALSE(out.fetched);
  EXPECT_EQ(out.failure_kind, SearchFailure::kUnreachable);
  EXPECT_TRUE(out.scrape.page_text().empty());
  EXPECT_TRUE(result_rows(out.scrape).empty());
  EXPECT_FALSE(out.more);
}

TEST(SearchSiteOrder, TheDrawnSiteThenTheOthersInTurn) {
  // The order starts at the drawn key and wraps after 5: drawing "4" gives 4, 5, 1, 2, 3. An
  // unknown or empty key gives an empty list.
  EXPECT_EQ(search_site_order("1"), (std::vector<std::string>{"1", "2", "3", "4", "5"}));
  EXPECT_EQ(search_site_order("4"), (std::vector<std::string>{"4", "5", "1", "2", "3"}));
  EXPECT_EQ(search_site_order("5"), (std::vector<std::string>{"5", "1", "2", "3", "4"}));
  EXPECT_TRUE(search_site_order("6").empty());
  EXPECT_TRUE(search_site_order("").empty());
}

// Five loopback sites, each up (its own one-row page), down (connections refused), hung (it
// takes the request and answers only when the test ends) or answering HTTP 500.
enum class Site { up, down, hung, error };

class FiveSites {
 public:
  // Slot i serves site key i+1, and hosts_.site[i] gets its address in that order.
  explicit FiveSites(const Site (&kinds)[5]) {
    for (int i = 0; i < 5; ++i) {
      if (kinds[i] == Site::down) {
        // A bound socket that does not listen: the port refuses connections while it is held.
        refusing_[i] = ::socket(AF_INET, SOCK_STREAM, 0);
        // A zeroed address asks bind for any free port, which getsockname then reads back into a.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(refusing_[i], reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        socklen_t len = sizeof a;
        ::getsockname(refusing_[i], reinterpret_cast<sockaddr*>(&a), &len);
        hosts_.site[i] = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
        continue;
      }
      auto& srv = servers_[i];
      srv = std::make_unique<httplib::Server>();
      const int port = srv->bind_to_any_port("127.0.0.1");
      EXPECT_GT(port, 0);
      hosts_.site[i] = "127.0.0.1:" + std::to_string(port);
      const Site kind = kinds[i];
      const std::string page = page_of(i);
      // The handler counts every request first, so asked() includes requests a hung site never
      // answers.
      srv->Get(".*", [this, i, kind, page](const httplib::Request&, httplib::Response& res) {
        {
          std::unique_lock<std::mutex> l(mu_);
          ++asked_[i];
          // wait() releases mu_ while blocked, so other sites' handlers and asked() keep running.
          // A hung handler returns only once the destructor sets released_.
          if (kind == Site::hung) released_cv_.wait(l, [this] { return released_; });
        }
        if (kind == Site::error) {
          res.status = 500;
          res.set_content("<html>500</html>", "text/html");
        } else {
          res.set_content(page, "text/html; charset=utf-8");
        }
      });
      httplib::Server* raw = srv.get();
      threads_[i] = std::thread([raw] { raw->listen_after_bind(); });
      EXPECT_TRUE(tavlo::test::poll_until([raw] { return raw->is_running(); }, 10000));
    }
  }
  // Hung handlers are released before the servers stop, so that the joins below are not held up by
  // handlers still waiting.
  ~FiveSites() {
    {
      std::lock_guard<std::mutex> l(mu_);
      released_ = true;
    }
    released_cv_.notify_all();
    for (int i = 0; i < 5; ++i) {
      if (servers_[i]) servers_[i]->stop();
      if (threads_[i].joinable()) threads_[i].join();
      if (refusing_[i] >= 0) ::close(refusing_[i]);
    }
  }
  const Hosts& hosts() const { return hosts_; }
  // Read under mu_ because handler threads write asked_.
  int asked(int i) {
    std::lock_guard<std::mutex> l(mu_);
    return asked_[i];
  }

  // Site N's page lists one film, "S<N>", with the hash "H<N>".
  std::string page_of(int i) const {
    // Each page is in the markup that site's scraper reads, listing one film. Site 2's page embeds
    // its own host, so hosts_.site[1] must already be set; the constructor sets it before calling
    // page_of.
    switch (i) {
      case 0: return R"(<td class="name">S1</td><td class="size">1 GB</td><a href="/information/H1">)";
      case 1:
        return R"(<a class="btn" title="S2" target="_blank">Detail</a><td class="files-size">1 GB</td>)"
               R"(<td><a href="http://)" + hosts_.site[1] + R"(/magnet/detail/hash/H2" title="m">)";
      case 2:
        return R"(<table><thead></thead><tr><td><span><em>1</em></span></td><td>1 GB</td>)"
               R"(<td><a href="magnet:?xt=urn:btih:H3&dn=S3">m</a></td></tr></table><div id="recommend"></div>)";
      case 3:
        return R"(<a href="/1"><h4>S4</h4></a><p><strong>hash:</strong>H4</p>)"
               R"(<p><a href="/r"><strong>[帐号]</strong></a><strong>[1 GB]</strong></p>)";
      default: return R"(<img alt="下载 S5"><span>大小: 1 GB&nbsp;</span><a href="magnet:?xt=urn:btih:H5&dn=x">)";
    }
  }

 private:
  Hosts hosts_;
  std::unique_ptr<httplib::Server> servers_[5];
  std::thread threads_[5];
  // -1 marks a slot with no refusing socket; the destructor closes only descriptors that are 0 or
  // more.
  int refusing_[5] = {-1, -1, -1, -1, -1};
  std::mutex mu_;
  std::condition_variable released_cv_;
  bool released_ = false;
  int asked_[5] = {};
};

// A search goes on from a failing site to the next in turn, each at most once, and shows the
// first answer; the whole search keeps to its time bound, however the sites fail.
TEST(FirstAnswerSearch, FailingSiteLayouts) {
  // The first bound is bounds.total; the second is read here as each site's share. Traced through
  // "hung sites past the whole bound": sites 1 and 2 each use 600ms, leaving 300ms of the 1500ms
  // for site 3. Sites 4 and 5 are never asked and the result is kTimedOut.
  const SearchTimeBounds bounds{1500ms, 600ms};
  const struct Case {
    const char* what;
    Site sites[5];
    const char* drawn;
    std::vector<std::string> tried;
    const char* answered_by;  // nullptr: every site failed
    SearchFailure failure;
  } cases[] = {
      {"every site up: the drawn one alone",
       {Site::up, Site::up, Site::up, Site::up, Site::up}, "3", {"3"}, "3", SearchFailure::kNone},
      {"the drawn one down",
       {Site::up, Site::up, Site::down, Site::up, Site::up}, "3", {"3", "4"}, "4", SearchFailure::kNone},
      {"the drawn one answers HTTP 500",
       {Site::up, Site::up, Site::up, Site::up, Site::error}, "5", {"5", "1"}, "1", SearchFailure::kNone},
      {"all but one down",
       {Site::down, Site::up, Site::down, Site::down, Site::down}, "3", {"3", "4", "5", "1", "2"}, "2",
       SearchFailure::kNone},
      {"all down",
       {Site::down, Site::down, Site::down, Site::down, Site::down}, "2", {"2", "3", "4", "5", "1"}, nullptr,
       SearchFailure::kUnreachable},
      {"the drawn one hung past its share",
       {Site::up, Site::hung, Site::up, Site::up, Site::up}, "2", {"2", "3"}, "3", SearchFailure::kNone},
      {"hung sites past the whole bound",
       {Site::hung, Site::hung, Site::hung, Site::down, Site::up}, "1", {"1", "2", "3"}, nullptr,
       SearchFailure::kTimedOut},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets fresh sites. Their destructor at the end of the iteration releases any hung
    // handler.
    FiveSites sites(c.sites);
    std::vector<std::string> heard;
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::string> failed;
    FirstAnswerHooks hooks;
    hooks.asking = [&](const SearchJob& j) { heard.push_back(j.site); };
    hooks.failed = [&](const SearchAttempt& a) { failed.push_back(a.job.site); };
    const FirstAnswer got = run_first_answer_search(c.drawn, "k", 1, hooks, bounds, sites.hosts());
    const auto took = std::chrono::steady_clock::now() - start;

    std::vector<std::string> tried;
    for (const SearchAttempt& a : got.tried) tried.push_back(a.job.site);
    EXPECT_EQ(tried, c.tried);
    EXPECT_EQ(heard, c.tried);
    // Every tried site fails except the last, when one answered.
    std::vector<std::string> want_failed = c.tried;
    if (c.answered_by) want_failed.pop_back();
    EXPECT_EQ(failed, want_failed);
    for (int i = 0; i < 5; ++i) {
      const bool was_tried = std::find(tried.begin(), tried.end(), std::string(1, char('1' + i))) != tried.end();
      // Down sites have no server to count requests, so only the others are checked for being
      // asked exactly once if tried and never otherwise.
      if (c.sites[i] != Site::down) {
        EXPECT_EQ(sites.asked(i), was_tried ? 1 : 0) << "site " << i + 1;
      }
    }
    EXPECT_EQ(got.answered, c.answered_by != nullptr);
    EXPECT_EQ(got.failure, c.failure);
    // The extra 400ms covers starting the sites and thread scheduling.
    EXPECT_LT(took, bounds.total + 400ms);
    if (c.answered_by) {
      EXPECT_EQ(got.job.site, c.answered_by);
      const auto rows = result_rows(got.outcome.scrape);
      ASSERT_EQ(rows.size(), 1u);
      EXPECT_EQ(rows[0].name, std::string("S") + c.answered_by);
      EXPECT_EQ(rows[0].hash, std::string("H") + c.answered_by);
      // Every attempt before the answering one carries a non-empty reason; the answering attempt's
      // reason is empty.
      for (std::size_t k = 0; k + 1 < got.tried.size(); ++k) EXPECT_NE(got.tried[k].why, "");
      EXPECT_EQ(got.tried.back().why, "");
    } else {
      EXPECT_TRUE(result_rows(got.outcome.scrape).empty());
      for (const SearchAttempt& a : got.tried) EXPECT_NE(a.why, "");
    }
    if (c.failure == SearchFailure::kTimedOut) {
      // A timed-out search must have used up its whole bound, allowing 50ms early.
      EXPECT_GE(took, bounds.total - 50ms);
    }
  }
}

// A newer search replaces this one: no further site is asked.
TEST(FirstAnswerSearch, StopsAskingOnceReplaced) {
  // Sites 1 and 2 are down. The stopped hook turns true after the first ask, so after site 1 is
  // refused, site 2 is never tried, and the running site 3 is never asked.
  FiveSites sites({Site::down, Site::down, Site::up, Site::up, Site::up});
  int asked = 0;
  FirstAnswerHooks hooks;
  hooks.asking = [&](const SearchJob&) { ++asked; };
  hooks.stopped = [&] { return asked >= 1; };
  const FirstAnswer got = run_first_answer_search("1", "k", 1, hooks, {}, sites.hosts());
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(got.answered);
  ASSERT_EQ(got.tried.size(), 1u);
  EXPECT_EQ(got.tried[0].job.site, "1");
  EXPECT_EQ(sites.asked(2), 0);
}

// A row is marked by what the user has of its film, the hash compared without regard to case.
TEST(ResultMarks, ByInfoHashInAnyCase) {
  OwnedFilms owned;
  // The empty hash is dropped, which the size check below shows. Case is folded, so "Both1"
  // matches both "both1" and "BOTH1", and the text lists favourite before offline. "abcde" is only
  // a prefix of "ABCDEF" and gets no mark.
  owned.favourites = owned_hash_keys({"ABCDEF", "both1", ""});
  owned.offline = owned_hash_keys({"c0ffee", "BOTH1"});
  const struct {
    const char* hash;
    const char* text;
  } cases[] = {
      {"ABCDEF", "favourite"}, {"abcdef", "favourite"}, {"C0FFEE", "offline"},
      {"Both1", "favourite,offline"}, {"abcde", ""}, {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(result_marks_text(result_marks(c.hash, owned)), c.text) << c.hash;
  EXPECT_EQ(owned.favourites.size(), 2u);  // an empty hash names no film
}

}  // namespace
}  // namespace tavlo
