// The five sites' scrapers on any page: the rows are cut as a slow character-by-character
// model cuts them, one row per name, sizes and hashes never read past their lists.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>

#include "fuzz_check.h"
#include "web/percent.h"
#include "reference.h"
#include "search/scrapers.h"
#include "web/text.h"
#include "web/text_codecs.h"

namespace {

std::string joined(const std::vector<std::string>& pieces) {
  std::string all;
  for (const auto& p : pieces) all += p;
  return all;
}

// A cell as a row shows it: every control byte a space.
std::string one_line(std::string s) {
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return s;
}

// What each site's rules cut, through the model's extractors.
void model(tavlo::SearchScrape& s) {
  using ref::text_between_all;
  auto cut = [](std::string_view text, std::string_view a, std::string_view b) {
    return text_between_all(text, a, b, true);
  };
  s.names.clear();
  s.sizes.clear();
  s.hashes.clear();
  if (s.site == "1") {
    s.names = cut(s.page, "<td class='name'>", "</td>");
    s.sizes = cut(s.page, "<td class='size'>", "</td>");
    s.hashes = cut(s.page, "/information/", "'");
  } else if (s.site == "2") {
    s.names = cut(s.page, "btn' title='", "' target='_blank'>Detail");
    s.sizes = cut(s.page, "<td class='files-size'>", "</td>");
    s.hashes = cut(s.page, "<td><a href='http://" + s.site2_host + "/magnet/detail/hash/", "' title=");
  } else if (s.site == "3") {
    s.page = ref::text_between(s.page, "<thead>", "id='recommend", 1, false, "#引号");
    for (auto& n : cut(s.page, "&dn=", "'")) s.names.push_back(tavlo::percent_decode(n, true));
    for (auto& z : cut(joined(cut(s.page, "</em></span>", "magnet:?")), "<td>", "B</td>"))
      s.sizes.push_back(tavlo::remove_spaces(z) + "B");
    s.hashes = cut(s.page, "magnet:?xt=urn:btih:", "&dn=");
  } else if (s.site == "4") {
    for (auto& n : cut(s.page, "><h4>", "</h4>"))
      s.names.push_back(tavlo::replace_all(tavlo::replace_all(n, "<em>", "", true), "</em>", "", true));
    s.sizes = cut(joined(cut(s.page, tavlo::gbk("帐号]</strong></a>"), "</str")), "<strong>[", "]");
    s.hashes = cut(s.page, "hash:</strong>", "</p>");
  } else if (s.site == "5") {
    s.names = cut(s.page, tavlo::gbk("alt='下载 "), "'");
    s.sizes = cut(s.page, tavlo::gbk("大小: "), "&");
    s.hashes = cut(s.page, "btih:", "&d");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  tavlo::SearchScrape s;
  s.site = std::string(1, char('1' + in.ConsumeIntegralInRange(0, 4)));
  s.site2_host = "127.0.0.1:18092";
  // Pages reach the scrapers normalised: GBK text with apostrophes for double quotes. A
  // zero byte does not end the page.
  const std::string raw = in.ConsumeRemainingBytesAsString();
  s.page = tavlo::normalise_search_page(raw);
  FUZZ_CHECK(s.page.find('\0') == std::string::npos);
  if (raw.find('\0') == std::string::npos)
    FUZZ_CHECK(s.page == tavlo::quotes_to_apostrophes(tavlo::utf8_to_gbk(raw)));

  tavlo::SearchScrape want = s;
  model(want);
  tavlo::scrape_all(s);
  FUZZ_CHECK(s.page == want.page);
  FUZZ_CHECK(s.names == want.names);
  FUZZ_CHECK(s.sizes == want.sizes);
  FUZZ_CHECK(s.hashes == want.hashes);

  const std::vector<tavlo::ResultRow> rows = tavlo::result_rows(s);
  FUZZ_CHECK(rows.size() == s.names.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    const size_t page_item = rows.size() - 1 - i;  // the first name ends at the bottom
    FUZZ_CHECK(rows[i].id == tavlo::row_id_text(static_cast<long long>(page_item) + 1));
    FUZZ_CHECK(rows[i].name == one_line(s.names[page_item]));
    FUZZ_CHECK(rows[i].size == (page_item < s.sizes.size() ? one_line(s.sizes[page_item]) : ""));
    FUZZ_CHECK(rows[i].hash == (page_item < s.hashes.size() ? one_line(s.hashes[page_item]) : ""));
  }
  (void)tavlo::search_page_has_more(s);
  return 0;
}
