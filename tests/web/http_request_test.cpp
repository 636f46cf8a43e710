/*
 * Tests of http_request and http_request_bytes against RawServer, a local server that records
 * every request it gets and answers with the exact text a test's handler returns. Each test builds
 * a server, makes one or more calls whose RequestOptions pointer fields receive the headers,
 * cookies, location, raw header block and status, then checks the returned body, the recorded
 * requests and last_request_report(). EngineTest sets up the HTTP layer once per suite and empties
 * the shared cookie store before every test, because calls that pass no cookie string both send
 * from and save into that store. Tests that point the store at a file set it back to "" at their
 * end, so later tests keep an in-memory store.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/engine_files.h"
#include "platform/files.h"
#include "web/http_request.h"
#include "poll_until.h"
#include "raw_server.h"

using namespace tavlo;
using tavlo::test::answer;
using tavlo::test::RawServer;
using tavlo::test::RawRequest;

namespace {
// Builds a 200 answer; headers are whole lines, each ending in \r\n, as the tests pass them.
std::string ok(const std::string& body, const std::string& headers = "") {
  return answer("200 OK", headers, body);
}
struct EngineTest : ::testing::Test {
  // Once per suite, before any test calls the engine.
  static void SetUpTestSuite() { http_global_init(); }
  // A cookie a server set in one test would otherwise be sent by the next test's calls that pass
  // no cookie string.
  void SetUp() override { cookie_store_clear(); }
};
}  // namespace

TEST_F(EngineTest, PlainGetSendsTheCompletedHeaderText) {
  RawServer srv([](const RawRequest&) { return ok("hello"); });
  std::string headers;
  // The headers string is in and out: it goes in empty and comes back as the header text the
  // engine completed and sent.
  std::string body = http_request(srv.url("/a/b?c=1"), {.headers = &headers});
  EXPECT_EQ(body, "hello");
  const std::string url = srv.url("/a/b?c=1");
  // The Referer defaults to the requested URL itself. The User-Agent is sent but is not part of
  // the returned text (compare the check on User-Agent below).
  EXPECT_EQ(headers, "Referer: " + url +
                         "\r\nAccept: */*\r\nAccept-Language: zh-cn\r\nContent-Type: "
                         "application/x-www-form-urlencoded");
  auto reqs = srv.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method(), "GET");
  EXPECT_EQ(reqs[0].target(), "/a/b?c=1");
  EXPECT_EQ(reqs[0].header("Referer"), std::vector<std::string>{url});
  EXPECT_EQ(reqs[0].header("Accept"), std::vector<std::string>{"*/*"});
  EXPECT_EQ(reqs[0].header("Accept-Language"), std::vector<std::string>{"zh-cn"});
  EXPECT_EQ(reqs[0].header("Content-Type"),
            std::vector<std::string>{"application/x-www-form-urlencoded"});
  EXPECT_EQ(reqs[0].header("User-Agent"), std::vector<std::string>{DEFAULT_USER_AGENT});
  // The store was cleared in SetUp and no cookie string was passed, so no Cookie line goes out.
  EXPECT_TRUE(reqs[0].header("Cookie").empty());
  EXPECT_TRUE(reqs[0].body.empty());
}

TEST_F(EngineTest, CallerHeadersAndAgent) {
  RawServer srv([](const RawRequest&) { return ok("x"); });
  struct Case {
    std::string in, agent, referer;
  };
  // A caller's User-Agent line replaces the default even with more lines after it; a lower-case
  // "referer" is not taken as the Referer, so the engine still adds its own.
  const Case cases[] = {
      {"referer: x", DEFAULT_USER_AGENT, ""},  // lower case: a Referer line is still added
      {"User-Agent: A", "A", ""},
      {"User-Agent: B\r\nX-Y: 1", "B", ""},
  };
  for (const Case& c : cases) {
    std::string headers = c.in;
    http_request(srv.url("/h"), {.headers = &headers});
    // The engine appends its Referer after the caller's text, hence the leading \r\n in the
    // search.
    EXPECT_TRUE(headers.find("\r\nReferer: " + srv.url("/h")) != std::string::npos) << headers;
    EXPECT_EQ(srv.requests().back().header("User-Agent").back(), c.agent);
  }
}

