/*
 * Table-driven tests for the URL, header and cookie helpers. url_host, url_port and url_path split
 * a URL, and header_value takes a header line's value. merge_cookies folds a fresh cookie string
 * into a kept one and rewrites both arguments. read_answer_headers picks the Location and
 * Set-Cookie lines out of a response header block. The bound tests compare against the limits in
 * web/bounds.h by size, not against fixed strings, so they still hold if those limits change.
 */
#include <gtest/gtest.h>

#include <ctime>

#include "web/bounds.h"
#include "web/http_request.h"

using namespace tavlo;

// The host comes back lower-cased. With domain set, the first label is dropped ("a.b.c" gives
// "b.c"), but a single-label host such as "localhost" stays whole. With port set, an explicit
// ":81" is kept. A query with no '/' before it stays part of the host.
TEST(UrlHost, Cases) {
  struct Case {
    std::string url;
    bool domain, port;
    std::string want;
  };
  const Case cases[] = {
      {"HTTP://Ab.C.D/x/y", false, false, "ab.c.d"},
      {"c.d", false, false, "c.d"},
      {"https://a.b.c:81/x", false, false, "a.b.c"},
      {"https://a.b.c:81/x", false, true, "a.b.c:81"},
      {"https://a.b.c:81/x", true, false, "b.c"},
      {"https://a.b.c:81/x", true, true, "b.c:81"},
      {"http://c.d?q=1", false, false, "c.d?q=1"},
      {"localhost", true, false, "localhost"},
      {"", false, false, ""},
      // "http://" later in the text: the first one found is the scheme marker.
      {"go.to/?u=http://x.y/", false, false, "x.y"},
  };
  // Streaming the URL after the check names the failing case in the test output.
  for (const Case& c : cases) EXPECT_EQ(url_host(c.url, c.domain, c.port), c.want) << c.url;
}

// A port comes from the scheme (80, 443) unless one is written. Non-digits or a number too large
// give 0. url_path keeps the case of the path and query, and gives "/" when no '/' follows the
// host.
TEST(UrlPortAndPath, Cases) {
  EXPECT_EQ(url_port("http://h/x"), 80);
  EXPECT_EQ(url_port("https://h/x"), 443);
  EXPECT_EQ(url_port("http://h:81/x"), 81);
  EXPECT_EQ(url_port("h:82"), 82);
  EXPECT_EQ(url_port("http://h:x/"), 0);
  EXPECT_EQ(url_port("http://h:99999999999999999999/"), 0);  // never overflows
  EXPECT_EQ(url_path("http://Ab.C/Path?A=1"), "/Path?A=1");
  EXPECT_EQ(url_path("http://h"), "/");
  EXPECT_EQ(url_path("http://c.d?q=1"), "/");
  EXPECT_EQ(url_path("http://h:81/x"), "/x");
  EXPECT_EQ(url_path("h.com/a/b"), "/a/b");
  EXPECT_EQ(url_path("http://\xC1Tx.com/path?q=1"), "/path?q=1");  // GBK host
}

// The value is what follows the first colon, with the spaces around it trimmed and later colons
// kept. It is "" both for an empty value and for a line with no colon.
TEST(HeaderValue, Cases) {
  EXPECT_EQ(header_value("Location: http://h/p"), "http://h/p");
  EXPECT_EQ(header_value("Date:"), "");
  EXPECT_EQ(header_value("no colon"), "");
  EXPECT_EQ(header_value("A:  b: c  "), "b: c");
}

