// tavlo-cli search against five loopback sites serving hand-written pages.
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "poll_until.h"
#include "cli_run.h"
#include "platform/files.h"
#include "raw_server.h"
#include "platform/hosts.h"
#include "search/bounds.h"

namespace tavlo {
namespace {

namespace fs = std::filesystem;

// The request-target form of the keyword "电影 2014": each UTF-8 byte of it as %XX and the space as
// %20. Every site case and the paging tests key their served pages by this exact text, so a
// keyword encoded any other way finds no page and gets a 404.
const std::string K = "%E7%94%B5%E5%BD%B1%202014";  // 电影 2014

// One site's expected exchange: the target the first search must request, the body served there,
// and the exact standard output; then the same three for --page 3. Output rows are id, name, size
// and hash joined by tabs, listed last row first with IDs counting from 10001, and end with a
// "more: yes" or "more: no" line.
struct SiteCase {
  const char* site;
  std::string first_target;
  std::string first_body;  // "{H2}" stands for site 2's host
  std::string first_out;
  std::string next_target;  // page 3
  std::string next_body;
  std::string next_out;
};

// Builds a fresh vector on each call, so SetUp's replacement of "{H2}" in the bodies touches only
// its own copy; the expected outputs hold no "{H2}" and need none.
std::vector<SiteCase> site_cases() {
  return {
      {"1", "/search/" + K + "/",
       R"(<tr><td class="name">First Film</td><td class="size">1.0 GB</td><td><a href="/information/H1A">i</a></td></tr>
<tr><td class="name">第二 部</td><td class="size">2 GB</td><td><a href="/information/H1B">i</a></td></tr>
<p><span class="current">1</span></p>)",
       "10002\t第二 部\t2 GB\tH1B\n10001\tFirst Film\t1.0 GB\tH1A\nmore: yes\n",
       "/search/" + K + "/3",
       R"(<td class="name">Last</td><td class="size">5 MB</td><a href="/information/H1Z">)",
       "10001\tLast\t5 MB\tH1Z\nmore: no\n"},
      {"2", "/search/" + K,
       R"(<tr><td><a class="btn" title="Two A" target="_blank">Detail</a></td><td class="files-size">700 MB</td>
<td><a href="http://{H2}/magnet/detail/hash/H2A" title="m">m</a></td></tr>
<tr><td><a class="btn" title="二号 B" target="_blank">Detail</a></td><td class="files-size">1.3 GB</td>
<td><a href="http://{H2}/magnet/detail/hash/H2B" title="m">m</a></td></tr><a>Next</a>)",
       "10002\t二号 B\t1.3 GB\tH2B\n10001\tTwo A\t700 MB\tH2A\nmore: yes\n",
       "/search/" + K + "/currentPage/3",
       R"(<a class="btn" title="Two Z" target="_blank">Detail</a><td class="files-size">1 KB</td>
<td><a href="http://{H2}/magnet/detail/hash/H2Z" title="m">m</a></td>)",
       "10001\tTwo Z\t1 KB\tH2Z\nmore: no\n"},
      {"3", "/?keyword=" + K,
       R"(<table><thead><tr><th>n</th></tr></thead>
<tr><td><span><em>1</em></span></td><td>4.5 GB</td><td><a href="magnet:?xt=urn:btih:H3A&dn=%E4%B8%89%20A">m</a></td></tr>
<tr><td><span><em>2</em></span></td><td>300 MB</td><td><a href="magnet:?xt=urn:btih:H3B&dn=Three%20B">m</a></td></tr>
</table><div><span>1</span></div><div id="recommend"><a href="magnet:?xt=urn:btih:R&dn=R">r</a></div>)",
       "10002\tThree B\t300MB\tH3B\n10001\t三 A\t4.5GB\tH3A\nmore: yes\n",
       "/?keyword=" + K + "&page=3",
       R"(<table><thead></thead><tr><td><span><em>1</em></span></td><td>8 KB</td>
<td><a href="magnet:?xt=urn:btih:H3Z&dn=Z">m</a></td></tr></table><div id="recommend"></div>)",
       "10001\tZ\t8KB\tH3Z\nmore: no\n"},
      {"4", "/s/?q=" + K + "&f=_all&m=yes",
       R"(<div><a href="/1"><h4><em>Four</em> A</h4></a><p><strong>hash:</strong>H4A</p>
<p><a href="/r"><strong>[帐号]</strong></a><strong>[2.2 GB]</strong></p></div>
<div><a href="/2"><h4>四 <EM>B</EM></h4></a><p><strong>hash:</strong>H4B</p>
<p><a href="/r"><strong>[帐号]</strong></a><strong>[90 MB]</strong></p></div><li class="disabled">)",
       "10002\t四 B\t90 MB\tH4B\n10001\tFour A\t2.2 GB\tH4A\nmore: yes\n",
       "/s/index.php?q=" + K + "&m=&f=_all&s=&p=3",
       R"(<a href="/9"><h4>Four Z</h4></a><p><strong>hash:</strong>H4Z</p>