TEST_F(EngineTest, PostSendsBodyOrBodyBytes) {
  RawServer srv([](const RawRequest&) { return ok("done"); });
  Bytes bb;
  // bb goes in empty, so it is filled from body and sent.
  http_request(srv.url("/p"), {.method = HttpMethod::kPost, .body = "a=1", .body_bytes = &bb});
  EXPECT_EQ(bb, "a=1");  // filled from the body
  Bytes given("x\0y", 3);
  // A non-empty body_bytes is sent as it stands, its zero byte included, and body is not used.
  http_request(srv.url("/p"), {.method = HttpMethod::kPost, .body = "ignored", .body_bytes = &given});
  // kGetWithBody sends a GET that still carries the body.
  http_request(srv.url("/p"), {.method = HttpMethod::kGetWithBody, .body = "q=2"});
  auto reqs = srv.requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].method(), "POST");
  EXPECT_EQ(reqs[0].body, "a=1");
  EXPECT_EQ(reqs[1].body, std::string("x\0y", 3));
  EXPECT_EQ(reqs[2].method(), "GET");
  EXPECT_EQ(reqs[2].body, "q=2");
}

TEST_F(EngineTest, CookiesHarvestedAndMerged) {
  RawServer srv([](const RawRequest&) {
    return ok("c", "Set-Cookie: A=1; path=/\r\nSet-Cookie: B=2; path=/\r\n");
  });
  std::string returned = "old", cookies = "A=0; C=3";
  // With a cookie string of the caller's, that string is sent unchanged and the answer's cookies
  // are merged into it: A is replaced, B added, C kept. returned is overwritten with the answer's
  // cookies alone.
  http_request(srv.url("/c"), {.cookies = &cookies, .returned_cookies = &returned});
  EXPECT_EQ(cookies, "A=1; B=2; C=3");
  // Joined by ";" with no space here, while the store path below joins them by "; ".
  EXPECT_EQ(returned, "A=1;B=2");
  EXPECT_EQ(srv.requests().back().header("Cookie"), std::vector<std::string>{"A=0; C=3"});
  // The store was bypassed: it neither sent nor kept anything.
  EXPECT_EQ(cookie_store_dump(), "");

  std::string returned2;
  http_request(srv.url("/c"), {.returned_cookies = &returned2});
  EXPECT_EQ(returned2, "A=1; B=2");
  // Without a cookie string of the caller's, the store keeps them and sends them next time.
  http_request(srv.url("/again"));
  auto sent = srv.requests().back().header("Cookie");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0].find("A=1"), std::string::npos);
  EXPECT_NE(sent[0].find("B=2"), std::string::npos);
}

TEST_F(EngineTest, LocationAndRawHeaders) {
  RawServer srv([](const RawRequest& r) {
    if (r.target() == "/redir")
      return answer("302 Found", "Location: http://nowhere.invalid/x\r\n", "");
    return ok("body", "X-A: 1\r\n");
  });
  std::string location, raw;
  // With no_redirect the 302 is not followed: its Location is handed back and raw holds the whole
  // header block from the status line to the blank line.
  http_request(srv.url("/redir"), {.location = &location, .no_redirect = true, .raw_headers = &raw});
  EXPECT_EQ(location, "http://nowhere.invalid/x");
  EXPECT_EQ(raw.rfind("HTTP/1.1 302 Found\r\n", 0), 0u);
  EXPECT_EQ(raw.substr(raw.size() - 4), "\r\n\r\n");
  // No Location line: an empty variable receives the whole header block.
  std::string loc2, raw2;
  http_request(srv.url("/plain"), {.location = &loc2, .raw_headers = &raw2});
  // So the location variable and the raw block end up equal.
  EXPECT_EQ(loc2, raw2);
  EXPECT_NE(raw2.find("X-A: 1\r\n"), std::string::npos);
}

