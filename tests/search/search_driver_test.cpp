// Site table address forms, the site draw, and the fetch driver against a loopback server.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "poll_until.h"
#include "search/search_driver.h"
#include "search/search_sites.h"

namespace tavlo {
namespace {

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
    const std::string got = c.page < 2 ? search_first_page_address(c.site, "h:1", k)
                                       : search_next_page_address(c.site, "h:1", k, c.page);
    EXPECT_EQ(got, c.want) << "site " << c.site << " page " << c.page;
  }
  EXPECT_EQ(search_first_page_address("0", "h:1", k), "");
  EXPECT_EQ(search_next_page_address("6", "h:1", k, 2), "");
  EXPECT_EQ(search_site_row("12"), nullptr);
}

TEST(SearchSites, DrawGivesEveryOneOfTheFiveSites) {
  std::set<std::string> seen;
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
  for (const auto& k : keywords) {
    const SearchJob first = make_search_job("1", k.keyword, 1);
    EXPECT_EQ(first.url, "http://" + search_site_host("1") + "/search/" + k.encoded + "/") << k.keyword;
  }
  const SearchJob first = make_search_job("2", "x", 1);
  EXPECT_EQ(first.site, "2");
  EXPECT_EQ(first.host, search_site_host("2"));
  const SearchJob next = make_search_job("4", "a&b", 7);
  EXPECT_EQ(next.url, "http://" + search_site_host("4") + "/s/index.php?q=a%26b&m=&f=_all&s=&p=7");
  EXPECT_EQ(next.page, 7);
}

class LoopbackSite : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard<std::mutex> g(mu_);
        targets_.push_back(req.target);
      }
      res.set_content(body_, "text/html; charset=utf-8");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0);
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    ASSERT_TRUE(tavlo::test::poll_until([this] { return server_.is_running(); }, 10000));
  }
  void TearDown() override {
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
  body_ = R"(<a class="btn" title="电影" target="_blank">Detail</a><td class="files-size">1 GB</td>
<td><a href="http://)" + host() + R"(/magnet/detail/hash/H2" title="m">Next)";
  SearchJob job;
  job.site = "2";
  job.host = host();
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
  server_.stop();
  thread_.join();
  thread_ = std::thread([] {});
  const SearchOutcome out = run_search_job(job);
  EXPECT_FALSE(out.fetched);
  EXPECT_EQ(out.failure_kind, SearchFailure::kUnreachable);
  EXPECT_TRUE(out.scrape.page_text().empty());
  EXPECT_TRUE(result_rows(out.scrape).empty());
  EXPECT_FALSE(out.more);
}

}  // namespace
}  // namespace tavlo