<p><a href="/r"><strong>[帐号]</strong></a><strong>[3 MB]</strong></p>)",
       "10001\tFour Z\t3 MB\tH4Z\nmore: no\n"},
      {"5", "/search/" + K,
       R"(<img alt="下载 Five A"><span>大小: 1.7 GB&nbsp;</span><a href="magnet:?xt=urn:btih:H5A&dn=x">
<img alt="下载 五 B"><span>大小: 20 MB&nbsp;</span><a href="magnet:?xt=urn:btih:H5B&dn=y">
<a href="/search/k/2">下一页</a>)",
       "10002\t五 B\t20 MB\tH5B\n10001\tFive A\t1.7 GB\tH5A\nmore: yes\n",
       "/search/" + K + "/3",
       R"(<img alt="下载 Five Z"><span>大小: 6 GB&nbsp;</span><a href="magnet:?xt=urn:btih:H5Z&dn=z">)",
       "10001\tFive Z\t6 GB\tH5Z\nmore: no\n"},
  };
}

// One fake site: an httplib server, the thread that runs its listen loop, its loopback port, the
// pages it serves keyed by exact request target, and every target it was asked for in order. The
// handler runs on server threads while the test reads and writes, so pages and targets are touched
// only under mu.
struct FakeSite {
  httplib::Server server;
  std::thread thread;
  int port = 0;
  std::map<std::string, std::string> pages;  // target -> body
  std::mutex mu;
  std::vector<std::string> targets;
};


using test::CliRun;
using test::run_cli;