// Fresh items come first in their own order, then each kept item whose name fresh does not hold.
// Trace: kept "A=1; B=2" and fresh "B=3; C=4" give "B=3; C=4" and then A=1, while B=2 is dropped.
// A "name=deleted" item removes the kept one of that name and is not kept itself. Among kept
// items, the first of a repeated name wins. Spaces inside a value are removed, and fresh is left
// with plain ';' separators.
TEST(MergeCookies, Cases) {
  struct Case {
    std::string kept, fresh, want, fresh_after;
  };
  const Case cases[] = {
      {"A=1; B=2", "B=3; C=4", "B=3; C=4; A=1", "B=3;C=4"},
      {"A=1; B=2", "B=deleted", "A=1", "B=deleted"},
      {"", "X=1", "X=1", "X=1"},
      {"A=1;A=2", "", "A=1", ""},
      {"A=hello world", "", "A=helloworld", ""},
      {"A=0; C=3", "A=1; B=2", "A=1; B=2; C=3", "A=1;B=2"},
      {"", "", "", ""},
      {"A=1", "A=1;A=1", "A=1", "A=1;A=1"},  // exact repeats fold into one
      {"flag; B=2", "B=3", "B=3; flag", "B=3"},  // an item without "=" is named by itself
  };
  for (const Case& c : cases) {
    // Copies are needed because merge_cookies rewrites both of its arguments, which the next two
    // checks read.
    std::string k = c.kept, f = c.fresh;
    EXPECT_EQ(merge_cookies(k, f), c.want) << c.kept << " + " << c.fresh;
    EXPECT_EQ(k, c.want);
    EXPECT_EQ(f, c.fresh_after);
  }
}

// What the account's cookie string must survive: a cookie a broken answer carried, answers
// that set the same name twice, and a service that adds cookies run after run.
TEST(MergeCookies, HostileItemsCostOnlyThemselves) {
  struct Case {
    const char* what;
    std::string kept, fresh, want;
  } cases[] = {
      {"a bare CR in a new cookie", "BDUSS=U; PTOKEN=P", "X=1\rY=2; STOKEN=S", "STOKEN=S; BDUSS=U; PTOKEN=P"},
      {"a control byte in a kept cookie", "BDUSS=U; T=a\x01b", "", "BDUSS=U"},
      {"the new string names one cookie twice", "", "A=1; A=2; B=3", "A=1; B=3"},
      {"an empty item", "A=1", ";;B=2", "B=2; A=1"},
      {"an item longer than any cookie", "BDUSS=U", "X=" + std::string(MAX_COOKIE_ITEM_BYTES, 'x'), "BDUSS=U"},
      // Joined to the next item, its last byte would take the separator with it.
      {"an item ending inside a two-byte character", "BDUSS=U", "X=\xff\xfe\xfd", "BDUSS=U"},
  };
  // Each case is merged a second time with an empty fresh string, and that merge must return the
  // same string. So a bad item is dropped by the first merge, not left for a later one. In the
  // first case, the item holding a bare CR goes and STOKEN=S stays.
  for (const Case& c : cases) {
    std::string k = c.kept, f = c.fresh;
    EXPECT_EQ(merge_cookies(k, f), c.want) << c.what;
    std::string none;
    EXPECT_EQ(merge_cookies(k, none), c.want) << c.what << ": a second merge changes nothing";
  }
}

// Each of 5000 runs adds a cookie under a new name. The kept string must stay within
// MAX_ACCOUNT_COOKIE_BYTES and still hold the newest cookie. Fresh items are placed first, so the
// oldest sit at the end, where trimming cuts.
TEST(MergeCookies, TheStringIsBoundedAndTheOldestGoFirst) {
  std::string kept = "BDUSS=U; STOKEN=S";
  // Every run a new cookie, for ever.
  for (int run = 0; run < 5000; ++run) {
    std::string fresh = "run" + std::to_string(run) + "=" + std::string(40, 'v');
    merge_cookies(kept, fresh);
  }
  EXPECT_LE(kept.size(), MAX_ACCOUNT_COOKIE_BYTES);
  EXPECT_NE(kept.find("run4999="), std::string::npos);
  // One merge of a string far beyond any account's, at once.
  std::string huge, none;
  // 60000 items in one string, merged with nothing, check the byte bound and the item-count bound
  // together. They also check that within one string the front items are the ones kept.
  for (int i = 0; i < 60000; ++i) huge += "c" + std::to_string(i) + "=1; ";
  merge_cookies(huge, none);
  EXPECT_LE(huge.size(), MAX_ACCOUNT_COOKIE_BYTES);
  // Counting separators plus one counts items; this assumes huge is not empty.
  std::size_t items = 1;
  for (char ch : huge) items += ch == ';';
  EXPECT_LE(items, MAX_ACCOUNT_COOKIES);
  EXPECT_EQ(huge.rfind("c0=1; c1=1", 0), 0u) << "the first ones stay";
}