TEST_F(EngineTest, Moved301IsFollowedWithPathAppended) {
  // Atomic because the handler runs on the server's thread and the port is only known after the
  // server is built.
  std::atomic<int> self_port{0};
  RawServer srv([&](const RawRequest& r) {
    if (r.target() != "/p?q=1") return ok("second");
    return answer("301 Moved Permanently",
                  "Location: http://127.0.0.1:" + std::to_string(self_port.load()) + "/moved\r\n" +
                      "Set-Cookie: S=9; path=/\r\n",
                  "");
  });
  self_port = srv.port();
  std::string cookies = "K=1";
  std::string headers;
  // Even with no_redirect the engine itself follows a 301, and appends the original path and query
  // to the Location's path: "/moved" + "/p?q=1".
  std::string body = http_request(srv.url("/p?q=1"), {.cookies = &cookies, .headers = &headers, .no_redirect = true});
  EXPECT_EQ(body, "second");
  auto reqs = srv.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[1].target(), "/moved/p?q=1");
  EXPECT_EQ(reqs[1].header("Referer"), std::vector<std::string>{srv.url("/p?q=1")});
  // The same server: the first request's Cookie line, then the merged string.
  EXPECT_EQ(reqs[1].header("Cookie"), (std::vector<std::string>{"K=1", "S=9; K=1"}));
}

// Redirects that would take the caller's cookies (the account's) to another server, or
// that name no address at all.
TEST_F(EngineTest, RedirectsNeverCarryCookiesToAnotherHostOrPort) {
  RawServer other([](const RawRequest&) { return ok("other"); });
  const std::string elsewhere = "http://127.0.0.1:" + std::to_string(other.port());
  struct Case {
    const char* what;
    std::string status_and_headers;  // of the first server's answer
    bool no_redirect;
    bool store;       // the per-user store instead of a cookie string of the caller's
    bool followed;    // the call ends at the other server
  } cases[] = {
      {"a 301 with a Content-Location only", "301 Moved Permanently|Content-Location: " + elsewhere + "\r\n", false,
       false, false},
      {"the same without the transport's redirects", "301 Moved Permanently|Content-Location: " + elsewhere + "\r\n",
       true, false, false},
      {"a 301 without any Location", "301 Moved Permanently|X-A: http\r\n", true, false, false},
      {"a 301 to another port, followed by the engine", "301 Moved Permanently|Location: " + elsewhere + "\r\n",
       true, false, true},
      {"the same with the store's cookies", "301 Moved Permanently|Location: " + elsewhere + "\r\n", true, true,
       true},
      {"a 302 to another port, followed by the transport", "302 Found|Location: " + elsewhere + "/x\r\n", false,
       false, true},
  };
  for (const Case& c : cases) {
    // Each case's string is "status|extra header lines"; it is split at the '|'.
    const std::string status = c.status_and_headers.substr(0, c.status_and_headers.find('|'));
    const std::string extra = c.status_and_headers.substr(c.status_and_headers.find('|') + 1);
    RawServer first([&](const RawRequest&) {
      return answer(status, extra + "Set-Cookie: T=1; path=/\r\n", "moved");
    });
    cookie_store_clear();
    cookie_store_add("127.0.0.1\tFALSE\t/\tFALSE\t0\tBDUSS\tSTORE");
    std::string cookies = "BDUSS=U; PTOKEN=P; STOKEN=S", returned;
    const std::size_t before = other.requests().size();
    RequestOptions o{.method = HttpMethod::kPost, .body = "a=1", .returned_cookies = &returned,
                     .no_redirect = c.no_redirect};
    // The store cases leave o.cookies unset so that the store is used.
    if (!c.store) o.cookies = &cookies;
    const std::string body = http_request(first.url("/p"), o);
    const std::vector<RawRequest> got = other.requests();
    ASSERT_EQ(first.requests().size(), 1u) << c.what;
    // The other server receives exactly one request when the redirect is followed and none
    // otherwise.
    ASSERT_EQ(got.size() - before, c.followed ? 1u : 0u) << c.what;
    EXPECT_EQ(body, c.followed ? "other" : "") << c.what;
    // A redirect that is not followed still ends as a failed call with the empty body.
    EXPECT_EQ(last_request_report().ok, c.followed) << c.what;
    if (c.followed) {
      // Neither the caller's string nor the store's BDUSS reaches the other port.
      EXPECT_TRUE(got.back().header("Cookie").empty()) << c.what << ": " << got.back().head;
    }
    // The first answer's cookie is the caller's; nothing of the other server's is.
    if (!c.store && c.followed && c.no_redirect) {
      // T=1 from the first answer is merged in front of the caller's cookies.
      EXPECT_EQ(cookies, "T=1; BDUSS=U; PTOKEN=P; STOKEN=S") << c.what;
    }
  }
}