// Gives each test five fake sites on their own ports, a hosts file pointing the CLI at them, and a
// temporary directory used as HOME and working directory, so the state of one test does not reach
// the next.
class SearchCli : public ::testing::Test {
 protected:
  // The directory name carries the process ID. Each server is bound before it listens so its port
  // is known before the hosts file is written, and the test waits until the server reports running
  // before moving on.
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tavlo-search-cli-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    Hosts h;
    for (int i = 0; i < 5; ++i) {
      auto& s = sites_[i];
      s = std::make_unique<FakeSite>();
      FakeSite* raw = s.get();
      // The handler captures the raw FakeSite pointer; the unique_ptr keeps that object at one
      // address until TearDown has stopped and joined the server. A target with no page answers
      // 404, which the CLI treats as a failed fetch.
      s->server.Get(".*", [raw](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard<std::mutex> g(raw->mu);
        raw->targets.push_back(req.target);
        auto it = raw->pages.find(req.target);
        if (it == raw->pages.end()) {
          res.status = 404;
          res.set_content("no such page", "text/plain");
        } else {
          res.set_content(it->second, "text/html; charset=utf-8");
        }
      });
      s->port = s->server.bind_to_any_port("127.0.0.1");
      ASSERT_GT(s->port, 0);
      // listen_after_bind blocks until server.stop(), which is why the call runs on its own thread
      // and TearDown stops each server before joining it.
      s->thread = std::thread([raw] { raw->server.listen_after_bind(); });
      ASSERT_TRUE(tavlo::test::poll_until([raw] { return raw->server.is_running(); }, 10000));
      h.site[i] = "127.0.0.1:" + std::to_string(s->port);
    }
    // Site 2's host:port, filled into its bodies: site 2 only reads hash links whose URL names its
    // own host, so links to any other host give rows with empty hashes.
    const std::string h2 = h.site[1];
    for (auto& c : site_cases()) {
      // Maps the site text "1".."5" to the index 0..4 of sites_ and of Hosts::site.
      FakeSite& s = *sites_[c.site[0] - '1'];
      for (auto* body : {&c.first_body, &c.next_body}) {
        // Replaces every "{H2}" (four characters) in both bodies, searching again from the start
        // after each replacement.
        for (auto p = body->find("{H2}"); p != std::string::npos; p = body->find("{H2}")) {
          body->replace(p, 4, h2);
        }
      }
      std::lock_guard<std::mutex> g(s.mu);  // the server threads already run
      s.pages[c.first_target] = c.first_body;
      s.pages[c.next_target] = c.next_body;
    }
    // The hosts file sits in the temporary directory and reaches the CLI through TAVLO_HOSTS in
    // run().
    hosts_file_ = (dir_ / "hosts.ini").string();
    ASSERT_TRUE(write_hosts_file(hosts_file_, h));
  }

  // Some tests have already stopped and joined a server, so the joinable check keeps TearDown from
  // joining a thread twice.
  void TearDown() override {
    for (auto& s : sites_) {
      s->server.stop();
      if (s->thread.joinable()) s->thread.join();
    }
    if (refusing_ >= 0) ::close(refusing_);
    fs::remove_all(dir_);
  }

  // Points the sites `down` (0-based) at a port that refuses connections, the others at their
  // servers.
  void sites_down(const std::vector<int>& down) {
    // The refusing socket is made once per test and reused by every later sites_down call.
    if (refusing_ < 0) {
      // Bound and never listening: connections to its port are refused while it is held.
      refusing_ = ::socket(AF_INET, SOCK_STREAM, 0);
      // Zero-initialised, so the port is 0 and bind picks a free loopback port; getsockname then
      // reads that port back.
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      ASSERT_EQ(::bind(refusing_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
      socklen_t len = sizeof a;
      ::getsockname(refusing_, reinterpret_cast<sockaddr*>(&a), &len);
      refusing_port_ = ntohs(a.sin_port);
    }
    // Reads the file back so entries other than the sites stay as they are, and resets every site
    // to its own server before marking the down ones, so an earlier call's down list is undone.
    Hosts h = read_hosts_file(hosts_file_);
    for (int i = 0; i < 5; ++i) h.site[i] = "127.0.0.1:" + std::to_string(sites_[i]->port);
    for (int i : down) h.site[i] = "127.0.0.1:" + std::to_string(refusing_port_);
    ASSERT_TRUE(write_hosts_file(hosts_file_, h));
  }

  // The sites a run named on standard error ("site N" lines), in order.
  static std::vector<std::string> sites_said(const CliRun& r) {
    // Keeps what follows "site " on each standard-error line that starts with it; for example
    // "site 3" gives "3".
    std::vector<std::string> said;
    std::istringstream in(r.err);
    for (std::string line; std::getline(in, line);)
      if (line.rfind("site ", 0) == 0) said.push_back(line.substr(5));
    return said;
  }

  // Every call runs the "search" subcommand with the same hosts file and HOME, so favourites and
  // the saved offline list are shared with the CLI calls in the marks test.
  CliRun run(std::vector<std::string> args) {
    args.insert(args.begin(), "search");
    return run_cli(TAVLO_CLI_PATH, std::move(args),
                   {{"TAVLO_HOSTS", hosts_file_}, {"HOME", dir_.string()}}, dir_);
  }

  // Returns a copy taken under the lock, since server threads may append to the list at any
  // moment.
  std::vector<std::string> targets_of(int site_index) {
    std::lock_guard<std::mutex> g(sites_[site_index]->mu);
    return sites_[site_index]->targets;
  }

  fs::path dir_;
  std::string hosts_file_;
  std::unique_ptr<FakeSite> sites_[5];
  // -1 means no refusing socket is open; TearDown closes it only when one exists.
  int refusing_ = -1;
  int refusing_port_ = 0;
};

// The sites asked after `drawn`, in turn, up to and including `last` ("1".."5").
std::vector<std::string> in_turn(const std::string& drawn, const std::string& last) {
  // Walks the five sites in a ring, starting at drawn. With drawn "4" and last "2", k=0 gives "4",
  // k=1 gives "5", k=2 gives "1", k=3 gives "2" and stops. A last that never matches, such as "x",
  // gives all five.
  std::vector<std::string> order;
  for (int k = 0; k < 5; ++k) {
    order.push_back(std::string(1, static_cast<char>('1' + (drawn[0] - '1' + k) % 5)));
    if (order.back() == last) break;
  }
  return order;
}

// Each case uses a different site within one fixture, so each site's target list holds exactly the
// one request that case made.
TEST_F(SearchCli, FirstPageOfEverySite) {
  for (const auto& c : site_cases()) {
    const CliRun r = run({"电影 2014", "--site", c.site});
    EXPECT_EQ(r.status, 0) << c.site << ": " << r.err;
    EXPECT_EQ(r.out, c.first_out) << "site " << c.site;
    EXPECT_EQ(targets_of(c.site[0] - '1'), std::vector<std::string>{c.first_target}) << c.site;
  }
}

// Puts --page before the keyword and uses the --site=N form, so option order and both spellings of
// --site are covered as well as each site's page-3 target.
TEST_F(SearchCli, NextPageFormOfEverySite) {
  for (const auto& c : site_cases()) {
    const CliRun r = run({"--page", "3", "电影 2014", "--site=" + std::string(c.site)});
    EXPECT_EQ(r.status, 0) << c.site << ": " << r.err;
    EXPECT_EQ(r.out, c.next_out) << "site " << c.site;
    EXPECT_EQ(targets_of(c.site[0] - '1'), std::vector<std::string>{c.next_target}) << c.site;
  }
}

// Without --site the CLI picks a site by itself. After each run, the site whose request count grew
// is taken as the drawn one, and exactly one new request across all five sites proves that only
// one site was asked.
TEST_F(SearchCli, WithoutSiteOneDrawnSiteIsAsked) {
  const auto cases = site_cases();
  std::size_t before[5] = {};
  for (int round = 0; round < 4; ++round) {
    const CliRun r = run({"电影 2014"});
    ASSERT_EQ(r.status, 0) << r.err;
    int asked = -1, new_hits = 0;
    for (int i = 0; i < 5; ++i) {
      const std::size_t n = targets_of(i).size();
      if (n > before[i]) asked = i;
      new_hits += static_cast<int>(n - before[i]);
      before[i] = n;
    }
    ASSERT_EQ(new_hits, 1);
    EXPECT_EQ(r.out, cases[asked].first_out) << "drawn site " << asked + 1;
    EXPECT_EQ(targets_of(asked).back(), cases[asked].first_target);
  }
}

// Site 2 serves no page for the keyword "other", so its 404 must give a non-zero exit, nothing on
// standard output and a message on standard error.
TEST_F(SearchCli, UnknownPageIsAFailedFetch) {
  const CliRun r = run({"other", "--site", "2"});
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err, "");
}