// Header names must match whole, in any case, and the last Location wins. Each Set-Cookie adds
// only its first item (before ';'), and the items are joined with "; ". A Max-Age of 0, or an
// expires date before now, turns the item into "name=deleted". Max-Age decides over expires. A
// Set-Cookie with no ';' gives an empty item, as the last case shows.
TEST(AnswerHeaders, OnlyRealLocationAndSetCookieLinesCount) {
  // A fixed now keeps the expired-by-date and date-to-come cases from depending on the clock.
  const std::time_t now = 1700000000;  // 2023-11-14
  struct Case {
    const char* what;
    std::string block;
    bool has_location;
    std::string location, cookies;
  } cases[] = {
      {"a Content-Location is no Location", "HTTP/1.1 301 Moved\r\nContent-Location: http://127.0.0.1:9/\r\n\r\n",
       false, "", ""},
      {"any case, the last one", "HTTP/1.1 301 Moved\r\nlocation: http://a/\r\nLOCATION: http://b/\r\n\r\n", true,
       "http://b/", ""},
      {"cookies in their order", "HTTP/1.1 200 OK\r\nSet-Cookie: A=1; path=/\r\nset-cookie: B=2; path=/\r\n\r\n",
       false, "", "A=1; B=2"},
      {"a header that only holds the word", "HTTP/1.1 200 OK\r\nX-Set-Cookie: BDUSS=evil; path=/\r\n\r\n", false,
       "", ""},
      {"a bare CR costs that cookie only",
       "HTTP/1.1 200 OK\r\nSet-Cookie: BDUSS=x\ry; path=/\r\nSet-Cookie: STOKEN=S; path=/\r\n\r\n", false, "",
       "STOKEN=S"},
      {"expired by Max-Age", "HTTP/1.1 200 OK\r\nSet-Cookie: A=1; Max-Age=0; path=/\r\n\r\n", false, "",
       "A=deleted"},
      {"expired by date", "HTTP/1.1 200 OK\r\nSet-Cookie: A=1; expires=Thu, 01-Jan-1970 00:00:01 GMT; path=/\r\n\r\n",
       false, "", "A=deleted"},
      {"a date to come", "HTTP/1.1 200 OK\r\nSet-Cookie: A=1; expires=Fri, 01-Jan-2038 00:00:01 GMT; path=/\r\n\r\n",
       false, "", "A=1"},
      {"Max-Age wins over a past date",
       "HTTP/1.1 200 OK\r\nSet-Cookie: A=1; expires=Thu, 01-Jan-1970 00:00:01 GMT; Max-Age=60\r\n\r\n", false, "",
       "A=1"},
      {"no ';' after the item: an empty item", "HTTP/1.1 200 OK\r\nSet-Cookie: A=1\r\nSet-Cookie: B=2;\r\n\r\n",
       false, "", "; B=2"},
  };
  for (const Case& c : cases) {
    const AnswerHeaders h = read_answer_headers(c.block, now);
    EXPECT_EQ(h.has_location, c.has_location) << c.what;
    EXPECT_EQ(h.location, c.location) << c.what;
    EXPECT_EQ(h.returned_cookies, c.cookies) << c.what;
  }
  // A deleted cookie takes the kept one of its name with it.
  std::string kept = "A=0; B=1", fresh = read_answer_headers(cases[5].block, now).returned_cookies;
  EXPECT_EQ(merge_cookies(kept, fresh), "B=1");
}

// cookie_name trims spaces around the name and takes the whole item when there is no '='.
// has_cookie_named is case-sensitive. index_of_text returns the last matching index, or -1.
// join_unique keeps the first occurrence of each part, in order.
TEST(CookieHelpers, NamesAndLists) {
  EXPECT_EQ(cookie_name(" BDUSS = abc"), "BDUSS");
  EXPECT_EQ(cookie_name("flag"), "flag");
  EXPECT_TRUE(has_cookie_named({"A=1", "B=2"}, "B"));
  EXPECT_FALSE(has_cookie_named({"A=1", "B=2"}, "b"));
  EXPECT_EQ(index_of_text({"x", "y", "y"}, "y"), 2);
  EXPECT_EQ(index_of_text({"x"}, "z"), -1);
  EXPECT_EQ(join_unique("a; b; a; c; b", "; "), "a; b; c");
  EXPECT_EQ(join_unique("", "; "), "");
}