TEST_F(EngineTest, Endless301sEndInTheEmptyResult) {
  std::atomic<int> self_port{0};
  RawServer ring([&](const RawRequest&) {
    return answer("301 Moved Permanently",
                  "Location: http://127.0.0.1:" + std::to_string(self_port.load()) + "\r\n", "x");
  });
  self_port = ring.port();
  // The server answers every request with a 301 to itself.
  std::string b = http_request(ring.url("/z"), {.no_redirect = true});
  EXPECT_EQ(b, "");
  // The first request plus MAX_301_FOLLOWUPS follow-ups, then the engine gives up with the empty
  // result.
  EXPECT_EQ(ring.requests().size(), size_t(1 + MAX_301_FOLLOWUPS));
}

TEST_F(EngineTest, Utf8Detection) {
  const std::string zh = "\xE4\xB8\xAD";  // 中 in UTF-8
  // Puts a lower-case "utf-8" starting at 1-based byte pos of a body that begins with 中: for pos
  // 499 there are 498 bytes before the mark (3 of 中, 495 x's) and the body is 503 bytes long.
  auto body_with_mark_at = [&](size_t pos) {
    std::string b(pos - 1, 'x');
    b += "utf-8";
    return zh + b.substr(zh.size());
  };
  struct Case {
    std::string body, headers;
    bool converted;
  };
  // The mark found at byte 499 but not at byte 500; upper-case "UTF-8" in the body is not taken as
  // a mark, while charset=UTF-8 in Content-Type is.
  const Case cases[] = {
      {body_with_mark_at(499), "", true},
      {body_with_mark_at(500), "", false},
      {zh + " UTF-8", "", false},
      {zh, "Content-Type: text/html; charset=UTF-8\r\n", true},
  };
  for (const Case& c : cases) {
    RawServer srv([&](const RawRequest&) { return ok(c.body, c.headers); });
    std::string text = http_request(srv.url("/u"));
    // Converted means 中 came back as its GBK bytes D6 D0; otherwise the UTF-8 bytes are returned
    // as they arrived.
    EXPECT_EQ(text.substr(0, 2) == "\xD6\xD0", c.converted) << c.body.size();
  }
}

TEST_F(EngineTest, BytesFormKeepsZerosTextFormStopsAtThem) {
  const std::string body("ab\0cd", 5);
  RawServer srv([&](const RawRequest&) { return ok(body, "Content-Type: x; charset=utf-8\r\n"); });
  // The bytes form returns the body with its zero; the text form, converted from UTF-8 by the
  // charset, ends at the zero.
  EXPECT_EQ(http_request_bytes(srv.url("/b")), body);
  EXPECT_EQ(http_request(srv.url("/b")), "ab");
}

TEST_F(EngineTest, NothingChangesWhenNoConnectionCanBeMade) {
  int port;
  {
    // The server is destroyed when this block ends, so its port no longer accepts connections.
    RawServer gone([](const RawRequest&) { return std::string(); });
    port = gone.port();
  }
  // Every out variable starts with a value of its own, so any write to it would show.
  std::string cookies = "A=1", returned = "r", headers = "h", location = "l", raw = "w";
  std::string url = "http://127.0.0.1:" + std::to_string(port) + "/x";
  int status = -1;
  EXPECT_EQ(http_request(url, {.cookies = &cookies,
                               .returned_cookies = &returned,
                               .headers = &headers,
                               .location = &location,
                               .raw_headers = &raw,
                               .status = &status}),
            "");
  EXPECT_EQ(status, -1);
  EXPECT_EQ(cookies, "A=1");
  EXPECT_EQ(returned, "r");
  EXPECT_EQ(headers, "h");
  EXPECT_EQ(location, "l");
  EXPECT_EQ(raw, "w");
  Bytes bb;
  EXPECT_EQ(http_request(url, {.method = HttpMethod::kPost, .body = "a=1", .body_bytes = &bb}), "");
  // Unlike a call that connects, a failed call does not fill body_bytes from body.
  EXPECT_EQ(bb, "");
}