// Site 4's server is stopped and joined before the run, so its port has nothing listening; the
// error text must contain "failed".
TEST_F(SearchCli, DeadSiteFailsWithAMessageOnStandardError) {
  sites_[3]->server.stop();
  sites_[3]->thread.join();
  const CliRun r = run({"电影 2014", "--site", "4"});
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("failed"), std::string::npos) << r.err;
}

// A site that answers but never whole is a failed search, not an empty one: the command
// says why and prints no "more:" line.
TEST_F(SearchCli, AnswersThatDoNotArriveWholeAreFailures) {
  // Holds the port of the current raw server so the redirect answer can point back at the same
  // server; it is atomic because the handler reads it on the server's thread.
  std::atomic<int> self{0};
  const std::vector<std::pair<const char*, test::RawServer::Handler>> hostile = {
      {"curl 18", [](const test::RawRequest&) {  // body cut short of its length
         return std::string("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n<td class='name'>x</td>");
       }},
      {"inside its headers", [](const test::RawRequest&) { return std::string("HTTP/1.1 200 OK\r\nConte"); }},
      {"curl 47", [&](const test::RawRequest&) {  // a redirect loop
         return test::answer("302 Found", "Location: http://127.0.0.1:" + std::to_string(self.load()) + "/\r\n", "");
       }},
  };
  // Each broken server lives for one iteration only and is made site 1 through the hosts file
  // before the run.
  for (const auto& [why, serve] : hostile) {
    test::RawServer site(serve);
    self = site.port();
    Hosts h = read_hosts_file(hosts_file_);
    h.site[0] = "127.0.0.1:" + std::to_string(site.port());
    ASSERT_TRUE(write_hosts_file(hosts_file_, h));
    const CliRun r = run({"2014", "--site", "1"});
    // Exactly 1, the status the other failing searches in this file also give.
    EXPECT_EQ(r.status, 1) << why;
    EXPECT_EQ(r.out, "") << why;
    EXPECT_NE(r.err.find(why), std::string::npos) << r.err;
  }
}

