// The scrapers as one table over the five sites: each case a page as a site sends it
// (UTF-8, double quotes), the site that reads it, and the rows and more marker it gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "search/scrapers.h"
#include "search/search_driver.h"
#include "search/search_sites.h"

namespace tavlo {
namespace {

const char* kSite2Host = "files.example:8080";

struct Row {
  std::string id, name, size, hash;
  bool operator==(const Row&) const = default;
};

void PrintTo(const Row& r, std::ostream* os) {
  *os << "{" << r.id << " | " << r.name << " | " << r.size << " | " << r.hash << "}";
}

std::vector<Row> rows_of(const SearchOutcome& out) {
  std::vector<Row> rows;
  for (const auto& r : result_rows(out.scrape)) rows.push_back({r.id, r.name, r.size, r.hash});
  return rows;
}

SearchOutcome scrape(const std::string& site, const std::string& page) {
  return scrape_search_answer(site, kSite2Host, page);
}

// ---- the pages --------------------------------------------------------------------------

const std::string kSite1Page = R"(<html><body><table>
<tr><td class="name">Movie A</td><td class="size">1.4 GB</td>
<td><a href="/information/ABCDEF">detail</a></td></tr>
<tr><td class="name">电影 乙</td><td class="size">700 MB</td>
<td><a href="/information/0123456789abcdef0123456789abcdef01234567">detail</a></td></tr>
<tr><td class="name">Third</td><td class="size">3 KB</td>
<td><a href="/information/FFFF">detail</a></td></tr>
</table><div class="pages"><span class="current">1</span><a href="/search/x/2">2</a></div>
</body></html>)";

std::string site2_page(const std::string& host) {
  return R"(<table>
<tr><td><a class="btn" title="Film One" target="_blank">Detail</a></td>
<td class="files-size">1.1 GB</td>
<td><a href="http://)" + host + R"(/magnet/detail/hash/AAAA1111" title="magnet">m</a></td></tr>
<tr><td><a class="btn" title="第二部 影片" target="_blank">Detail</a></td>
<td class="files-size">650.5 MB</td>
<td><a href="http://)" + host + R"(/magnet/detail/hash/BBBB2222" title="magnet">m</a></td></tr>
</table><a href="/search/x/currentPage/2">Next</a>)";
}

const std::string kSite3Page = R"(<html><div class="pager"><span>1</span></div>
<table class="data"><THEAD><tr><th>名称</th><th>大小</th></tr></THEAD><tbody>
<tr><td><span class="tag"><em>HD</em></span></td><td>1.2 GB</td>
<td><a href="magnet:?xt=urn:btih:HASH3A&dn=%E7%94%B5%E5%BD%B1">link</a></td></tr>
<tr><td><span class="tag"><em>SD</em></span></td><td>700　MB</td>
<td><a href="magnet:?xt=urn:btih:hash3b&dn=Plain%20Name%2b1">link</a></td></tr>
</tbody></table>
<div class="pages"><span>1</span><a href="/?keyword=x&page=2">2</a></div>
<div id="recommend"><a href="magnet:?xt=urn:btih:RECO&dn=Recommended">r</a>
<span><em>X</em></span><td>9 GB</td></div></html>)";

const std::string kSite4Page = R"(<ul>
<li><a href="/d/1"><h4><em>Movie</em> B</h4></a>
<p><strong>hash:</strong>HASHB</p>
<p><a href="/reg"><strong>[注册帐号]</strong></a><strong>[1.5 GB]</strong></p></li>
<li><a href="/d/2"><h4>The <EM>Big</EM> <Em>One</eM></h4></a>
<p><strong>hash:</strong>HASHC</p>
<p><a href="/reg"><strong>[注册帐号]</strong></a><strong>[12 MB]</strong></p></li>
</ul><li class="disabled"><a>prev</a></li>)";

// 乥 is GBK 81 62: its second byte is "b". Were the page searched as GBK bytes, "btih:" ...
// "&d" would be found inside the first name and shift every hash after it by one row.
const std::string kSite5Page = R"(<div class="item"><img src="a.jpg" alt="下载 乥tih:FAKE&dx">
<span>大小: 2.3 GB&nbsp;</span><a href="magnet:?xt=urn:btih:HASH5A&dn=a">m</a></div>
<div class="item"><img src="b.jpg" alt="下载 影片 二">
<span>大小: 880 MB&nbsp;</span><a href="magnet:?xt=urn:btih:HASH5B&dn=b">m</a></div>
<a href="/search/x/2">下一页</a>)";

std::string without(std::string page, const std::string& what, const std::string& instead = "") {
  for (std::size_t at; (at = page.find(what)) != std::string::npos;) page.replace(at, what.size(), instead);
  return page;
}