TEST_F(EngineTest, OversizedHeaderBlockIsNotRead) {
  // A header line of over 5000 bytes makes the header block too large to be read.
  std::string big = "X-Pad: " + std::string(5000, 'p') + "\r\n";
  RawServer srv([&](const RawRequest&) {
    return ok("b", "Set-Cookie: A=1; path=/\r\nLocation: http://h/\r\n" + big);
  });
  std::string returned = "r", location, raw = "w";
  http_request(srv.url("/big"), {.returned_cookies = &returned, .location = &location, .no_redirect = true,
                                 .raw_headers = &raw});
  // The header block is not handed back in raw; returned is emptied rather than left as "r"; the
  // Location in the block is not reported.
  EXPECT_EQ(raw.find("HTTP/"), std::string::npos);
  EXPECT_EQ(returned, "");
  EXPECT_EQ(location.find("http://h/"), std::string::npos);
}

// The status is the transport's reading of the answer, whatever becomes of the header block.
TEST_F(EngineTest, TheStatusComesFromTheTransportEvenPastTheHeaderBuffer) {
  const std::string pad = "X-Pad: " + std::string(6000, 'p') + "\r\n";
  struct Case {
    std::string status_line;
    std::string headers;
    int status;
  } cases[] = {{"500 Internal Server Error", pad, 500}, {"503 Busy", "", 503}, {"200 OK", pad, 200}};
  for (const Case& c : cases) {
    // The body itself looks like a status line, to show the status is not taken from it.
    RawServer srv([&](const RawRequest&) { return answer(c.status_line, c.headers, "HTTP/1.1 200 OK"); });
    int status = 0;
    std::string raw;
    // A 500 or 503 answer still yields its body through http_request_bytes.
    EXPECT_EQ(http_request_bytes(srv.url("/s"), {.raw_headers = &raw, .status = &status}), "HTTP/1.1 200 OK");
    EXPECT_EQ(status, c.status) << c.status_line;
    EXPECT_EQ(last_request_report().http_status, c.status) << c.status_line;
    // raw is empty exactly in the padded cases: the status survives where the header block does
    // not.
    EXPECT_EQ(raw.empty(), !c.headers.empty()) << c.status_line;
  }
}

TEST_F(EngineTest, ProxyIsUsedForPlainHttp) {
  RawServer proxy([](const RawRequest&) { return ok("via proxy"); });
  const std::string p = "127.0.0.1:" + std::to_string(proxy.port());
  // example.invalid is never resolved; the proxy receives the request with the whole URL as its
  // target.
  EXPECT_EQ(http_request("http://example.invalid/x?y=1", {.proxy = p}), "via proxy");
  EXPECT_EQ(proxy.requests().back().target(), "http://example.invalid/x?y=1");
}

// 8 threads of 5 calls each make 40 answers; the atomic counter gives each one a distinct cookie
// Ci=i.
TEST_F(EngineTest, CookieStoreHoldsUnderParallelRequests) {
  std::atomic<int> n{0};
  RawServer srv([&](const RawRequest&) {
    int i = n++;
    return ok("p", "Set-Cookie: C" + std::to_string(i) + "=" + std::to_string(i) + "; path=/\r\n");
  });
  std::vector<std::thread> ts;
  for (int t = 0; t < 8; ++t)
    ts.emplace_back([&] {
      for (int k = 0; k < 5; ++k) http_request(srv.url("/par"));
    });
  for (auto& t : ts) t.join();
  std::string dump = cookie_store_dump();
  // All 40 must be in the store's dump, in its tab-separated form, none lost to parallel updates.
  for (int i = 0; i < 40; ++i)
    EXPECT_NE(dump.find("\tC" + std::to_string(i) + "\t" + std::to_string(i)), std::string::npos)
        << i;
}

TEST_F(EngineTest, CookieStoreIsPersisted) {
  char tmpl[] = "/tmp/tavlo-cookiesXXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string file = std::string(tmpl) + "/cookies.txt";
  cookie_store_use_file(file);
  RawServer srv([](const RawRequest&) { return ok("p", "Set-Cookie: P=7; path=/\r\n"); });
  http_request(srv.url("/set"));
  EXPECT_NE(read_file(file).value_or("").find("\tP\t7"), std::string::npos);
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  // The cookie file is readable and writable by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  cookie_store_clear();
  cookie_store_use_file(file);  // reload from disk
  // The clear was saved to the file, so reloading it brings no P back.
  EXPECT_EQ(cookie_store_dump().find("\tP\t7"), std::string::npos);  // cleared store saved
  // Later tests go back to a store with no file.
  cookie_store_use_file("");
}