// Every character of a keyword goes out as its UTF-8 bytes, and every character of a name
// comes back whole, those GBK lacks included.
TEST_F(SearchCli, KeywordsAndNamesKeepEveryCharacter) {
  // Each case gives a keyword, the encoded form its request target must carry, and a name served
  // back that must print byte for byte.
  const struct {
    const char* keyword;
    const char* encoded;
    const char* name;
  } cases[] = {
      {"기생충 Parasite", "%EA%B8%B0%EC%83%9D%EC%B6%A9%20Parasite", "기생충 Parasite 🎬"},
      {"电影", "%E7%94%B5%E5%BD%B1", "电影 2014 国语中字"},
      {"\xE9\xBF\x8F", "%E9%BF%8F", "\xE9\xBF\x8F 鿏 outside GBK"},
      {"ｽﾋﾟﾘｯﾄ", "%EF%BD%BD%EF%BE%8B%EF%BE%9F%EF%BE%98%EF%BD%AF%EF%BE%84", "千と千尋の神隠し ｽﾋﾟﾘｯﾄ"},
      {"🎬", "%F0%9F%8E%AC", "🎬🍿 emoji"},
      {"Pok\x65\xCC\x81mon", "Poke%CC%81mon", "Pok\x65\xCC\x81mon with its combining mark"},
  };
  FakeSite& site = *sites_[0];
  for (const auto& c : cases) {
    // Site 1's first-page form: "/search/", the encoded keyword, then a trailing slash.
    const std::string target = std::string("/search/") + c.encoded + "/";
    {
      std::lock_guard<std::mutex> g(site.mu);
      site.pages[target] = std::string("<td class=\"name\">") + c.name +
                           "</td><td class=\"size\">1 GB</td><a href=\"/information/H\">";
      // Cleared under the lock so that only this run's request is compared with the expected
      // target.
      site.targets.clear();
    }
    const CliRun r = run({c.keyword, "--site", "1"});
    EXPECT_EQ(r.status, 0) << c.keyword << ": " << r.err;
    EXPECT_EQ(targets_of(0), std::vector<std::string>{target}) << c.keyword;
    // One row, no pager on the page, so "more: no".
    EXPECT_EQ(r.out, std::string("10001\t") + c.name + "\t1 GB\tH\nmore: no\n") << c.keyword;
  }
}