// Names no GBK text can hold: Korean, an emoji, a Chinese character outside GBK (U+9FCF),
// Japanese with a half-width kana, a combining mark after its base letter.
const std::string kKorean = "기생충 Parasite 🎬";
const std::string kRareChinese = "\xE9\xBF\x8F 2014";  // 鿏
const std::string kJapanese = "千と千尋の神隠し ｽﾋﾟﾘｯﾄ";
const std::string kCombining = "Pok\x65\xCC\x81mon";    // e + U+0301

struct Case {
  const char* what;
  const char* site;
  std::string page;
  std::vector<Row> rows;
  bool more;
};

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"site 1: rows go in bottom-up, IDs from 10001", "1", kSite1Page,
       {{"10003", "Third", "3 KB", "FFFF"},
        {"10002", "电影 乙", "700 MB", "0123456789abcdef0123456789abcdef01234567"},
        {"10001", "Movie A", "1.4 GB", "ABCDEF"}},
       true},
      {"site 1: no pager, no more", "1",
       R"(<td class="name">Only</td><td class="size">1 GB</td><a href="/information/AB">)",
       {{"10001", "Only", "1 GB", "AB"}}, false},
      // Sizes and hashes are matched by position only; a cell past the end of its list is
      // empty, never another row's.
      {"site 1: missing sizes and hashes leave cells empty", "1",
       "<td class=\"name\">A</td><td class=\"size\">1 GB</td>\n<a href=\"/information/HA\">\n"
       "<td class=\"name\">B</td>\n<td class=\"name\">C</td>",
       {{"10003", "C", "", ""}, {"10002", "B", "", ""}, {"10001", "A", "1 GB", "HA"}}, false},
      {"site 1: sizes and hashes without names give no rows", "1",
       R"(<td class="name">A</td><td class="size">1 GB</td><td class="size">2 GB</td>
<a href="/information/H1"><a href="/information/H2"><a href="/information/H3">)",
       {{"10001", "A", "1 GB", "H1"}}, false},
      {"site 1: no names, no rows", "1", R"(<td class="size">1 GB</td><a href="/information/H1">)", {}, false},
      // The quote rule is the page's: a double quote inside a cell reads as an apostrophe.
      {"site 1: a double quote in a cell reads as an apostrophe", "1",
       R"(<td class='name'>Say "Hi"</td><td class="size">7" disc</td><a href='/information/Q1">)",
       {{"10001", "Say 'Hi'", "7' disc", "Q1"}}, false},
      {"site 2: hash links name the site's own host", "2", site2_page(kSite2Host),
       {{"10002", "第二部 影片", "650.5 MB", "BBBB2222"}, {"10001", "Film One", "1.1 GB", "AAAA1111"}}, true},
      {"site 2: links to another host are no hashes", "2", site2_page("elsewhere.example"),
       {{"10002", "第二部 影片", "650.5 MB", ""}, {"10001", "Film One", "1.1 GB", ""}}, true},
      // 丯 is GBK 81 4E: its second byte is "N", so a GBK byte search would see "Next"
      // inside the name and offer a page that does not exist.
      {"site 2: the more marker never matches inside a character", "2",
       R"(<a class="btn" title="丯ext" target="_blank">Detail</a>)", {{"10001", "丯ext", "", ""}}, false},
      {"site 3: narrowed to the table, names decoded, sizes reshaped", "3", kSite3Page,
       {{"10002", "Plain Name+1", "700MB", "hash3b"}, {"10001", "电影", "1.2GB", "HASH3A"}}, true},
      {"site 3: without <thead> nothing, and the pager before it is not looked at", "3",
       without(without(kSite3Page, "<THEAD>"), "</THEAD>"), {}, false},
      {"site 3: without the recommendation block nothing", "3",
       without(kSite3Page, "id=\"recommend", "id=\"other"), {}, false},
      {"site 3: names outside GBK decoded whole", "3",
       "<thead></thead><td><span><em>A</em></span></td><td>1 GB</td>"
       "<a href='magnet:?xt=urn:btih:K1&dn=%EA%B8%B0%EC%83%9D%EC%B6%A9%20Parasite%20%F0%9F%8E%AC'>"
       "<td><span><em>B</em></span></td><td>2 GB</td>"
       "<a href='magnet:?xt=urn:btih:K2&dn=say%22x%22%ff'><div id='recommend'>",
       {{"10002", "say\"x\"\xEF\xBF\xBD", "2GB", "K2"}, {"10001", kKorean, "1GB", "K1"}}, false},
      {"site 4: <em> removed in any case, sizes cut in two stages", "4", kSite4Page,
       {{"10002", "The Big One", "12 MB", "HASHC"}, {"10001", "Movie B", "1.5 GB", "HASHB"}}, true},
      {"site 4: a size needs the account link before it", "4",
       "<a><h4>N</h4></a><strong>[5 GB]</strong>\n<p><strong>hash:</strong>H</p>", {{"10001", "N", "", "H"}},
       false},
      {"site 5: markers match only where a character begins", "5", kSite5Page,
       {{"10002", "影片 二", "880 MB", "HASH5B"}, {"10001", "乥tih:FAKE&dx", "2.3 GB", "HASH5A"}}, true},
      {"site 5: the name marker needs its trailing space", "5", R"(<img alt="下载Nospace"><img alt="下载 Spaced">)",
       {{"10001", "Spaced", "", ""}}, false},
      {"site 5: names outside GBK whole", "5",
       "<img alt=\"下载 " + kRareChinese + "\">大小: 1 GB&<img alt=\"下载 " + kJapanese + "\">大小: 2 GB&" +
           "<img alt=\"下载 " + kCombining + "\">大小: 3 GB&",
       {{"10003", kCombining, "3 GB", ""}, {"10002", kJapanese, "2 GB", ""}, {"10001", kRareChinese, "1 GB", ""}},
       false},
      // Bytes that are not UTF-8 are no characters: each ill-formed piece reads as U+FFFD
      // and the markers around it are found as before.
      {"site 1: bytes that are not UTF-8 read as U+FFFD", "1",
       "<td class=\"name\">A\xE4\xB8-\xFF\xC0</td><td class=\"size\">\xE4\xB8</td><a href=\"/information/H\">",
       {{"10001", "A\xEF\xBF\xBD-\xEF\xBF\xBD\xEF\xBF\xBD", "\xEF\xBF\xBD", "H"}}, false},
  };
  return all;
}