// The window and tavlo-cli share the cookie file: a save writes this process's changes into
// the file as it stands, so what another process saved meanwhile stays.
TEST_F(EngineTest, TheCookieFileKeepsWhatAnotherProcessSavedMeanwhile) {
  char tmpl[] = "/tmp/tavlo-cookiesXXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string file = std::string(tmpl) + "/cookies.txt";
  // Loading this file is what this process knows of it.
  ASSERT_TRUE(write_file_atomic(file, "# Netscape HTTP Cookie File\n127.0.0.1\tFALSE\t/\tFALSE\t0\tOLD\to\n"));
  cookie_store_use_file(file);
  // Another process logs in meanwhile and saves its cookies.
  ASSERT_TRUE(write_file_atomic(file, "# Netscape HTTP Cookie File\n127.0.0.1\tFALSE\t/\tFALSE\t0\tOLD\to\n"
                                      "#HttpOnly_127.0.0.1\tFALSE\t/\tFALSE\t0\tBDUSS\tnew\n"
                                      "127.0.0.1\tFALSE\t/\tFALSE\t0\tPTOKEN\tp\n"));
  RawServer srv([](const RawRequest& r) {
    if (r.target() == "/drop") return ok("x", "Set-Cookie: OLD=gone; Max-Age=0; path=/\r\n");
    return ok("p", "Set-Cookie: MINE=7; path=/\r\n");
  });
  // MINE is this process's only change; the save merges it into the file as it now stands.
  http_request(srv.url("/set"));
  std::string saved = read_file(file).value_or("");
  for (const char* cookie : {"\tOLD\to", "\tBDUSS\tnew", "\tPTOKEN\tp", "\tMINE\t7"})
    EXPECT_NE(saved.find(cookie), std::string::npos) << cookie << " in\n" << saved;
  // What this process dropped goes; the others' stay.
  http_request(srv.url("/drop"));
  saved = read_file(file).value_or("");
  EXPECT_EQ(saved.find("\tOLD\t"), std::string::npos) << saved;
  for (const char* cookie : {"\tBDUSS\tnew", "\tPTOKEN\tp", "\tMINE\t7"})
    EXPECT_NE(saved.find(cookie), std::string::npos) << cookie << " in\n" << saved;
  // No problem with the cookie file is reported after these saves.
  EXPECT_EQ(cookie_file_problem(), "");
  cookie_store_use_file("");
  std::filesystem::remove_all(tmpl);
}

// Answers that do not arrive whole are failed calls: the empty result, the caller's
// variables untouched, and the report says why.
TEST_F(EngineTest, AnswersThatDoNotArriveWholeFail) {
  std::atomic<int> self_port{0};
  struct Case {
    const char* what;
    std::function<std::string(const RawRequest&)> serve;
    // Counts the connections the server sees for one call, redirects included.
    int requests;  // requests one call makes
  };
  const Case cases[] = {
      {"body cut short of its length",
       [](const RawRequest&) {
         // Content-Length promises 100000 bytes but only 36 follow before the connection closes.
         return std::string("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n") + std::string(36, 'b');
       },
       1},
      {"connection closed inside the headers",
       [](const RawRequest&) { return std::string("HTTP/1.1 200 OK\r\nContent-Le"); }, 1},
      {"not HTTP at all", [](const RawRequest&) { return std::string("\x01\xfe garbage\r\n\r\n"); }, 1},
      {"answer over the size cap",
       [](const RawRequest&) {
         // A declared length one byte over MAX_ANSWER_BYTES fails the call, though only three
         // bytes are sent.
         return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(MAX_ANSWER_BYTES + 1) +
                "\r\n\r\nxyz";
       },
       1},
      {"redirect loop followed by the transport",
       [&](const RawRequest&) {
         // A 302 back to the same server on every request; the transport follows it until the
         // per-call cap of MAX_REQUESTS_PER_CALL requests.
         return answer("302 Found", "Location: http://127.0.0.1:" + std::to_string(self_port.load()) + "/again\r\n", "");
       },
       MAX_REQUESTS_PER_CALL},
  };
  for (const Case& c : cases) {
    RawServer srv(c.serve);
    self_port = srv.port();
    std::string cookies = "A=1", returned = "r", location = "l", raw = "w";
    EXPECT_EQ(http_request(srv.url("/x"), {.cookies = &cookies,
                                           .returned_cookies = &returned,
                                           .location = &location,
                                           .raw_headers = &raw}),
              "")
        << c.what;
    const RequestReport& r = last_request_report();
    EXPECT_FALSE(r.ok) << c.what;
    // Each of these cases did connect; the failure came from the answer.
    EXPECT_TRUE(r.connected) << c.what;
    EXPECT_NE(r.curl_code, 0) << c.what;
    EXPECT_FALSE(r.why().empty()) << c.what;
    EXPECT_EQ(srv.requests().size(), size_t(c.requests)) << c.what;
    EXPECT_EQ(r.requests, c.requests) << c.what;
    // All four concatenated: any write to one of them would change the string.
    EXPECT_EQ(cookies + returned + location + raw, "A=1rlw") << c.what;
  }
}