// A page cannot forge rows or columns, reach the terminal with control characters, or end
// at a zero byte.
TEST_F(SearchCli, PageTextCannotForgeRowsOrEndThePage) {
  // Expected cleaning, traced: CR, LF and each tab inside a cell become a space, so
  // "Evil\r\n10009\tForged" prints as "Evil  10009 Forged". ESC, BEL, DEL and the two-byte C1
  // character C2 9B also become one space each, giving "Bell   2J". The zero byte before the third
  // row does not end the page, so After Zero is still read.
  const std::string page =
      "<td class=\"name\">Evil\r\n10009\tForged\tX\tY</td><td class=\"size\">1\tGB</td>"
      "<a href=\"/information/H1\">"
      "<td class=\"name\">\x1b]0;title\x07" "Bell\x7f \xc2\x9b" "2J</td><td class=\"size\">2 GB</td>"
      "<a href=\"/information/H2\">" +
      std::string(1, '\0') +
      "<td class=\"name\">After Zero</td><td class=\"size\">3 GB</td><a href=\"/information/H3\">";
  // A raw server answers every request with this page as is, zero byte included.
  test::RawServer site([&](const test::RawRequest&) {
    return test::answer("200 OK", "Content-Type: text/html; charset=utf-8\r\n", page);
  });
  Hosts h = read_hosts_file(hosts_file_);
  h.site[0] = "127.0.0.1:" + std::to_string(site.port());
  ASSERT_TRUE(write_hosts_file(hosts_file_, h));
  const CliRun r = run({"2014", "--site", "1"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "10003\tAfter Zero\t3 GB\tH3\n"
            "10002\t ]0;title Bell   2J\t2 GB\tH2\n"
            "10001\tEvil  10009 Forged X Y\t1 GB\tH1\n"
            "more: no\n");
}

// --pages K: the list after the first page and K-1 presses of 加载更多. A later page adds
// only rows whose info-hash (in any case) the list does not hold yet, on top.
TEST_F(SearchCli, PagesListEachHashOnceInFirstSeenOrder) {
  // A site-1 row whose name, hash and fixed "1 GB" size are enough to test repeats; the more
  // marker is appended to the pages that are meant to lead on.
  auto row = [](const char* name, const char* hash) {
    return std::string("<td class=\"name\">") + name + "</td><td class=\"size\">1 GB</td><a href=\"/information/" +
           hash + "\">";
  };
  const std::string more = "<span class=\"current\">";
  FakeSite& site = *sites_[0];
  {
    std::lock_guard<std::mutex> g(site.mu);
    // The first page is shown as it is, a repeat within it included.
    site.pages["/search/" + K + "/"] = row("A", "aaaa") + row("B", "BBBB") + row("A again", "aaaa") + more;
    site.pages["/search/" + K + "/2"] = row("A upper", "AAAA") + row("C", "cccc") + row("C twice", "CcCc") +
                                        row("No hash", "") + more;
    site.pages["/search/" + K + "/3"] = row("B lower", "bbbb") + row("D", "dddd") + row("C third", "CCCC");
    site.targets.clear();
  }
  const CliRun r = run({"电影 2014", "--site", "1", "--pages", "3"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "10002\tD\t1 GB\tdddd\n"
            "10004\tNo hash\t1 GB\t\n"
            "10002\tC\t1 GB\tcccc\n"
            "10003\tA again\t1 GB\taaaa\n"
            "10002\tB\t1 GB\tBBBB\n"
            "10001\tA\t1 GB\taaaa\n"
            "more: no\n");
  // The pages are asked for in order: the first with its trailing slash, then "/2" and "/3".
  EXPECT_EQ(targets_of(0), (std::vector<std::string>{"/search/" + K + "/", "/search/" + K + "/2",
                                                     "/search/" + K + "/3"}));
  // One page is what it always was; a page that does not come fails the whole list.
  EXPECT_EQ(run({"电影 2014", "--site", "1", "--pages", "1"}).out, run({"电影 2014", "--site", "1"}).out);
  // No page "/4" is served, so the fourth fetch gets a 404 and the whole list fails with status 1
  // and nothing printed, not even the three pages that did arrive.
  const CliRun four = run({"电影 2014", "--site", "1", "--pages", "4"});
  EXPECT_EQ(four.status, 1);
  EXPECT_EQ(four.out, "");
}

// Without --site a search goes on from a failing drawn site to the others in turn and lists
// the first answer; it says each site it asked, and why each one before failed. With --site
// only that site is asked.
TEST_F(SearchCli, WithoutSiteFailingSitesGiveWayToTheNext) {
  // For each site left up, the output must be that site's first page whatever site was drawn; the
  // "site N" lines must run in turn from the drawn site to the one up, and every site asked before
  // it must have one "failed: " line.
  const auto cases = site_cases();
  // Four of the five refusing connections: the fifth one's page, whichever site is drawn.
  for (int up = 0; up < 5; ++up) {
    std::vector<int> down;
    for (int i = 0; i < 5; ++i)
      if (i != up) down.push_back(i);
    sites_down(down);
    const CliRun r = run({"电影 2014"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, cases[up].first_out) << "site " << up + 1 << " up";
    const std::vector<std::string> said = sites_said(r);
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said, in_turn(said.front(), cases[up].site)) << r.err;
    std::size_t failures = 0;
    for (std::size_t at = 0; (at = r.err.find("failed: ", at)) != std::string::npos; ++at) ++failures;
    EXPECT_EQ(failures, said.size() - 1) << r.err;
  }

  // All but one answer with an HTTP error (no page for this keyword): the one that has it.
  sites_down({});
  const std::string target = "/search/only-here";
  {
    std::lock_guard<std::mutex> g(sites_[4]->mu);
    sites_[4]->pages[target] = R"(<img alt="下载 Only"><span>大小: 1 GB&nbsp;</span><a href="magnet:?xt=urn:btih:HO&dn=x">)";
  }
  const CliRun only = run({"only-here"});
  EXPECT_EQ(only.status, 0) << only.err;
  EXPECT_EQ(only.out, "10001\tOnly\t1 GB\tHO\nmore: no\n");
  const std::vector<std::string> asked = sites_said(only);
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked, in_turn(asked.front(), "5"));
  std::size_t errors = 0;
  for (std::size_t at = 0; (at = only.err.find("answered HTTP 404", at)) != std::string::npos; ++at) ++errors;
  EXPECT_EQ(errors, asked.size() - 1) << only.err;

  // Every site down: the search fails, having asked each once.
  sites_down({0, 1, 2, 3, 4});
  // A search where every site refuses must end within SEARCH_TOTAL_MS, the bound from
  // search/bounds.h.
  const auto start = std::chrono::steady_clock::now();
  const CliRun none = run({"电影 2014"});
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(SEARCH_TOTAL_MS));
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out, "");
  std::vector<std::string> said = sites_said(none);
  ASSERT_EQ(said.size(), 5u) << none.err;
  // in_turn with "x" never stops early, so the five sites must be named exactly once each, in ring
  // order from the drawn one.
  EXPECT_EQ(said, in_turn(said.front(), "x"));
  EXPECT_NE(none.err.find("no site answered"), std::string::npos) << none.err;

  // --site asks that site alone, down or not.
  sites_down({3});
  for (int i = 0; i < 5; ++i) {
    std::lock_guard<std::mutex> g(sites_[i]->mu);
    sites_[i]->targets.clear();
  }
  const CliRun pinned = run({"电影 2014", "--site", "4"});
  EXPECT_EQ(pinned.status, 1);
  EXPECT_EQ(pinned.out, "");
  EXPECT_TRUE(sites_said(pinned).empty()) << pinned.err;
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(targets_of(i).empty()) << "site " << i + 1;
}