TEST(SearchScrapers, EachSiteCutsItsRowsAndMoreMarker) {
  for (const Case& c : cases()) {
    const SearchOutcome out = scrape(c.site, c.page);
    EXPECT_EQ(rows_of(out), c.rows) << c.what;
    EXPECT_EQ(out.more, c.more) << c.what;
  }
}

TEST(SearchScrapers, EmptyAnswerGivesNoRowsAndNoMoreOnEverySite) {
  for (const char* site : {"1", "2", "3", "4", "5"}) {
    const SearchOutcome out = scrape(site, "");
    EXPECT_TRUE(rows_of(out).empty()) << site;
    EXPECT_FALSE(out.more) << site;
  }
}

TEST(SearchScrapers, EachSiteReadsOnlyItsOwnLayout) {
  const struct {
    std::string page;
    const char* owner;
  } pages[] = {{kSite1Page, "1"}, {site2_page(kSite2Host), "2"}, {kSite3Page, "3"},
               {kSite4Page, "4"}, {kSite5Page, "5"}};
  for (const auto& p : pages) {
    for (const char* site : {"1", "2", "3", "4", "5"}) {
      const bool own = std::string(site) == p.owner;
      EXPECT_EQ(!rows_of(scrape(site, p.page)).empty(), own) << "page of " << p.owner << " as " << site;
    }
  }
}

// The command-line front end writes the cells straight from the page's pieces; they must be
// the rows the window gets.
TEST(SearchScrapers, VisitedCellsAreTheRows) {
  for (const Case& c : cases()) {
    const SearchOutcome out = scrape(c.site, c.page);
    std::vector<Row> seen;
    visit_result_rows(out.scrape, [&](std::size_t i, const CellPiece& n, const CellPiece& z, const CellPiece& h) {
      seen.push_back({row_id_text(static_cast<long long>(i) + 1), cell_text(out.scrape, n),
                      cell_text(out.scrape, z), cell_text(out.scrape, h)});
    });
    EXPECT_EQ(seen, c.rows) << c.what;
  }
}

TEST(SearchScrapers, MarkersNamingTheHostTakeTheSitesHost) {
  EXPECT_EQ(site_marker("<a href='http://{host}/x/'", "h:81"), "<a href='http://h:81/x/'");
  EXPECT_EQ(site_marker("no host", "h"), "no host");
}

TEST(SearchScrapers, MagnetOfHashKeepsTheHashUnchanged) {
  EXPECT_EQ(magnet_of_hash("ABCDEF"), "magnet:?xt=urn:btih:ABCDEF");
  EXPECT_EQ(magnet_of_hash(""), "magnet:?xt=urn:btih:");
}

}  // namespace
}  // namespace tavlo