TEST_F(EngineTest, ReportSaysWhyAndWhetherItConnected) {
  RawServer srv([](const RawRequest&) { return ok("fine"); });
  EXPECT_EQ(http_request(srv.url("/ok")), "fine");
  EXPECT_TRUE(last_request_report().ok);
  EXPECT_EQ(last_request_report().http_status, 200);

  int port;
  {
    RawServer gone([](const RawRequest&) { return std::string(); });
    port = gone.port();
  }
  EXPECT_EQ(http_request("http://127.0.0.1:" + std::to_string(port) + "/"), "");
  const RequestReport& r = last_request_report();
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.connected);
  // why() names the failure to connect.
  EXPECT_NE(r.why().find("no connection"), std::string::npos) << r.why();
}

// A job that a newer one replaces stops its request at once, however slow the server.
TEST_F(EngineTest, CancelEndsARunningRequest) {
  RawServer slow([](const RawRequest&) { return ok(std::string(600, 's')); }, 3);
  std::atomic<bool> stop{false};
  // Cancelled once the server has the request, while its answer is still trickling in.
  std::thread canceller([&] {
    tavlo::test::poll_until([&] { return !slow.requests().empty(); });
    stop = true;
  });
  const auto start = std::chrono::steady_clock::now();
  std::string body;
  {
    // While this object lives, its predicate is consulted for the running call; once it returns
    // true, the call ends with the empty result.
    RequestCancel cancel([&] { return stop.load(); });
    body = http_request(slow.url("/slow"));
  }
  const auto took = std::chrono::steady_clock::now() - start;
  canceller.join();
  EXPECT_EQ(body, "");
  EXPECT_FALSE(last_request_report().ok);
  EXPECT_LT(took, std::chrono::seconds(5));
}

// A caller's deadline ends a call that a slow server would hold far longer, as a time-out,
// and a call whose time is already up sends nothing.
TEST_F(EngineTest, DeadlineEndsTheCallAsATimeOut) {
  RawServer slow([](const RawRequest&) { return ok(std::string(600, 's')); }, 3);
  RequestOptions o;
  const auto start = std::chrono::steady_clock::now();
  o.deadline = start + std::chrono::milliseconds(700);
  EXPECT_EQ(http_request(slow.url("/slow"), o), "");
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(last_request_report().ok);
  // 28 is libcurl's time-out code.
  EXPECT_EQ(last_request_report().curl_code, 28);
  // The call lasts about the 700 ms the deadline gave it, not as long as the slow server takes.
  EXPECT_GE(took, std::chrono::milliseconds(650));
  EXPECT_LT(took, std::chrono::milliseconds(1500));
  ASSERT_EQ(slow.requests().size(), 1u);

  // A deadline already reached.
  o.deadline = std::chrono::steady_clock::now();
  EXPECT_EQ(http_request(slow.url("/late"), o), "");
  EXPECT_EQ(last_request_report().curl_code, 28);
  // No second request reached the server.
  EXPECT_EQ(slow.requests().size(), 1u);

  // A deadline far off leaves a quick answer alone.
  RawServer quick([](const RawRequest&) { return ok("fine"); });
  o.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  EXPECT_EQ(http_request(quick.url("/"), o), "fine");
  EXPECT_TRUE(last_request_report().ok);
}