// --pages without --site: the pages after the first come from the site that answered it.
TEST_F(SearchCli, PagesWithoutSiteFollowTheSiteThatAnswered) {
  // Only site 1 is up, so it answers the first page. Page 2 drops AAAA as a repeat of aaaa and
  // keeps B at position 2 (10002); page 3 keeps C at position 1 (10001) and drops Bbbb. The output
  // is page 3's row, then page 2's, then page 1's.
  const std::string more = "<span class=\"current\">";
  auto row = [](const char* name, const char* hash) {
    return std::string("<td class=\"name\">") + name + "</td><td class=\"size\">1 GB</td><a href=\"/information/" +
           hash + "\">";
  };
  {
    std::lock_guard<std::mutex> g(sites_[0]->mu);
    sites_[0]->pages["/search/" + K + "/"] = row("A", "aaaa") + more;
    sites_[0]->pages["/search/" + K + "/2"] = row("A again", "AAAA") + row("B", "bbbb") + more;
    sites_[0]->pages["/search/" + K + "/3"] = row("C", "cccc") + row("B again", "Bbbb");
  }
  sites_down({1, 2, 3, 4});
  const CliRun r = run({"电影 2014", "--pages", "3"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "10001\tC\t1 GB\tcccc\n"
            "10002\tB\t1 GB\tbbbb\n"
            "10001\tA\t1 GB\taaaa\n"
            "more: no\n");
  // The last site named must be 1, the site the later pages came from.
  EXPECT_EQ(sites_said(r).back(), "1");
}

// --marks: a fifth column says what the user has of each film, by info-hash in any case:
// the favourites database, and the offline list the last `cloud` task list left; both follow
// additions and removals made since, without a request of the search's own.
TEST_F(SearchCli, MarksFollowTheFavouritesAndTheLastOfflineList) {
  // Three 40-character hashes, one per row of the marks page; the fourth row has no hash.
  const std::string a(40, 'a'), b(40, 'b'), c(40, 'c');
  auto row = [](const char* name, const std::string& hash) {
    return std::string("<td class=\"name\">") + name + "</td><td class=\"size\">1 GB</td><a href=\"/information/" +
           hash + "\">";
  };
  {
    std::lock_guard<std::mutex> g(sites_[0]->mu);
    // The keyword "marks" needs no percent-encoding, so its target is plain.
    sites_[0]->pages["/search/marks/"] = row("A", a) + row("B", b) + row("C", c) + row("No hash", "");
  }
  // The offline service fake: a request whose body starts with "method=list_task" gets a task list
  // holding b as task 7 and a as task 8; any other request gets a bare request_id answer.
  test::RawServer netdisk([&](const test::RawRequest& req) {
    if (req.body.rfind("method=list_task", 0) == 0)
      return test::answer("200 OK", "Content-Type: text/html\r\n",
                          R"({"task_info":[{"task_id":"7","source_url":"magnet:?xt=urn:btih:)" + b +
                              R"(&dn=B","status":"0","task_name":"B"},{"task_id":"8","source_url":"magnet:?xt=urn:btih:)" +
                              a + R"(&dn=A","status":"1","task_name":"A"}]})");
    return test::answer("200 OK", "", R"({"request_id":1})");
  });
  Hosts h = read_hosts_file(hosts_file_);
  h.netdisk = "127.0.0.1:" + std::to_string(netdisk.port());
  ASSERT_TRUE(write_hosts_file(hosts_file_, h));
  // Runs other CLI subcommands with the same hosts file and HOME as the searches, so they share
  // the favourites and offline-list state.
  auto cli = [&](std::vector<std::string> args) {
    return run_cli(TAVLO_CLI_PATH, std::move(args), {{"TAVLO_HOSTS", hosts_file_}, {"HOME", dir_.string()}}, dir_);
  };
  auto marks = [&] {
    const CliRun r = run({"marks", "--site", "1", "--marks"});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  };
  // The expected marks output: a fifth tab-separated column per row, empty for the row with no
  // hash; marks are joined by a comma, favourite before offline.
  auto listing = [&](const char* am, const char* bm, const char* cm) {
    return "10004\tNo hash\t1 GB\t\t\n10003\tC\t1 GB\t" + c + "\t" + cm + "\n10002\tB\t1 GB\t" + b + "\t" + bm +
           "\n10001\tA\t1 GB\t" + a + "\t" + am + "\nmore: no\n";
  };
  EXPECT_EQ(marks(), listing("", "", ""));

  // A favourite, its hash in upper case.
  const CliRun added = cli({"favourites", "add", "A", "1 GB", std::string(40, 'A')});
  ASSERT_EQ(added.status, 0) << added.err;
  EXPECT_EQ(marks(), listing("favourite", "", ""));

  // The offline list as `cloud tasks` loaded it.
  ASSERT_EQ(cli({"cloud", "tasks"}).status, 0);
  EXPECT_EQ(marks(), listing("favourite,offline", "offline", ""));
  // The same through --pages.
  const CliRun pages = run({"marks", "--site", "1", "--pages", "1", "--marks"});
  EXPECT_EQ(pages.out, listing("favourite,offline", "offline", ""));
  // The request count here is the baseline for the final check that the searches below ask the
  // offline service nothing.
  const std::size_t asked = netdisk.requests().size();

  // A removed task and a deleted favourite lose their marks.
  const CliRun removed = cli({"cloud", "rm-task", "7"});
  ASSERT_EQ(removed.status, 0) << removed.err;
  EXPECT_EQ(marks(), listing("favourite,offline", "", ""));
  // The favourite's ID is the first line of what "favourites add" printed.
  const std::string id = added.out.substr(0, added.out.find('\n'));
  ASSERT_EQ(cli({"favourites", "rm", id}).status, 0);
  EXPECT_EQ(marks(), listing("offline", "", ""));
  // The searches themselves asked the offline service nothing.
  EXPECT_EQ(netdisk.requests().size(), asked + 2);  // rm-task: its list, then the delete
}

TEST_F(SearchCli, BadArgumentsAskNothing) {
  // Empty arguments, an empty keyword, a site outside 1 to 5, options missing their values, page 0
  // or a non-number, a second positional word, an unknown option, a keyword that is not UTF-8,
  // --pages of 0 or 51, and --page together with --pages. Each must fail with nothing on standard
  // output and no request to any fake site.
  const std::vector<std::vector<std::string>> bad = {
      {}, {""}, {"x", "--site", "6"}, {"x", "--site"}, {"x", "--page", "0"},
      {"x", "--page", "two"}, {"x", "y"}, {"x", "--colour"}, {"not \xFF UTF-8", "--site", "1"},
      {"x", "--pages", "0"}, {"x", "--pages", "51"}, {"x", "--pages"}, {"x", "--page", "2", "--pages", "2"}};
  for (const auto& args : bad) {
    const CliRun r = run(args);
    EXPECT_NE(r.status, 0) << (args.empty() ? "" : args[0]);
    EXPECT_EQ(r.out, "");
  }
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(targets_of(i).empty());
}

}  // namespace
}  // namespace tavlo
